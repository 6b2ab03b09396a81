#pragma once

#include <QObject>

class QSocketNotifier;

// Installed for SIGSEGV, SIGTERM, SIGABRT, SIGILL, SIGFPE, SIGBUS (and SIGINT,
// so a console Ctrl+C ends the same way as SIGTERM). It only does what is
// safe inside a signal handler: SIGTERM and SIGINT are written to a pipe and
// handled on the event loop; the crash signals note their number on standard
// error and end the process with the signal's default action.
void sighandler(int signal);

// The event-loop side of the signal pipe. One per process, made on the GUI
// thread before the handlers are installed.
class SignalHandling : public QObject
{
    Q_OBJECT
public:
    explicit SignalHandling(QObject *parent = nullptr);
    ~SignalHandling() override;

    // Installs sighandler for the signals above, in that order, and makes
    // SIGPIPE harmless: a peer that closes a socket or pipe ends no process,
    // the write reports EPIPE instead.
    bool install();

    // The application's event loop, unless a termination signal was already
    // handled: one handled in a nested loop before this point called
    // QCoreApplication::quit() with no main loop running, and Qt forgets
    // such a quit when exec() starts, so the process would run on.
    int exec();

signals:
    // A termination signal arrived; the receiver does the clean-up and
    // lets the event loop end.
    void terminationRequested(int signal);

private:
    void readPipe();

    QSocketNotifier *notifier = nullptr;
    bool terminationSeen = false;
};
