/*
 * Gives the controllers their common path from request to reply. Parameters are read from the
 * request, commands go to the bridge, and JSON text is collected in a held answer that the
 * destructor sends, so the response object must outlive the controller. Byte replies bypass that
 * holding and are written directly. Usage events take a separate way, through a process-wide
 * receiver and gate that are atomic because they may be asked for from several threads.
 */
#include "WebController.h"

#include "ZirAgent.h"

#include "httpserver/HttpRequest.h"
#include "httpserver/HttpResponse.h"
#include "httpserver/HttpTrace.h"

#include <QAtomicPointer>
#include <QDebug>

#include <atomic>

namespace {
// Not owned: whoever registers the receiver has to register null before destroying it, as nothing
// here notices its end.
QAtomicPointer<QObject> g_usageReceiver;
std::atomic<WebController::UsageGate> g_usageGate {nullptr};
} // namespace

WebController::WebController(QObject *parent)
    : HttpRequestHandler(parent)
{
}

WebController::~WebController()
{
    sendHeldAnswer();
}

// An answer already finished by a direct write is not followed by a second last part; the held
// text is then dropped. Clearing both fields makes another call harmless.
void WebController::sendHeldAnswer()
{
    // One socket write with its Content-Length, once everything the request
    // does is done (as the kit's closing chunk came only after it).
    if (heldResponse && !heldResponse->hasSentLastPart())
        heldResponse->write(heldAnswer, true);
    heldResponse = nullptr;
    heldAnswer.clear();
}

void WebController::notifyEvent(QString event)
{
    Q_UNUSED(event);
}

void WebController::setUsageReceiver(QObject *receiver, UsageGate collecting)
{
    // The gate first: a receiver is never seen with the previous one's gate.
    if (receiver)
        g_usageGate.store(collecting);
    // When the receiver is taken away the order is turned round: the pointer goes first and the
    // gate after it.
    g_usageReceiver.storeRelease(receiver);
    if (!receiver)
        g_usageGate.store(nullptr);
}

QObject *WebController::usageReceiver()
{
    return g_usageReceiver.loadAcquire();
}

bool WebController::usageWanted()
{
    QObject *receiver = usageReceiver();
    if (!receiver)
        return false;
    const UsageGate gate = g_usageGate.load();
    // A receiver registered without a gate takes every event.
    return !gate || gate(receiver);
}

ZirAgent *WebController::agent() const
{
    return ZirAgent::instance();
}

bool WebController::admit(HttpRequest &request, HttpResponse &response)
{
    return agent()->checkSession(request, response);
}

bool WebController::refuseWhenBusy(HttpResponse &response)
{
    const QString busy = agent()->getBusyReply();
    if (busy.isEmpty())
        return false;
    writeJson(response, busy);
    return true;
}

// The cut at the zero byte is made before decoding, so "ab\0cd" reads as "ab".
QString WebController::parameter(const HttpRequest &request, const QByteArray &name)
{
    const QByteArray value = request.getParameter(name);
    const int zero = value.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? value : value.left(zero));
}

int WebController::numberParameter(const HttpRequest &request, const QByteArray &name)
{
    return parameter(request, name).toInt();
}

QByteArray WebController::action(const HttpRequest &request)
{
    return request.getParameter("action");
}

QString WebController::cameraId(const HttpRequest &request, bool fallBack) const
{
    const QString id = parameter(request, "UVCID");
    return id.isEmpty() && fallBack ? agent()->getCurrentUvcId() : id;
}

// At most two digits are read after the percent sign, so "%123" means value 12 followed by a "3".
// A number without a value stays as written: "%10" with one value is copied unchanged.
QString WebController::fillPlaceholders(const QString &format, const QStringList &values)
{
    QString out;
    out.reserve(format.size() + 32);
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('%') && i + 1 < format.size() && format.at(i + 1).isDigit()) {
            int j = i + 1;
            int number = 0;
            while (j < format.size() && format.at(j).isDigit() && j < i + 3)
                number = number * 10 + format.at(j++).digitValue();
            if (number >= 1 && number <= values.size()) {
                out += values.at(number - 1);
                // Steps to the last digit, since the loop's own increment moves past it. The
                // inserted value is not scanned again.
                i = j - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// All values are checked before anything is written, which is what leaves the target untouched on
// refusal.
bool WebController::commandText(const QString &format, const QStringList &values, QString *text)
{
    for (const QString &value : values)
        if (value.contains(QLatin1Char(',')))
            return false;
    *text = fillPlaceholders(format, values);
    return true;
}

QString WebController::runCommand(int code, const QString &text, int interval, int timeout)
{
    return agent()->runCommand(code, text, interval, timeout);
}

void WebController::writeJson(HttpResponse &response, const QString &json, bool log, const QByteArray &contentType)
{
    response.setHeader("Content-Type", contentType);
    // Only one response can be held at a time, so an answer for another one is sent before the new
    // text is taken.
    if (heldResponse && heldResponse != &response)
        sendHeldAnswer();
    heldResponse = &response;
    heldAnswer += json.toLocal8Bit();
    if (log)
        qCDebug(lcHttpTrace).noquote() << QStringLiteral("[agent]") + json;
}

void WebController::writeBytes(HttpResponse &response, const QByteArray &contentType, const QByteArray &bytes)
{
    response.setHeader("Content-Type", contentType);
    // Not marked as the last part, so the response remains open for further writes.
    response.write(bytes, false);
}

void WebController::reportUsage(int code, const QVariant &data1, const QVariant &data2, const QVariant &data3,
                                const QVariant &data4, const QVariant &data5, const QVariant &data6,
                                const QVariant &data7)
{
    QObject *receiver = usageReceiver();
    // Asked before connecting, so an unwanted event costs no connection.
    if (!receiver || !usageWanted())
        return;
    // The receiver's class is not known here, only its slot's signature.
    const QMetaObject::Connection link =
        connect(this, SIGNAL(sendCommand(int, QVariant, QVariant, QVariant, QVariant, QVariant, QVariant, QVariant)),
                receiver,
                SLOT(receiveCommand(int, QVariant, QVariant, QVariant, QVariant, QVariant, QVariant, QVariant)));
    emit sendCommand(code, data1, data2, data3, data4, data5, data6, data7);
    // An event already queued to the receiver's thread is still delivered after this; without it,
    // a second report would reach the slot twice.
    disconnect(link);
}
