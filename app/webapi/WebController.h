#pragma once

#include "httpserver/HttpRequestHandler.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

class HttpRequest;
class HttpResponse;
class ZirAgent;

// What every web controller does the same way: admit the request through
// the bridge's access rule, refuse while the application is busy, read the
// action, parameters and camera, send commands through the bridge, answer
// JSON or bytes, and report usage events. A controller lives for one
// request on the request mapper's stack and keeps no state.
class WebController : public HttpRequestHandler
{
    Q_OBJECT
public:
    explicit WebController(QObject *parent = nullptr);
    // Sends the answer writeJson() holds.
    ~WebController() override;

    // Controllers take no notifications.
    void notifyEvent(QString event) override;

    // Whether a receiver takes usage events now, asked from any thread.
    using UsageGate = bool (*)(QObject *receiver);
    // The receiver of usage events (the usage-statistics object, which has
    // the slot receiveCommand(int, QVariant x 7)); null drops them. With a
    // gate, events the receiver would ignore are never queued to it: the
    // page polls some actions many times a second.
    static void setUsageReceiver(QObject *receiver, UsageGate collecting = nullptr);
    static QObject *usageReceiver();
    // A receiver is set and its gate, if any, lets events through.
    static bool usageWanted();

signals:
    void sendCommand(int commane, QVariant data1 = QVariant(), QVariant data2 = QVariant(),
                     QVariant data3 = QVariant(), QVariant data4 = QVariant(), QVariant data5 = QVariant(),
                     QVariant data6 = QVariant(), QVariant data7 = QVariant());

protected:
    ZirAgent *agent() const;

    // False when the bridge refused the peer; the refusal has been written.
    bool admit(HttpRequest &request, HttpResponse &response);
    // True when the application is busy; the busy reply has been written.
    bool refuseWhenBusy(HttpResponse &response);

    // A parameter as text: UTF-8 up to its first zero byte, empty when absent.
    static QString parameter(const HttpRequest &request, const QByteArray &name);
    // A parameter as a decimal number; 0 when absent or not a number.
    static int numberParameter(const HttpRequest &request, const QByteArray &name);
    // The action name as sent (compared as bytes, case-sensitively).
    static QByteArray action(const HttpRequest &request);
    // "UVCID", or with fallBack the page's current camera when it is empty.
    QString cameraId(const HttpRequest &request, bool fallBack = true) const;

    // Fills "%1".."%n" with the values in one pass, so a value holding "%2"
    // is not rewritten by a later placeholder. False (and *text untouched)
    // when a value holds the field separator ",", which would shift every
    // later field of the command.
    static bool commandText(const QString &format, const QStringList &values, QString *text);
    static QString fillPlaceholders(const QString &format, const QStringList &values);

    // One bridge command; "" when not waited for or timed out.
    QString runCommand(int code, const QString &text, int interval, int timeout);

    // JSON answers: Content-Type, the text in the local 8-bit encoding, one
    // "[agent]" line of the kit's trace category unless quiet. The text is
    // held (a second call adds to it) and leaves when the controller ends,
    // after the request's work: one write with its Content-Length.
    void writeJson(HttpResponse &response, const QString &json, bool log = true,
                   const QByteArray &contentType = "application/json");
    // Picture and file answers.
    static void writeBytes(HttpResponse &response, const QByteArray &contentType, const QByteArray &bytes);

    // Queues one usage event to the usage receiver: connected just before
    // the emission and disconnected right after, so it is delivered once.
    void reportUsage(int code, const QVariant &data1 = QVariant(), const QVariant &data2 = QVariant(),
                     const QVariant &data3 = QVariant(), const QVariant &data4 = QVariant(),
                     const QVariant &data5 = QVariant(), const QVariant &data6 = QVariant(),
                     const QVariant &data7 = QVariant());

private:
    void sendHeldAnswer();

    HttpResponse *heldResponse = nullptr;
    QByteArray heldAnswer;
};
