#pragma once

// Names what the GUI thread runs while the scope is open, for the stall
// meter (GuiStallMeter). Does nothing on other threads or while no meter
// runs. `Allowed` marks a wait the device's protocol asks for (a nested
// event loop while a speakerphone counts, for instance): a stall inside it
// is logged apart from the others.
#include <QByteArray>

class GuiStallMeter;
class QEvent;
class QObject;

class GuiStallScope
{
public:
    enum Allowance { Counted, Allowed };

    // `what` is a text that lives as long as the program (a literal, a
    // meta-enum key); no copy is made.
    GuiStallScope(const char *kind, const char *what, Allowance allowance = Counted);
    GuiStallScope(const char *kind, const QByteArray &detail, Allowance allowance = Counted);
    // The event being delivered; its names are read only while it runs.
    GuiStallScope(const QObject *receiver, const QEvent *event);
    ~GuiStallScope();
    GuiStallScope(const GuiStallScope &) = delete;
    GuiStallScope &operator=(const GuiStallScope &) = delete;

    // Whether a meter runs, so that a caller builds a detail text only then.
    static bool metering();

    // The web request a connection thread is serving, so that the command it
    // hands to the GUI thread can say which request it came from. Set on that
    // thread while a meter runs; empty otherwise.
    class Request
    {
    public:
        explicit Request(const QByteArray &label);
        ~Request();
        Request(const Request &) = delete;
        Request &operator=(const Request &) = delete;

        static QByteArray ofThisThread();

    private:
        QByteArray outer;
    };

private:
    // The meter that holds this scope; it outlives every scope on its thread.
    GuiStallMeter *meter = nullptr;
};
