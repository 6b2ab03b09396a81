// The server's commands about the link (session, clock, break-up, language),
// the cameras (list, status, firmware), PTZ and audio.

#include "WebSocketClient.h"

#include "AgentLog.h"
#include "CommandText.h"
#include "PtzThread.h"
#include "ServerMessage.h"
#include "ServerPairing.h"
#include "ZirAgent.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// The firmware result wait gives up after this long.
constexpr qint64 kFwResultWaitMs = 600 * 1000;

// A higher support number gives a lower level: 1 gives 7, 3 gives 3. Any number outside 1 to 3, so
// also the 0 of an unfilled record, gives 0.
int audioLevelOf(int audioSupport)
{
    switch (audioSupport) {
    case 1: return 7;
    case 2: return 6;
    case 3: return 3;
    default: return 0;
    }
}

// videoSupport decides first: unless it is 1 the level is 0, whatever aiSupport says. With it, AI
// support raises the level from 11 to 15.
int videoLevelOf(int videoSupport, int aiSupport)
{
    if (videoSupport != 1)
        return 0;
    return aiSupport == 1 ? 15 : 11;
}

// A file the server names on its own host: a relative path of plain
// characters, so that "http://<server>/" and it stay on the server.
bool isServerFilePath(const QString &path)
{
    // The pattern wants at least one character on both sides of a slash, so "/fw.bin" and "a//b"
    // fail. Colon, comma, backslash and percent are not in the set, which rules out a scheme, a
    // port and an escaped character.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._~-]+(/[A-Za-z0-9._~-]+)*$"));
    if (!plain.match(path).hasMatch())
        return false;
    // The dot is a permitted character, so "fw/../x" passes the pattern and has to be caught here
    // part by part. Names that merely contain dots, such as "v1.2.bin", stay valid.
    for (const QString &part : path.split(QLatin1Char('/')))
        if (part == QLatin1String("..") || part == QLatin1String("."))
            return false;
    return true;
}

QString okOrFail(bool ok)
{
    return ok ? QStringLiteral("Ok") : QStringLiteral("Fail");
}

} // namespace

// ------------------------------------------------------------ the link's own

void WebSocketClient::echoSessionId(int sequence)
{
    answer(sequence, QStringLiteral("SessionId"), QStringLiteral("Echo"), sessionId, QStringLiteral("String"), false);
}

void WebSocketClient::answerClock(int sequence)
{
    answer(sequence, QStringLiteral("Clock"), QStringLiteral("Res"), 0, QStringLiteral("Number"), false);
    // The base is taken from the bridge's clock after the answer has been handed over, so it marks
    // the moment of the reply and not of the request.
    clockBase = bridge->now();
}

void WebSocketClient::answerBreakUp(int sequence)
{
    // The answer has to go out before the close, so the close is left to a timer and this method
    // returns at once.
    answer(sequence, QStringLiteral("BreakUp"), QStringLiteral("Res"), QStringLiteral("Ok"), QStringLiteral("String"));
    // The close brings the socket's disconnected(), which runs the
    // disconnection of the link.
    // Only the link that was asked: a newer one opened meanwhile stays.
    const quint64 link = linkGeneration;
    // The link number is captured by value: if link 4 was asked and link 5 is open a second later,
    // the numbers differ and nothing is closed. Passing this as the context drops the timer when
    // the client is destroyed first.
    QTimer::singleShot(1000, this, [this, link]() {
        if (link == linkGeneration)
            socket.close(QWebSocketProtocol::CloseCodeNormal, QString());
    });
}

void WebSocketClient::sendLanguage(int sequence, const QString &language)
{
    const QString path = docRoot() + QStringLiteral("/DeviceLanguage/") + language + QStringLiteral(".json");
    // The code is a plain file name: no folder steps out of the language folder.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-]+$"));
    // The object stays empty when the name is refused, the file can't be opened or its text is not
    // a JSON object, so the server gets an answer in these cases too.
    QJsonObject data;
    QFile file(path);
    // The name test must stand before the open: the short circuit keeps a refused name from
    // reaching the disk. Until then the path serves only for the log.
    if (!plainName.match(language).hasMatch() || !file.open(QIODevice::ReadOnly))
        agentLog(QStringLiteral("can't read file ") + path);
    else
        data = QJsonDocument::fromJson(file.readAll()).object();
    answer(sequence, QStringLiteral("Language"), QStringLiteral("Ret"), data, QStringLiteral("Json"), true, false);
}

// ------------------------------------------------------------ cameras

void WebSocketClient::sendUvcList(int sequence, const QString &cmdType)
{
    const QList<AgentCameraInfo> cameras = bridge->cameraList();
    QJsonArray list;
    for (const AgentCameraInfo &c : cameras) {
        // The camera's update result, not the flashing phase: a result is negative.
        const bool ended = c.Progress < 0;
        // An ended update shows as Ready with 100 here, whether it succeeded or not. The detail
        // behind the negative number (Latest, Fail, Error.1) is given by sendCameraStatus for a
        // single camera.
        const QString status = ended ? QStringLiteral("Ready") : c.Status;
        // Several values go out under two names: DevType also as DevName, FwVer also as Version,
        // OtaFwVer also as OtaVersion, and the status as FwStat and Status. A change to one of a
        // pair has to be made to the other.
        list.append(QJsonObject{{QStringLiteral("UvcId"), c.UvcId},
                                {QStringLiteral("DevName"), c.DevType},
                                {QStringLiteral("DevType"), c.DevType},
                                {QStringLiteral("FwVer"), c.FwVer},
                                {QStringLiteral("FwOtaVer"), c.OtaFwVer},
                                {QStringLiteral("Version"), c.FwVer},
                                {QStringLiteral("OtaVersion"), c.OtaFwVer},
                                {QStringLiteral("PresetLevel"), c.PresetLevel},
                                {QStringLiteral("FwStat"), status},
                                {QStringLiteral("Status"), status},
                                {QStringLiteral("Progress"), ended ? 100 : c.Progress},
                                {QStringLiteral("AudioLevel"), audioLevelOf(c.AudioSupport)},
                                {QStringLiteral("VideoLevel"), videoLevelOf(c.VideoSupport, c.AISupport)}});
    }
    const QJsonObject data{{QStringLiteral("Count"), cameras.size()}, {QStringLiteral("List"), list}};
    answer(sequence, QStringLiteral("UvcList"), cmdType, data, QStringLiteral("Json"));
}

// Nobody asked for this list, so it goes out with sequence 0 and the type "Ack" in place of a
// request's own. Without a link the event is dropped and not kept for later.
void WebSocketClient::onDeviceChanged()
{
    if (!isConnected())
        return;
    agentLog(QStringLiteral("send device changed event to Vantor..."));
    sendUvcList(0, QStringLiteral("Ack"));
}

// There are three outcomes: with no camera at all a placeholder is sent, with cameras but not this
// one nothing is sent, and a listed camera is reported with its progress code translated.
void WebSocketClient::sendCameraStatus(int sequence, const QString &uvcId)
{
    const QList<AgentCameraInfo> cameras = bridge->cameraList();
    QJsonObject data;
    if (cameras.isEmpty()) {
        // The placeholder repeats the requested id and reads as Ready with 100, so it does not
        // look like an update in progress.
        data = QJsonObject{{QStringLiteral("UvcId"), uvcId},   {QStringLiteral("DevName"), QStringLiteral("Unknown")},
                           {QStringLiteral("DevType"), QStringLiteral("Unknown")},
                           {QStringLiteral("Version"), QString()},
                           {QStringLiteral("FwStat"), QStringLiteral("Ready")},
                           {QStringLiteral("Status"), QStringLiteral("Ready")},
                           {QStringLiteral("Progress"), 100}};
    } else {
        // The pointer refers into the local list, which must therefore stay alive and unchanged
        // until the data has been built.
        const AgentCameraInfo *found = nullptr;
        for (const AgentCameraInfo &c : cameras) {
            if (c.UvcId == uvcId) {
                found = &c;
                break;
            }
        }
        if (!found)
            return;
        QString status = found->Status;
        int progress = found->Progress;
        // Negative progress is a result code and is turned into a status with a plain percentage:
        // -1 becomes Latest with 100, -3 becomes Error.1 with 0, -2 and -4 become Fail with 0. A
        // running update at 45 keeps its own status and the 45.
        switch (found->Progress) {
        case -3: status = QStringLiteral("Error.1"); progress = 0; break;
        case -1: status = QStringLiteral("Latest"); progress = 100; break;
        case -2:
        case -4: status = QStringLiteral("Fail"); progress = 0; break;
        default: break;
        }
        data = QJsonObject{{QStringLiteral("UvcId"), found->UvcId},     {QStringLiteral("DevName"), found->DevType},
                           {QStringLiteral("DevType"), found->DevType}, {QStringLiteral("Version"), found->FwVer},
                           {QStringLiteral("OtaVersion"), found->OtaFwVer},
                           {QStringLiteral("FwStat"), status},         {QStringLiteral("Status"), status},
                           {QStringLiteral("Progress"), progress}};
    }
    answer(sequence, QStringLiteral("UvcObj"), QStringLiteral("Ret"), data, QStringLiteral("Json"));
}

// The application's own update is reported in the same UvcObj form as a camera; a null UvcId and
// the DevType "App" tell the two apart.
void WebSocketClient::sendAppUpdateStatus(int sequence)
{
    const int progress = appUpdateProgressValue();
    // Only -1 counts as failed, and it is sent as 0 so that no negative percentage goes out. Any
    // other value is passed on as Updating, also 100.
    const bool failed = progress == -1;
    const QString status = failed ? QStringLiteral("Fail") : QStringLiteral("Updating");
    const QJsonObject data{{QStringLiteral("UvcId"), QJsonValue::Null},
                           {QStringLiteral("DevName"), QStringLiteral("Orbicon2")},
                           {QStringLiteral("DevType"), QStringLiteral("App")},
                           {QStringLiteral("Version"), QString()},
                           {QStringLiteral("Status"), status},
                           {QStringLiteral("FwStat"), status},
                           {QStringLiteral("Progress"), failed ? 0 : progress}};
    answer(sequence, QStringLiteral("UvcObj"), QStringLiteral("Ret"), data, QStringLiteral("Json"));
}


void WebSocketClient::startZirFwUpdate(int sequence, const QString &uvcId, const QString &version)
{
    if (!isConnected())
        return;
    // The server names a file on its own host only: never a local file,
    // never another host, never a text that would add a command field; and
    // only the server paired on the page serves firmware.
    const bool pairedHost = ServerPairing::shared().isPairedHost(host);
    // An empty version (the automatic method) takes the update host's newest.
    const bool refused = !pairedHost || !(version.isEmpty() || isServerFilePath(version))
                         || uvcId.contains(QLatin1Char(','));
    if (refused)
        agentLog(QStringLiteral("firmware from ") + host + QStringLiteral(" refused: ") + version);
    // Busy and refused get the same Fail. This branch leaves before pendingFwSequence is written,
    // so an update already running still answers to the request that started it.
    if (bridge->isBusy() || refused) {
        const QJsonObject data{{QStringLiteral("UvcId"), uvcId},
                               {QStringLiteral("Version"), QString()},
                               {QStringLiteral("Interval"), 600},
                               {QStringLiteral("Result"), QStringLiteral("Fail")}};
        answer(sequence, QStringLiteral("FwVer"), QStringLiteral("Res"), data, QStringLiteral("Json"));
        return;
    }
    {
        // The number has to be stored before the update starts, because pushFwResult reads it back
        // for the final answer. The block ends the lock before the calls into the bridge.
        QMutexLocker locker(&videoMutex);
        pendingFwSequence = sequence;
    }
    // The download address is this link's server, whichever link connected last.
    bridge->setVntAddress(host + QLatin1Char(':') + QString::number(port));
    // By now the version is empty or a plain relative path, and the id holds no comma. No answer
    // is sent here: it follows from pushFwResult when the update has failed, finished or timed
    // out.
    bridge->runZirFwUpdate(uvcId, version, 1);
}

// Sends the delayed answer to the request that startZirFwUpdate remembered. The sequence is copied
// under the mutex and the answer sent after its release, so the lock is not held while sending.
// The camera id comes from the bridge's update state at this moment, not from the request.
void WebSocketClient::pushFwResult(const QString &result, int interval)
{
    int sequence;
    {
        QMutexLocker locker(&videoMutex);
        sequence = pendingFwSequence;
    }
    const QJsonObject data{{QStringLiteral("UvcId"), bridge->updateState().updatingUvcId},
                           {QStringLiteral("Version"), QString()},
                           {QStringLiteral("Interval"), interval},
                           {QStringLiteral("Result"), result}};
    answer(sequence, QStringLiteral("FwVer"), QStringLiteral("Res"), data, QStringLiteral("Json"));
}

// A failure needs no look at the progress, so it is answered at once, with interval 0 where
// checkFwProgress sends 600.
void WebSocketClient::onUpdateZirFwFailed()
{
    if (isConnected())
        pushFwResult(QStringLiteral("Fail"), 0);
}

void WebSocketClient::onUpdateZirFwFinished()
{
    if (!isConnected() || fwProgressTimer.isActive())
        return; // one wait at a time: its push answers for both
    // The deadline is a fixed time, ten minutes from now, and is set only here. Starting the timer
    // again in checkFwProgress therefore does not extend the wait.
    fwWaitDeadline = bridge->now().addMSecs(kFwResultWaitMs);
    checkFwProgress();
}

// Progress 0 means that nothing is known yet and starts fwProgressTimer again; any other value
// ends the wait with one answer. If the link is gone the timer is not restarted, and the wait ends
// without an answer.
void WebSocketClient::checkFwProgress()
{
    if (!isConnected())
        return;
    const int p = bridge->getZirUpdateProgress(0);
    if (p == 0) {
        // The deadline counts only while the progress is still 0. A value that shows up late, say
        // after 601 seconds, is still reported as what it is.
        if (bridge->now() >= fwWaitDeadline) {
            agentLog(QStringLiteral("update progess:0, no progress in time"));
            pushFwResult(QStringLiteral("Fail"), 600);
            return;
        }
        agentLog(QStringLiteral("update progess:0..."));
        fwProgressTimer.start();
        return;
    }
    agentLog(QStringLiteral("update progess:") + QString::number(p));
    QString result = QStringLiteral("Ok");
    // -10 and -2 are failures and -1 means there was nothing newer. A positive value such as 35
    // gives Ok, so the answer does not wait for 100.
    if (p == -10 || p == -2)
        result = QStringLiteral("Fail");
    else if (p == -1)
        result = QStringLiteral("Latest");
    pushFwResult(result, 600);
}

// ------------------------------------------------------------ PTZ

void WebSocketClient::sendPtzInfo(int sequence, const QString &uvcId)
{
    const QList<AgentCameraInfo> cameras = bridge->cameraList();
    // The list and the index come from two separate calls, so the index is checked against the
    // list actually held here, besides the negative value for an unknown id.
    const int index = bridge->indexOfUvcId(uvcId);
    // An unlisted camera reads as a record of zeros.
    const AgentCameraInfo c = index >= 0 && index < cameras.size() ? cameras.at(index) : AgentCameraInfo();
    const QJsonObject data{{QStringLiteral("UvcId"), uvcId},         {QStringLiteral("PanMax"), c.PanMax},
                           {QStringLiteral("PanMin"), c.PanMin},     {QStringLiteral("PanValue"), c.PanValue},
                           {QStringLiteral("TiltMax"), c.TiltMax},   {QStringLiteral("TiltMin"), c.TiltMin},
                           {QStringLiteral("TiltValue"), c.TiltValue}, {QStringLiteral("ZoomMax"), c.ZoomMax},
                           {QStringLiteral("ZoomMin"), c.ZoomMin},   {QStringLiteral("ZoomValue"), c.ZoomValue},
                           {QStringLiteral("PtzType"), QStringLiteral("Digital")}};
    answer(sequence, QStringLiteral("PtzInfo"), QStringLiteral("Ret"), data, QStringLiteral("Json"));
}

void WebSocketClient::runPreset(int sequence, QJsonObject data)
{
    const QString uvcId = ServerMessage::readText(data, QStringLiteral("UvcId"));
    // Only "Set" stores the preset; any other method, also a missing one, moves the camera to it.
    const bool store = ServerMessage::readText(data, QStringLiteral("Method")) == QLatin1String("Set");
    const int preset = ServerMessage::readInt(data, QStringLiteral("PresetId"));
    QString text;
    // Ok needs both a text that could be joined and an application that is not dropping commands.
    // It says that the command will be issued, not that the camera has carried it out, since the
    // answer goes out before the run.
    const bool sendable = CommandText::join({uvcId, QString::number(preset)}, &text) && !commandsDropped();
    data.insert(QStringLiteral("Result"), okOrFail(sendable));
    answer(sequence, QStringLiteral("Preset"), QStringLiteral("Res"), data, QStringLiteral("Json"));
    if (sendable)
        bridge->runCommand(store ? ZirAgent::CMD_SET_PRESET : ZirAgent::CMD_GO_PRESET, text, 0, 3000);
}

void WebSocketClient::runPtzMove(int sequence, QJsonObject data)
{
    using ServerMessage::readInt;
    const QString uvcId = ServerMessage::readText(data, QStringLiteral("UvcId"));
    const bool stop = ServerMessage::readBool(data, QStringLiteral("Stop"));
    const bool framing = readInt(data, QStringLiteral("StartFraming")) == 1;
    QString text;
    // The joined text is used for framing only, but the join is done for a plain move too: an id
    // that can't be joined refuses both.
    bool sendable = CommandText::join({uvcId, QStringLiteral("UVCX6"), QStringLiteral("6"), QStringLiteral("1")}, &text);
    // Dropped commands matter to framing alone, as it goes through the bridge. A plain move goes
    // to the PTZ thread and is not held back here.
    if (framing && commandsDropped())
        sendable = false;
    data.insert(QStringLiteral("Result"), okOrFail(sendable));
    answer(sequence, QStringLiteral("PtzMove"), QStringLiteral("Res"), data, QStringLiteral("Json"));
    if (!sendable)
        return;
    // Framing takes precedence: the directions, the zoom and the stop flag of the same message are
    // then ignored.
    if (framing) {
        bridge->runCommand(ZirAgent::CMD_SET_USB_COMMAND, text, 0, 3000);
        return;
    }
    if (ptzThread)
        ptzThread->setRequest(uvcId, stop, readInt(data, QStringLiteral("PanLeft")),
                              readInt(data, QStringLiteral("PanRight")), readInt(data, QStringLiteral("TiltUp")),
                              readInt(data, QStringLiteral("TiltDown")), readInt(data, QStringLiteral("ZoomIn")),
                              readInt(data, QStringLiteral("ZoomOut")), readInt(data, QStringLiteral("ZoomValue")), 0,
                              0, 0, 0);
}

// ------------------------------------------------------------ audio

void WebSocketClient::sendAudioSetting(int sequence, const QString &uvcId)
{
    QString reply;
    runJoined(ZirAgent::CMD_GET_MIC_MUTE, {uvcId}, 1, 3000, &reply);
    const QStringList fields = CommandText::split(reply);
    // An empty reply is the sign of a failed query; Result is then Fail and MicMute reads false.
    // Otherwise the second field holds the state, and any number but 0 means muted.
    const bool ok = !reply.isEmpty();
    const bool muted = ok && CommandText::toNumber(CommandText::field(fields, 1)) != 0;
    // Only MicMute is read from the camera. The volumes and the speaker mute are constants that
    // fill the message.
    const QJsonObject data{{QStringLiteral("Result"), okOrFail(ok)},  {QStringLiteral("UvcId"), uvcId},
                           {QStringLiteral("MicMute"), muted},        {QStringLiteral("MicVolume"), 0},
                           {QStringLiteral("SpeakerMute"), false},    {QStringLiteral("SpeakerVolume"), 0}};
    answer(sequence, QStringLiteral("AudioSetting"), QStringLiteral("Ret"), data, QStringLiteral("Json"));
}

void WebSocketClient::applyAudioSetting(int sequence, QJsonObject data)
{
    const QString uvcId = ServerMessage::readText(data, QStringLiteral("UvcId"));
    const bool mute = ServerMessage::readBool(data, QStringLiteral("MicMute"));
    // The order matters: while commands are dropped, the short circuit keeps the mute from being
    // sent at all. The request is then echoed with Fail.
    const bool sent = !commandsDropped()
                      && runJoined(ZirAgent::CMD_SET_MIC_MUTE, {uvcId, mute ? QStringLiteral("1") : QStringLiteral("0")},
                                   0, 3000);
    data.insert(QStringLiteral("Result"), okOrFail(sent));
    answer(sequence, QStringLiteral("AudioSetting"), QStringLiteral("Res"), data, QStringLiteral("Json"));
}
