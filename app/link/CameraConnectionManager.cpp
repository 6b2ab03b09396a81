/*
 * Logs in to a camera over HTTP, keeps the token it hands out and uses it for later posts and for
 * a WebSocket. LoginCamera starts the chain: the login answer stores the token and opens the
 * socket, and once that is up the token is sent and the system name asked for, which decides how
 * SetPreset words its request. Each post passes through capReply, which gathers the body in bodies
 * until RequestReply takes it out. readReply only judges an answer; RequestReply acts on the
 * result.
 */
#include "CameraConnectionManager.h"

#include "LogCategories.h"
#include "LogRules.h"
#include "MicrophoneModels.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

// The login path is compared whole in readReply, double slash included, so request and check must
// share this constant.
const QString kLoginPath = QStringLiteral("//login_name");
const QString kPresetPath = QStringLiteral("//camera_preset");
const QString kOptionPath = QStringLiteral("//get_option");

// A JSON string literal, escaped by the JSON writer.
QByteArray jsonString(const QString &text)
{
    // Writes a one-element array and cuts off its brackets: the text a"b becomes ["a\"b"] and then
    // "a\"b", quotes included.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// The camera reads one object on one line, members separated by ", ".
QByteArray body(std::initializer_list<std::pair<const char *, QByteArray>> members)
{
    // Values go in as they are and must already be JSON: jsonString() for text, bare digits for
    // numbers. Member names are not escaped.
    QByteArrayList parts;
    for (const auto &member : members)
        parts << QByteArray("\"") + member.first + "\":" + member.second;
    return "{" + parts.join(", ") + "}";
}

} // namespace

CameraConnectionManager::CameraConnectionManager(QString ip, QString account, QString password, QObject *parent,
                                                 quint16 httpPort, quint16 webSocketPort)
    : QObject(parent), ip(std::move(ip)), account(std::move(account)), password(std::move(password)),
      httpPort(httpPort), webSocketPort(webSocketPort), webSocket(QString(), QWebSocketProtocol::Version13)
{
    webSocket.setMaxAllowedIncomingMessageSize(kMaxIncomingMessage);
    webSocket.setMaxAllowedIncomingFrameSize(kMaxIncomingMessage);
    // Queued, because abort() emits finished before it returns. RequestReply then runs from the
    // event loop and not in the middle of capReply's handlers.
    connect(&manager, &QNetworkAccessManager::finished, this, &CameraConnectionManager::RequestReply,
            Qt::QueuedConnection);
    connect(&webSocket, &QWebSocket::connected, this, &CameraConnectionManager::onConnectedWebsocket);
    connect(&webSocket, &QWebSocket::disconnected, this, &CameraConnectionManager::onDisconnectedWebsocket);
    connect(&webSocket, &QWebSocket::textMessageReceived, this, &CameraConnectionManager::onMessageWebsocket);
    LogRules::add(QStringLiteral("qt.network.ssl.warning=false"));
}

void CameraConnectionManager::post(const QString &path, const QByteArray &bytes, bool withToken)
{
    // Port 80 is the HTTP default and is left out of the address.
    const QString authority = httpPort == 80 ? ip : ip + QLatin1Char(':') + QString::number(httpPort);
    QNetworkRequest request(QUrl(QStringLiteral("http://") + authority + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    if (withToken)
        request.setRawHeader("Authorization", "bearer " + accessToken.toUtf8());
    capReply(manager.post(request, bytes));
}

void CameraConnectionManager::capReply(QNetworkReply *reply)
{
    // The body is taken out as it arrives, a little at a time, so the HTTP
    // thread never holds more than the read buffer; past the cap (or with a
    // larger declared length) the reply is aborted, which ends its
    // connection and finishes it failed.
    reply->setReadBufferSize(kReplyReadBuffer);
    const auto drop = [this, reply]() {
        qCWarning(lcLink).noquote() << "Reply over" << kMaxIncomingMessage << "bytes dropped:"
                                    << reply->request().url().path();
        // The gathered bytes are released before the abort; the reply then finishes with an error,
        // and RequestReply does not read a body for it.
        bodies.remove(reply);
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, drop]() {
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        // Catches an oversized answer before its body arrives. An answer that declares no length
        // is caught by the running count below.
        if (declared.isValid() && declared.toLongLong() > kMaxIncomingMessage)
            drop();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, drop]() {
        // The first chunk creates the entry. drop() removes it again, so body must not be touched
        // after that call.
        QByteArray &body = bodies[reply];
        body += reply->readAll();
        if (body.size() > kMaxIncomingMessage)
            drop();
    });
}

void CameraConnectionManager::LoginCamera()
{
    post(kLoginPath, body({{"name", jsonString(account)}, {"password", jsonString(password)}}), false);
}

void CameraConnectionManager::SetPreset(int PresetNumber)
{
    // Before the system name has arrived it is empty, and the choice is made on that empty name.
    const QString method = systemName.contains(MicrophoneModels::dualPresetSystemNameMark()) ? QStringLiteral("SetDPreset")
                                                                      : QStringLiteral("SetPreset");
    qCDebug(lcLink).noquote() << method + QStringLiteral(": ") + QString::number(PresetNumber);
    post(kPresetPath,
         body({{"method", jsonString(method)}, {"operate", "0"}, {"id", QByteArray::number(PresetNumber)}}), true);
}

void CameraConnectionManager::GetOptionString(QString OptionName)
{
    qCDebug(lcLink).noquote() << QStringLiteral("GetOptionString: ") + OptionName;
    post(kOptionPath, body({{"method", jsonString(QStringLiteral("GetString"))}, {"option", jsonString(OptionName)}}),
         true);
}

void CameraConnectionManager::ConncetWebsocket()
{
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(ip);
    url.setPort(webSocketPort);
    url.setPath(QStringLiteral("/ws"));
    qCDebug(lcLink).noquote() << "WebSocket server:" << url.toString();
    qCDebug(lcLink).noquote() << "Websocket state:" << webSocket.state();
    // A socket that is already connected is left as it is, so a repeated login does not open it
    // anew.
    if (webSocket.state() != QAbstractSocket::ConnectedState)
        webSocket.open(url);
}

CameraConnectionManager::ReplyReading CameraConnectionManager::readReply(const QString &path, bool failed,
                                                                       const QString &status, const QByteArray &body)
{
    ReplyReading reading;
    if (failed) {
        // Only a refused preset leads to a new login. A failed login does not match the path, so
        // it cannot set off an endless round of logins. The preset itself is not sent again.
        reading.loginAgain = (status == QLatin1String("401") || status == QLatin1String("500"))
                             && path.contains(QLatin1String("camera_preset"));
        return reading;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // An unreadable answer leaves every flag false, so the stored token and system name stay as
    // they were.
    if (error.error != QJsonParseError::NoError)
        return reading;
    // Only a login answer hands out a token; an option's value that happens
    // to hold the word must not empty it.
    if (path == kLoginPath && body.contains("token")) {
        reading.tokenGiven = true;
        // {"data":{"token":"abc"}} gives abc. A missing or non-text member gives an empty string
        // instead of an error.
        reading.token = document.object().value(QLatin1String("data")).toObject().value(QLatin1String("token")).toString();
    }
    if (path.contains(QLatin1String("get_option"))) {
        reading.systemNameGiven = true;
        reading.systemName = document.object().value(QLatin1String("data")).toString();
    }
    return reading;
}

void CameraConnectionManager::RequestReply(QNetworkReply *reply)
{
    const QString path = reply->request().url().path();
    const bool failed = reply->error() != QNetworkReply::NoError;
    QString status;
    QByteArray text;
    if (failed) {
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toString();
        qCDebug(lcLink).noquote() << "Reply = "
                                  << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
        qCDebug(lcLink).noquote() << "HTTP Error = " << status;
        qCDebug(lcLink).noquote() << "RequestPath = " << ip + path;
    } else {
        // The chunks already gathered come first, then whatever is still in the reply, which keeps
        // the body in order.
        text = bodies.take(reply) + reply->readAll();
    }
    bodies.remove(reply);
    const ReplyReading reading = readReply(path, failed, status, text);
    if (reading.loginAgain)
        LoginCamera();
    if (reading.tokenGiven) {
        // Stored before the socket is opened, since onConnectedWebsocket sends it.
        accessToken = reading.token;
        ConncetWebsocket();
    }
    if (reading.systemNameGiven)
        systemName = reading.systemName;
    // Deletion waits for the event loop, so the reply stays valid while its signals are still
    // being handled.
    reply->deleteLater();
    ++repliesHandled;
}

void CameraConnectionManager::onConnectedWebsocket()
{
    qCDebug(lcLink).noquote() << "WebSocket connected";
    // The token is the first message on the socket. The system name is then asked for over HTTP,
    // and its answer comes back through RequestReply.
    webSocket.sendTextMessage(QStringLiteral("token:") + accessToken);
    GetOptionString(QStringLiteral("sys_name"));
}

void CameraConnectionManager::onDisconnectedWebsocket()
{
    qCDebug(lcLink).noquote() << "WebSocket Disconnected";
}

void CameraConnectionManager::onMessageWebsocket(QString Msg)
{
    qCDebug(lcLink).noquote() << "WebSocket Message" << Msg;
}
