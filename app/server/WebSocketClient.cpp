// The link itself: URL, login and handshake, disconnection, keep-alive, the
// envelope and the dispatch of the server's frames.

#include "WebSocketClient.h"

#include "AgentLog.h"
#include "CommandText.h"
#include "IniKeys.h"
#include "IniSettings.h"
#include "PtzThread.h"
#include "ServerMessage.h"
#include "UpdateThread.h"
#include "ZirAgent.h"

#include <QHostInfo>
#include <QJsonDocument>
#include <QUrl>

namespace {

const QString kSender = QStringLiteral("Orbicon2");
// A handshake with exactly this text asks for a connection check; onConnected() parses any other
// non-empty handshake as JSON.
const QString kCheckConnect = QStringLiteral("CheckConnectToVNT");

QString localHostName()
{
    return QHostInfo::localHostName();
}

} // namespace

WebSocketClient::WebSocketClient(QObject *parent, PtzThread *ptzThread)
    : QObject(parent)
    , bridge(ZirAgent::instance())
    , ptzThread(ptzThread)
    , socket(QString(), QWebSocketProtocol::Version13)
    , accessCode(defaultAccessCode())
{
    // Set here, before the first open, so the limits hold from the first frame on.
    socket.setMaxAllowedIncomingMessageSize(kMaxIncomingMessage);
    socket.setMaxAllowedIncomingFrameSize(kMaxIncomingMessage);
    connect(&socket, &QWebSocket::connected, this, &WebSocketClient::onConnected);
    connect(&socket, &QWebSocket::disconnected, this, &WebSocketClient::onDisconnected);
    connect(&socket, &QWebSocket::textMessageReceived, this, &WebSocketClient::onTextMessageReceived);
    connect(&socket, &QWebSocket::pong, this, &WebSocketClient::onPong);
    // One start gives one call of checkFwProgress() after 500 ms; a longer wait needs a new start
    // each time.
    fwProgressTimer.setSingleShot(true);
    fwProgressTimer.setInterval(500);
    connect(&fwProgressTimer, &QTimer::timeout, this, &WebSocketClient::checkFwProgress);
    // Made without a parent, so the destructor has to delete it. No thread runs until it is
    // started.
    updateThread = new UpdateThread;
}

WebSocketClient::~WebSocketClient()
{
    // A download still running ends first; nothing reports to this object then.
    delete updateThread;
    // No disconnection handling while the object goes away.
    socket.disconnect(this);
    // abort() drops the connection at once, without waiting for a closing handshake that this
    // object would not live to see.
    socket.abort();
}

QString WebSocketClient::defaultAccessCode()
{
    return IniSettings()
        .value(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting, IniKeys::SettingInfo::VntAccessCode,
               IniKeys::SettingInfo::VntAccessCodeDefault)
        .toString();
}

void WebSocketClient::setMode(int m) { mode = m; }
void WebSocketClient::setAccessCode(const QString &code) { accessCode = code; }
void WebSocketClient::setPcId(const QString &id) { pcId = id; }
void WebSocketClient::setHandshake(const QString &text) { handshake = text; }
QAbstractSocket::SocketState WebSocketClient::state() const { return socket.state(); }
bool WebSocketClient::isAlive() const { return alive; }

// Only a fully open link counts; connecting and closing read as not connected.
bool WebSocketClient::isConnected() const
{
    return socket.state() == QAbstractSocket::ConnectedState;
}

QUrl WebSocketClient::serverUrl(const QString &h, int p, bool appPath) const
{
    const QString base = QStringLiteral("ws://") + h + QLatin1Char(':') + QString::number(p);
    QString text;
    if (mode == 2)
        text = base + (appPath ? QStringLiteral("/App2Socket") : QStringLiteral("/AccidentSocket"));
    else if (mode == 1)
        text = base + QStringLiteral("/AgentSocket?LoginName=") + localHostName() + QStringLiteral("&AccessCode=")
               + accessCode;
    return QUrl(text, QUrl::TolerantMode);
}

void WebSocketClient::connectServer(QString h, int p, bool appPath)
{
    const QUrl url = serverUrl(h, p, appPath);
    agentLog(QStringLiteral("WebSocket server:") + url.toString());
    agentLog(QStringLiteral("Websocket state:") + QString::number(int(socket.state())));
    if (!isConnected()) {
        // Counted just before each open, so that a close scheduled for an earlier link can be told
        // from one meant for this link.
        ++linkGeneration;
        socket.open(url);
    }
    // Opening is asynchronous: onConnected() runs later from the event loop and finds these values
    // in place. Disconnecting keeps them, which dispatchRawText() relies on when it asks for a new
    // connection to the same server.
    host = h;
    port = p;
}

// Listeners hear of the end before the close begins. When an open socket then goes down,
// onDisconnected() emits the same signal again, so a connected slot must bear being called twice.
void WebSocketClient::disconnectServer()
{
    agentLog(QStringLiteral("WebSocket disconneting..."));
    emit webSocketDisconnected();
    socket.close(QWebSocketProtocol::CloseCodeNormal, QString());
}

qint64 WebSocketClient::sendJson(const QJsonObject &message)
{
    return socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Indented)));
}

// QJsonObject keeps its keys sorted, so the order written here does not show in the sent text.
QJsonObject WebSocketClient::envelope(int sequence, const QString &cmd, const QString &cmdType,
                                      const QJsonValue &data, const QString &dataType, bool withClock) const
{
    QJsonObject message{{QStringLiteral("Sequence"), sequence}, {QStringLiteral("Cmd"), cmd},
                        {QStringLiteral("CmdType"), cmdType},   {QStringLiteral("Data"), data},
                        {QStringLiteral("DataType"), dataType}, {QStringLiteral("Sender"), kSender}};
    if (withClock)
        addClock(message);
    return message;
}

// Serializes once and uses the same text for the frame and the log, which is why it does not go
// through sendJson().
void WebSocketClient::answer(int sequence, const QString &cmd, const QString &cmdType, const QJsonValue &data,
                             const QString &dataType, bool withClock, bool logIt)
{
    const QJsonObject message = envelope(sequence, cmd, cmdType, data, dataType, withClock);
    const QString text = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Indented));
    socket.sendTextMessage(text);
    if (logIt)
        agentLog(text);
}

// Clock is the time since clockBase plus the lag learned from the server: a base set 5000 ms ago
// and a lag of 40 give 5040. Until a base is set, the lag alone is sent.
void WebSocketClient::addClock(QJsonObject &message) const
{
    const qint64 elapsed = clockBase.isValid() ? clockBase.msecsTo(bridge->now()) : 0;
    message.insert(QStringLiteral("Clock"), double(elapsed + timeLag));
}

// The access code travels as the Base64 form of its UTF-8 bytes. The server's reply to this frame
// reaches takeLoginAnswer(), which alone sets loggedIn.
void WebSocketClient::sendLogin()
{
    const QJsonObject data{{QStringLiteral("AccessCode"), QString::fromLatin1(accessCode.toUtf8().toBase64())},
                           {QStringLiteral("PcId"), pcId},
                           {QStringLiteral("PcName"), localHostName()}};
    const QJsonObject message = envelope(0, QStringLiteral("Login"), QStringLiteral("Set"), data,
                                         QStringLiteral("Json"), false);
    const QString text = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Indented));
    socket.sendTextMessage(text);
    agentLog(text);
}

// Sends what the link owes the server first: the Login in mode 2 and above, then the handshake if
// one is set. Only after that is the link marked alive and announced, so slots of
// webSocketConnected run when those frames have already been handed to the socket.
void WebSocketClient::onConnected()
{
    agentLog(QStringLiteral("WebSocket connected"));
    socketConnected = 1;
    // Each connection has to be accepted anew; an earlier acceptance does not carry over.
    loggedIn = false;
    if (mode >= 2)
        sendLogin();
    // Three cases: the check text sends only the PC id, other text is taken as a JSON camera list,
    // and an empty handshake sends nothing, which marks the main link.
    if (handshake == kCheckConnect) {
        sendJson(envelope(0, QStringLiteral("CheckForConnectToVNT"), QStringLiteral("Set"), pcId,
                          QStringLiteral("Json"), false));
    } else if (!handshake.isEmpty()) {
        // Text that is not a JSON object parses to an empty one, so Count is 0 and an empty list
        // goes out.
        const QJsonObject source = QJsonDocument::fromJson(handshake.toUtf8()).object();
        const int count = ServerMessage::readInt(source, QStringLiteral("Count"));
        const QJsonArray list = source.value(QStringLiteral("List")).toArray();
        QJsonArray entries;
        for (int i = 0; i < count; ++i) {
            const QJsonObject item = list.at(i).toObject();
            QJsonObject entry;
            // Entries are rebuilt from these names only, so other members of the source do not
            // reach the server. A member that is missing or no string is sent as an empty text.
            for (const char *key : {"Ip", "UvcId", "DevType", "SwVer", "FwVer", "Account", "Password"})
                entry.insert(QLatin1String(key), ServerMessage::readText(item, QLatin1String(key)));
            entry.insert(QStringLiteral("Port"), ServerMessage::readInt(item, QStringLiteral("Port")));
            // The same computer's id and name go into every entry, since each one is to tell on
            // its own where its camera is attached.
            entry.insert(QStringLiteral("PcId"), pcId);
            entry.insert(QStringLiteral("PcName"), localHostName());
            entries.append(entry);
        }
        const QJsonObject data{{QStringLiteral("Count"), count},
                               {QStringLiteral("List"), entries},
                               {QStringLiteral("VNTID"), ServerMessage::readText(source, QStringLiteral("VNTID"))}};
        sendJson(envelope(0, QStringLiteral("ConnectToVNT"), QStringLiteral("Set"), data, QStringLiteral("Json"),
                          false));
    }
    bridge->setVntAddress(host + QLatin1Char(':') + QString::number(port));
    // Stays true until a keep-alive cannot be sent; see sendKeepAlive().
    alive = true;
    emit webSocketConnected(socket.peerAddress());
}

// Brings the object back to a state from which connectServer() can open again: login, lag, video
// target and handshake are all reset before listeners are told. The access code, mode, host and
// port stay for the next connection.
void WebSocketClient::onDisconnected()
{
    agentLog(QStringLiteral("WebSocket disconnected"));
    // Atomic because the thread that delivers video frames reads it without taking the mutex.
    socketConnected = 0;
    loggedIn = false;
    timeLag = 0;
    {
        // The lock covers this one assignment and is released before the bridge is called below.
        QMutexLocker locker(&videoMutex);
        videoUvcId.clear();
    }
    // An empty handshake means this was the main link, whose loss stops the running video; the end
    // of a pairing link leaves video alone. The test has to come before the handshake is cleared.
    if (handshake.isEmpty())
        bridge->RunVideoStop(bridge->getCurrentUvcId(), 0, true, false);
    handshake.clear();
    socket.close(QWebSocketProtocol::CloseCodeNormal, QString());
    agentLog(QStringLiteral("WebSocket disconnected, reason:") + socket.closeReason());
    socket.abort();
    // The link that would carry the firmware result is gone, so the pending check must not fire.
    fwProgressTimer.stop();
    emit webSocketDisconnected();
}

// The return value of the send is the test of the link: zero or less turns alive off, and
// onConnected() turns it on again. The sequence number advances after a failed send too.
void WebSocketClient::sendKeepAlive()
{
    QJsonObject message = envelope(keepAliveSequence, QStringLiteral("KeepAlive"), QStringLiteral("Ack"),
                                   QJsonValue::Null, QStringLiteral("None"), true);
    if (sendJson(message) <= 0) {
        agentLog(QStringLiteral("send KeepAlive failed!"));
        alive = false;
    }
    ++keepAliveSequence;
}

// Pongs are only logged; they do not influence isAlive().
void WebSocketClient::onPong(quint64, QByteArray)
{
    agentLog(QStringLiteral("receive pong"));
}

bool WebSocketClient::commandsDropped() const
{
    return bridge->isBusy() && !bridge->isServerFwUpdate();
}

// Joins the fields into one command text and runs it on the bridge. True means that the command
// was run, not that it succeeded: the outcome is in the reply.
bool WebSocketClient::runJoined(int cmd, const QStringList &fields, int interval, int timeout, QString *reply)
{
    QString text;
    // A field that holds the separator would be split into two by the reader and shift those after
    // it, so nothing is run.
    if (!CommandText::join(fields, &text)) {
        agentLog(QStringLiteral("a field of ") + ZirAgent::commandName(cmd)
                 + QStringLiteral(" holds the separator, not sent"));
        // Emptied so that a caller that looks only at the reply does not take an old value for an
        // answer.
        if (reply)
            reply->clear();
        return false;
    }
    const QString r = bridge->runCommand(cmd, text, interval, timeout);
    if (reply)
        *reply = r;
    return true;
}

// ------------------------------------------------------------ dispatch

bool WebSocketClient::dispatchRawText(const QString &message)
{
    // These two have to be the whole frame, whereas the texts below may stand anywhere in it. True
    // tells the caller that the frame is used up and must not be parsed as JSON.
    if (message == QLatin1String("SendRequestCompleted") || message == QLatin1String("VNT4CodeError")) {
        emit sendCmdToAgent(ZirAgent::CMD_CONNECT_VANTOR, message);
        disconnectServer();
        return true;
    }
    if (message.contains(QLatin1String("OrbiconConnectToVNTByPair"))) {
        disconnectServer();
        // "OrbiconConnectToVNTByPair!1234" splits into the keyword and "1234", which becomes the
        // access code for a new connection to the same host and port.
        const QStringList parts = message.split(QLatin1Char('!'), Qt::KeepEmptyParts);
        // Without a code there is nothing to connect with.
        if (parts.size() >= 2)
            emit connectWebSocket(host, port, parts.at(1), 2);
        return true;
    }
    if (message.contains(QLatin1String("OrbiconDoNotConnectToVNT"))) {
        disconnectServer();
        return true;
    }
    return false;
}

// The gate before dispatch: true means the frame ends here, whether accepted, refused or ignored.
// False is returned only once the server has accepted the Login, so no command gets through
// earlier.
bool WebSocketClient::takeLoginAnswer(const QString &message)
{
    if (loggedIn)
        return false;
    // The pairing link's answers come from the server the page named, and
    // concern only the pairing it asked for.
    if (!handshake.isEmpty() && dispatchRawText(message))
        return true;
    // A frame that is not JSON gives an empty object, whose Cmd reads as empty, and so it is
    // dropped below.
    const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
    if (ServerMessage::readText(object, QStringLiteral("Cmd")) != QLatin1String("Login")) {
        agentLog(QStringLiteral("frame before the server's Login answer, not obeyed"));
        return true;
    }
    // Anything but the exact text "OK" is a refusal, a Data member of another type included, and
    // ends the link.
    const QString result = ServerMessage::readText(object, QStringLiteral("Data"));
    if (result != QLatin1String("OK")) {
        agentLog(QStringLiteral("the server refused the Login: ") + result);
        disconnectServer();
        return true;
    }
    agentLog(QStringLiteral("the server accepted the Login"));
    loggedIn = true;
    return true;
}

// The order matters: the login gate comes first, then the plain-text frames, and only what is left
// is parsed as JSON. A frame such as "hello" becomes an empty object and is answered as an unknown
// command with sequence 0.
void WebSocketClient::onTextMessageReceived(QString message)
{
    agentLog(QStringLiteral("Message received:") + message);
    if (takeLoginAnswer(message))
        return;
    if (dispatchRawText(message))
        return;
    const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
    agentLog(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)));
    agentLog(QStringLiteral("---------------------------------"));
    dispatch(object);
}

void WebSocketClient::sendUnknownCommand(int sequence, const QString &cmd)
{
    // Echoes the sequence and name, so the server can match the refusal to its request.
    answer(sequence, cmd, QStringLiteral("Res"), QStringLiteral("UnknownCMD"), QStringLiteral("String"));
}

// Reads the common members once, then runs the first row whose name equals Cmd. Names are compared
// exactly, including case.
void WebSocketClient::dispatch(const QJsonObject &message)
{
    using namespace ServerMessage;
    const int sequence = readInt(message, QStringLiteral("Sequence"));
    const QString cmd = readText(message, QStringLiteral("Cmd"));
    const QString cmdType = readText(message, QStringLiteral("CmdType"));
    const bool get = cmdType == QLatin1String("Get");
    // Data is read both as text and as an object; the reading that does not fit its type is empty,
    // and each handler takes the form it expects.
    const QString dataText = readText(message, QStringLiteral("Data"));
    const QJsonObject dataObject = readObject(message, QStringLiteral("Data"));

    // The command names in the order they are tested; the first match runs.
    struct Row
    {
        const char *cmd;
        std::function<void()> run;
    };
    // Built anew for each frame because the lambdas capture this call's locals by reference. They
    // must run before dispatch() returns and must not be stored or queued.
    const Row table[] = {
        {"SessionId",
         [&] {
             // Stored before the echo, so the handler already finds the new id.
             sessionId = dataText;
             echoSessionId(sequence);
         }},
        {"Clock",
         [&] {
             if (cmdType == QLatin1String("Set")) {
                 answerClock(sequence);
                 return;
             }
             // Half of the number sent is kept, rounded towards zero: 81 gives a lag of 40. A Data
             // member that is no whole number resets it to 0. addClock() adds the lag to later
             // messages.
             timeLag = readInt(message, QStringLiteral("Data")) / 2;
             agentLog(QStringLiteral("time lag: ") + QString::number(timeLag));
         }},
        {"SwVer",
         [&] {
             // Get asks for the version; any other CmdType is an order to update.
             if (get)
                 sendSwVer(sequence, QStringLiteral("Ret"));
             else
                 startAppUpdate(sequence, dataText);
         }},
        {"BreakUp", [&] { answerBreakUp(sequence); }},
        {"UvcList", [&] { sendUvcList(sequence, QStringLiteral("Ret")); }},
        {"FwVer",
         [&] {
             const QString uvcId = readText(dataObject, QStringLiteral("UvcId"));
             const bool automatic = readText(dataObject, QStringLiteral("Method")) == QLatin1String("Auto");
             // For the method "Auto" the version is passed on empty, even if the message names
             // one.
             startZirFwUpdate(sequence, uvcId, automatic ? QString() : readText(dataObject, QStringLiteral("Version")));
         }},
        {"UvcObj",
         [&] {
             // The JSON type of Data picks the answer: a string names a camera, while anything
             // else, a missing Data included, asks about the application update.
             if (message.value(QStringLiteral("Data")).isString())
                 sendCameraStatus(sequence, dataText);
             else
                 sendAppUpdateStatus(sequence);
         }},
        {"Language", [&] { sendLanguage(sequence, dataText); }},
        {"SettingPage",
         [&] {
             // Get with the DataType "String" sends the page for the camera named in Data, any
             // other Get goes through requestSettingHtml(), and the rest apply settings.
             if (get && readText(message, QStringLiteral("DataType")) == QLatin1String("String"))
                 sendSettingPage(sequence, 0, dataText);
             else if (get)
                 requestSettingHtml(sequence, dataObject);
             else
                 applySettingPage(sequence, dataObject);
         }},
        {"AudioPage",
         [&] {
             // Another CmdType still matches this row, so it ends without any answer, not even the
             // one for unknown commands. "SystemPage" behaves the same.
             if (get)
                 sendSettingPage(sequence, 1, dataText);
         }},
        {"SystemPage",
         [&] {
             if (get)
                 sendSettingPage(sequence, 2, dataText);
         }},
        {"OptionList",
         [&] {
             if (get)
                 sendOptionList(sequence, dataText);
             else
                 setOptions(sequence, dataObject);
         }},
        {"Option",
         [&] {
             // A copy, since a missing member may be added below.
             QJsonObject data = dataObject;
             if (get) {
                 if (readText(data, QStringLiteral("Option")) == QLatin1String("GetSpeakerSourceOption"))
                     sendSpeakerSourceOption(sequence);
                 else
                     sendOption(sequence, data);
                 return;
             }
             if (!data.contains(QStringLiteral("SetSpeakerSourceOption"))) {
                 // Read first as the option name, so the echo carries it.
                 if (!data.contains(QStringLiteral("Option")))
                     data.insert(QStringLiteral("Option"), QJsonValue::Null);
                 setOptions(sequence, data);
                 return;
             }
             // "1&speakersourcename=Desk" yields "1" and "Desk": the switch and the device name.
             // Without the marker there is one part, which leads to the FAIL answer.
             const QStringList parts = readText(data, QStringLiteral("SetSpeakerSourceOption"))
                                           .split(QStringLiteral("&speakersourcename="), Qt::KeepEmptyParts);
             if (parts.size() < 2) {
                 // No device named: nothing to route to.
                 answer(sequence, QStringLiteral("SetSpeakerSource"), QStringLiteral("Res"), QStringLiteral("FAIL"),
                        QStringLiteral("String"));
                 return;
             }
             setSpeakerSourceOption(sequence, CommandText::toNumber(parts.at(0)), parts.at(1));
         }},
        {"PtzInfo", [&] { sendPtzInfo(sequence, dataText); }},
        {"Preset", [&] { runPreset(sequence, dataObject); }},
        {"PtzMove", [&] { runPtzMove(sequence, dataObject); }},
        {"StartVideo", [&] { startServerVideo(sequence, dataText, cmd); }},
        {"StartVideoTwoStream", [&] { startServerVideo(sequence, dataText, cmd); }},
        {"StopVideo", [&] { stopServerVideo(sequence); }},
        {"AudioSetting",
         [&] {
             // Get reads the settings of the camera named as text; any other CmdType applies those
             // in the object.
             if (get)
                 sendAudioSetting(sequence, dataText);
             else
                 applyAudioSetting(sequence, dataObject);
         }},
    };
    for (const Row &row : table) {
        if (cmd == QLatin1String(row.cmd)) {
            row.run();
            return;
        }
    }
    // Reached when no row matched, which includes a frame without a Cmd.
    sendUnknownCommand(sequence, cmd);
}
