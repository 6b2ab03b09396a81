// The bridge's ready-made commands: continuous moves and the absolute zoom of
// the PTZ thread, the video start, stop, pause and resume of the web page and
// the management server with their bookkeeping, the stream and mode
// commands, and the network settings of the current camera.

#include "ZirAgent.h"

#include "AgentLog.h"
#include "CommandText.h"

namespace {

const char *flagText(bool on)
{
    return on ? "true" : "false";
}

// A reply of exactly "FAIL", a timeout and a dropped command count alike as a failed start. An
// empty reply with the outcome Answered still passes as started.
bool failedOrLost(const QString &reply, ZirAgent::CommandOutcome outcome)
{
    // A start that never got an answer did not start.
    return reply == QLatin1String("FAIL") || outcome == ZirAgent::CommandOutcome::TimedOut
           || outcome == ZirAgent::CommandOutcome::Dropped;
}

} // namespace

// Builds a command text by putting values.at(n - 1) in place of each "%n", so "%1,%2" with the
// values "cam" and "5" gives "cam,5". On a refusal it returns false and leaves *text untouched, so
// callers must not send the text then.
bool ZirAgent::joinFields(const QString &format, const QStringList &values, QString *text)
{
    for (const QString &value : values) {
        // The comma separates the fields of a command, so a value holding one would shift the
        // fields after it. Only the values are checked; the commas of the format are the intended
        // separators.
        if (value.contains(QLatin1Char(','))) {
            agentLog(QStringLiteral("refused a parameter holding \",\": ") + format);
            return false;
        }
    }
    // One pass, so a value holding "%2" is not taken for a placeholder.
    QString out;
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('%') && i + 1 < format.size() && format.at(i + 1).isDigit()) {
            // A placeholder has a single digit: "%10" is read as "%1" followed by a plain "0",
            // which limits a format to nine values.
            const int n = format.at(i + 1).digitValue();
            // A number without a matching value, such as "%0", or "%3" with two values, falls
            // through and is copied as it stands.
            if (n >= 1 && n <= values.size()) {
                out += values.at(n - 1);
                // Skips the digit; the loop's own increment then moves past it, after the "%" was
                // consumed in this round.
                ++i;
                continue;
            }
        }
        out += c;
    }
    *text = out;
    return true;
}

// ------------------------------------------------------------ PTZ thread

// One move of the PTZ thread: "<uvc id>,<direction>", not waited for.
void ZirAgent::sendMoveAction(int cmd, const QString &uvcId, int direction)
{
    QString text;
    // An id holding a comma is refused by joinFields, and then no move is sent at all.
    if (joinFields(QStringLiteral("%1,%2"), {uvcId, QString::number(direction)}, &text))
        runCommand(cmd, text, 0, 3000);
}

void ZirAgent::RunPanAction(QString uvcId, int direction)
{
    sendMoveAction(CMD_RUN_ZIR_PAN_ACTION, uvcId, direction);
}

void ZirAgent::RunTiltAction(QString uvcId, int direction)
{
    sendMoveAction(CMD_RUN_ZIR_TILT_ACTION, uvcId, direction);
}

void ZirAgent::RunLeftDiagonalAction(QString uvcId, int direction)
{
    sendMoveAction(CMD_RUN_ZIR_LEFTDIAGONAL_ACTION, uvcId, direction);
}

void ZirAgent::RunRightDiagonalAction(QString uvcId, int direction)
{
    sendMoveAction(CMD_RUN_ZIR_RIGHTDIAGONAL_ACTION, uvcId, direction);
}

void ZirAgent::RunZoomAction(QString uvcId, int direction)
{
    sendMoveAction(CMD_RUN_ZIR_ZOOM_ACTION, uvcId, direction);
}

// Takes the zoom as a percentage of the camera's own range and turns it into a device value.
// Callers should pass 0 to 100, as the number is not clamped here.
void ZirAgent::RunZoomValue(QString uvcId, int zoomValue)
{
    int zoomMin = 0;
    int zoomMax = 0;
    bool found = false;
    {
        // The limits are copied out under the lock so that the command below runs without holding
        // stateMutex.
        QMutexLocker locker(&stateMutex);
        for (const AgentCameraInfo &info : qAsConst(cameras)) {
            if (info.UvcId == uvcId) {
                zoomMin = info.ZoomMin;
                zoomMax = info.ZoomMax;
                found = true;
                break;
            }
        }
    }
    // Without the camera's limits there is nothing to scale by, so an id that is not in the list
    // sends no command.
    if (!found)
        return;
    const float step = float(zoomMax - zoomMin) / 100.0f;
    // With ZoomMin 100 and ZoomMax 500 the step is 4.0, so 25 percent gives 100 + 100 = 200. The
    // conversion to int drops any fraction.
    const int value = zoomMin + int(float(zoomValue) * step);
    QString text;
    // CommandHub::setPtzValue takes 65535 for pan and tilt as keeping the present position, so
    // this moves the zoom alone.
    if (joinFields(QStringLiteral("%1,65535,65535,%2"), {uvcId, QString::number(value)}, &text))
        runCommand(CMD_SET_ZIR_PTZ_VALUE, text, 0, 3000);
}

// ----------------------------------------------------------------- video

int ZirAgent::RunVideoStart(QString uvcId, bool secondStream, int fps, int width, int height, bool byServer,
                            bool checkCamera)
{
    {
        QMutexLocker locker(&stateMutex);
        agentLog(QStringLiteral("RunVideoStart():openVideoByLocal=") + flagText(videoOpenedByWeb)
                 + QStringLiteral(",openVideoByRemote=") + flagText(videoOpenedByVnt) + QStringLiteral(",w: ")
                 + QString::number(width) + QStringLiteral(" ,h: ") + QString::number(height));
    }
    // Reports a failed start to both the page and the server, whichever of them asked, and gives
    // the result -2. The page receives a null frame of size 0. Its callers hold no lock when the
    // signals go out.
    const auto fail = [this, &uvcId](int streamIndex) {
        emit receiveVideoToWeb(uvcId, streamIndex, nullptr, 0, false);
        emit videoErrorToVnt(QStringLiteral("FAIL"));
        return -2;
    };

    {
        QMutexLocker locker(&stateMutex);
        if (cameras.isEmpty()) {
            // Unlocked before fail() emits, because a directly connected slot may need stateMutex
            // itself.
            locker.unlock();
            return fail(0);
        }
        // An empty id stands for the first camera of the list; the id chosen here is used for the
        // command, the signals and currentUvcId below.
        if (uvcId.isEmpty())
            uvcId = cameras.first().UvcId;
    }
    // The start texts below are built with arg() instead of joinFields, so the comma check has to
    // be made here.
    if (uvcId.contains(QLatin1Char(',')))
        return fail(0);

    CommandOutcome outcome = CommandOutcome::Answered;
    // The second stream has a fixed request, for example "cam,1,1,1280,720". The caller's fps,
    // width, height, byServer and checkCamera play no part, and the opened flags and the stored
    // size of stream 0 stay as they are.
    if (secondStream) {
        const QString reply = runCommand(CMD_RUN_VIDEO_START, QStringLiteral("%1,%2,1,1280,720").arg(uvcId).arg(1), 1,
                                         6000, &outcome);
        if (failedOrLost(reply, outcome))
            return fail(1);
        QMutexLocker locker(&stateMutex);
        videoState1 = 0;
        return 0;
    }

    {
        QMutexLocker locker(&stateMutex);
        videoWidth = width;
        videoHeight = height;
        firstVntFrameSent = false;
    }
    if (byServer) {
        runCommand(CMD_NOTE_REMOTE_ACCESS, QString(), 0, 3000);
        QMutexLocker locker(&stateMutex);
        // The two opened flags are independent and may both be set, since the page and the server
        // share stream 0. RunVideoStop uses them to decide whether the stream may really end.
        videoOpenedByVnt = true;
    } else {
        refreshWebRequestTime();
        QMutexLocker locker(&stateMutex);
        videoOpenedByWeb = true;
    }
    {
        QMutexLocker locker(&stateMutex);
        videoFps = fps;
        frameCount = 0;
        networkWatchTicks = 0;
    }

    bool small = false;
    int rate = 0;
    if (checkCamera) {
        const QStringList fields = CommandText::split(runCommand(CMD_GET_ZIR_INFO, uvcId, 1, 10000));
        // The camera state is read from field 5, and a reply with fewer than 15 fields, such as an
        // empty one, is treated as a failed start.
        if (fields.size() < 15)
            return fail(0);
        const QString state = fields.at(5);
        // A camera in use or being updated is reported as "BUSY" with the result -1, which lets
        // the caller tell it from the failure result -2.
        if (state == QLatin1String("BUSY") || state == QLatin1String("UPDATING")) {
            emit receiveVideoToWeb(uvcId, 0, nullptr, 0, false);
            emit videoErrorToVnt(QStringLiteral("BUSY"));
            return -1;
        }
        if (state != QLatin1String("READY"))
            return 0;
        QMutexLocker locker(&stateMutex);
        // The page's rate wins on the shared stream: if the page has its video open and the server
        // asks for 15, videoFps becomes 30 and 30 is sent.
        if (videoOpenedByWeb)
            videoFps = 30;
        // After a camera check, the reduced picture is used only for a width of 640 while the
        // server has the video open: a request for 640 by 360 is sent as 320 by 180.
        small = videoOpenedByVnt && width == 640;
        webStreamKind = 0;
        rate = videoFps;
    } else {
        QMutexLocker locker(&stateMutex);
        webStreamKind = 0;
        if (videoOpenedByWeb)
            videoFps = 30;
        // Without the camera check the reduced size applies at any requested width as long as the
        // server has the video open.
        small = videoOpenedByVnt;
        rate = videoFps;
    }

    // A reduced start at 30 frames reads "cam,0,30,320,180". videoWidth and videoHeight keep the
    // size that was asked for, not the reduced one.
    const QString text = QStringLiteral("%1,%2,%3,%4,%5")
                             .arg(uvcId)
                             .arg(0)
                             .arg(rate)
                             .arg(small ? 320 : width)
                             .arg(small ? 180 : height);
    const QString reply = runCommand(CMD_RUN_VIDEO_START, text, 1, 6000, &outcome);
    if (failedOrLost(reply, outcome))
        return fail(0);
    {
        // State 0 is recorded only after the start was accepted. The current camera changes only
        // for a checked start; an unchecked one leaves currentUvcId alone.
        QMutexLocker locker(&stateMutex);
        videoState0 = 0;
        if (checkCamera)
            currentUvcId = uvcId;
    }
    if (checkCamera)
        agentLog(QStringLiteral("current UvcId (changed by opening video):") + uvcId);
    return 0;
}

// Stops one stream; any index other than 0 means stream 1. For stream 0 the result depends on who
// asks: a stop by the server spares a video the page still has open, while a stop by the page ends
// the stream even if the server is watching.
void ZirAgent::RunVideoStop(QString uvcId, int streamIndex, bool byServer, bool notifyServer)
{
    {
        QMutexLocker locker(&stateMutex);
        agentLog(QStringLiteral("RunVideoStop():cameraIndex=") + QString::number(streamIndex)
                 + QStringLiteral(" openVideoByLocal=") + flagText(videoOpenedByWeb)
                 + QStringLiteral(",openVideoByRemote=") + flagText(videoOpenedByVnt));
    }
    QString text;
    // The text is built before any state changes, so a refused id leaves the flags and video
    // states as they were.
    if (!joinFields(QStringLiteral("%1,%2"), {uvcId, QString::number(streamIndex != 0 ? 1 : 0)}, &text))
        return;
    // Stream 1 has no opened flags, so it is stopped at once and the server is not told.
    if (streamIndex != 0) {
        {
            QMutexLocker locker(&stateMutex);
            videoState1 = 1;
        }
        runCommand(CMD_RUN_VIDEO_STOP, text, 0, 3000);
        return;
    }
    {
        QMutexLocker locker(&stateMutex);
        if (byServer) {
            videoOpenedByVnt = false;
            // Only the server's flag is cleared here; no stop is sent and videoState0 keeps its
            // value.
            if (videoOpenedByWeb)
                return; // the page keeps its video
        } else {
            videoOpenedByWeb = false;
        }
        videoState0 = 1;
    }
    runCommand(CMD_RUN_VIDEO_STOP, text, 0, 3000);
    bool tellServer = false;
    {
        QMutexLocker locker(&stateMutex);
        // After a stop by the page, a server that was still watching loses its flag and is told.
        // With notifyServer false its flag stays set. The signal waits until the lock is released.
        if (videoOpenedByVnt && notifyServer) {
            videoOpenedByVnt = false;
            tellServer = true;
        }
    }
    if (tellServer)
        emit videoStopToVnt();
}

// Forgets that the server is watching without sending a stop, so the stream itself is not touched.
// Later pauses and resumes then act on the stream again.
void ZirAgent::clearOpenVideoByRemote()
{
    QMutexLocker locker(&stateMutex);
    videoOpenedByVnt = false;
}

void ZirAgent::RunVideoPause(QString uvcId, int streamIndex)
{
    bool serverWatches;
    {
        QMutexLocker locker(&stateMutex);
        agentLog(QStringLiteral("RunVideoPause():cameraIndex=") + QString::number(streamIndex)
                 + QStringLiteral(" openVideoByLocal=") + flagText(videoOpenedByWeb)
                 + QStringLiteral(",openVideoByRemote=") + flagText(videoOpenedByVnt));
        // The video states are 0 after a start, 1 after a stop, 2 after a pause and 3 after a
        // resume.
        videoState0 = 2;
        serverWatches = videoOpenedByVnt;
        if (!serverWatches && streamIndex != 0)
            videoState1 = 2;
    }
    // While the server watches, a pause is only noted in the state, because stopping the stream
    // would take the picture from the server too.
    if (serverWatches)
        return;
    QString text;
    // A pause uses the ordinary stop command but leaves the opened flags alone, which sets it
    // apart from RunVideoStop.
    if (joinFields(QStringLiteral("%1,%2"), {uvcId, QString::number(streamIndex != 0 ? 1 : 0)}, &text))
        runCommand(CMD_RUN_VIDEO_STOP, text, 0, 3000);
}

void ZirAgent::RunVideoResume()
{
    bool serverWatches;
    QString uvcId;
    {
        QMutexLocker locker(&stateMutex);
        agentLog(QStringLiteral("RunVideoResume():openVideoByLocal=") + flagText(videoOpenedByWeb)
                 + QStringLiteral(",openVideoByRemote=") + flagText(videoOpenedByVnt));
        videoState0 = 3;
        serverWatches = videoOpenedByVnt;
        uvcId = currentUvcId;
    }
    // With the server watching, RunVideoPause sends no stop, so there is no stream to start again.
    if (serverWatches)
        return;
    QString text;
    // The restart asks for stream 0 of the current camera at 30 frames and 640 by 360, whatever
    // size was stored before. The reply is not evaluated.
    if (joinFields(QStringLiteral("%1,0,30,640,360"), {uvcId}, &text))
        runCommand(CMD_RUN_VIDEO_START, text, 1, 6000);
}

// Both results are -1 unless the current camera supports the count and its reply is usable. The
// two pointers are written unconditionally and must not be null.
void ZirAgent::getPeopleCount(int *count, int *interval)
{
    *count = -1;
    *interval = -1;
    QString uvcId;
    {
        QMutexLocker locker(&stateMutex);
        bool supported = false;
        for (const AgentCameraInfo &info : qAsConst(cameras)) {
            if (info.UvcId == currentUvcId) {
                supported = info.AISupport == 1;
                break;
            }
        }
        if (!supported)
            return;
        uvcId = currentUvcId;
    }
    if (uvcId.contains(QLatin1Char(',')))
        return;
    const QStringList fields = CommandText::split(runCommand(CMD_GET_PEOPLE_COUNT, uvcId, 5, 3000));
    // The reply must have exactly three fields; the count is the second and the interval the
    // third.
    if (fields.size() != 3)
        return;
    *count = CommandText::toNumber(fields.at(1));
    *interval = CommandText::toNumber(fields.at(2));
}

// Copies the whole state under one lock, so the fields of the result belong to the same moment.
ZirAgent::VideoState ZirAgent::videoState() const
{
    QMutexLocker locker(&stateMutex);
    VideoState state;
    state.openedByWeb = videoOpenedByWeb;
    state.openedByVnt = videoOpenedByVnt;
    state.fps = videoFps;
    state.width = videoWidth;
    state.height = videoHeight;
    state.state0 = videoState0;
    state.state1 = videoState1;
    state.webStreamKind = webStreamKind;
    return state;
}

// ------------------------------------------------------- streams and modes

void ZirAgent::RunVcStreamStart()
{
    {
        QMutexLocker locker(&stateMutex);
        // Kind 1 is shared by the VC, KSC and SG streams, the smart director start uses 4, and
        // RunVideoStart sets 0 for plain camera video.
        webStreamKind = 1;
        videoState0 = 0;
    }
    runCommand(CMD_START_VC_VIDEO, QString(), 0, 3000);
}

void ZirAgent::RunVcStreamStop()
{
    {
        QMutexLocker locker(&stateMutex);
        videoState0 = 1;
    }
    runCommand(CMD_STOP_VC_VIDEO, QString(), 0, 3000);
}

QString ZirAgent::RunKSCStart(QString text)
{
    // The text is passed on as given, so its commas count as field separators; the caller has to
    // build it in the form the command expects.
    return runCommand(CMD_START_KSC, text, 1, 3000);
}

void ZirAgent::RunKSCStop(QString text)
{
    runCommand(CMD_STOP_KSC, text, 0, 3000);
}

void ZirAgent::RunKSCStreamStart(QString text)
{
    {
        QMutexLocker locker(&stateMutex);
        webStreamKind = 1;
        videoState0 = 0;
    }
    runCommand(CMD_START_KSC_VIDEO, text, 0, 3000);
}

void ZirAgent::RunKSCStreamStop()
{
    {
        QMutexLocker locker(&stateMutex);
        webStreamKind = 0;
        videoState0 = 1;
    }
    runCommand(CMD_STOP_KSC_VIDEO, QString(), 0, 3000);
}

QString ZirAgent::RunSGStart(QString text)
{
    return runCommand(CMD_START_SG, text, 1, 3000);
}

void ZirAgent::RunSGStop(QString text)
{
    runCommand(CMD_STOP_SG, text, 0, 3000);
}

void ZirAgent::RunSGStreamStart()
{
    {
        QMutexLocker locker(&stateMutex);
        webStreamKind = 1;
        videoState0 = 0;
    }
    runCommand(CMD_START_SG_VIDEO, QString(), 0, 3000);
}

void ZirAgent::RunSGStreamStop()
{
    {
        QMutexLocker locker(&stateMutex);
        webStreamKind = 0;
        videoState0 = 1;
    }
    runCommand(CMD_STOP_SG_VIDEO, QString(), 0, 3000);
}

void ZirAgent::RunSDStart(int layout, QString device1, QString device2, QString device3, QString device4)
{
    // A device text's own commas would split it into further fields.
    const auto entry = [](QString device) { return device.replace(QLatin1Char(','), QLatin1Char(':')); };
    // The first device always gets a field, even an empty one, while empty later devices are left
    // out and the rest move up. Layout 2 with "a,b", an empty text and "c" gives "2,a:b,c".
    QString text = QString::number(layout) + QLatin1Char(',') + entry(device1);
    for (const QString &device : {device2, device3, device4}) {
        if (!device.isEmpty())
            text += QLatin1Char(',') + entry(device);
    }
    {
        QMutexLocker locker(&stateMutex);
        webStreamKind = 4;
        videoState0 = 0;
    }
    runCommand(CMD_START_SD, text, 0, 3000);
}

void ZirAgent::RunSDStop()
{
    {
        QMutexLocker locker(&stateMutex);
        webStreamKind = 0;
        videoState0 = 1;
    }
    runCommand(CMD_STOP_SD, QString(), 0, 3000);
}

void ZirAgent::RunSDM1Start()
{
    runCommand(CMD_START_SDM1, QString(), 0, 3000);
}

void ZirAgent::RunSDM1Stop()
{
    runCommand(CMD_STOP_SDM1, QString(), 0, 3000);
}

void ZirAgent::RunSDM2Start(QString mode)
{
    runCommand(CMD_START_SDM2, mode, 0, 3000);
}

void ZirAgent::RunSDM2Stop()
{
    runCommand(CMD_STOP_SDM2, QStringLiteral("0"), 0, 3000);
}

void ZirAgent::RunSetSDM2Mode(QString mode)
{
    runCommand(CMD_SET_SDM2_MODE, mode, 0, 3000);
}

// --------------------------------------------------------------- network

void ZirAgent::noteIpAddressChanged()
{
    // The address is fetched before stateMutex is taken, and an unchanged address returns below
    // without setting the flag.
    const QString address = currentCameraAddress();
    QString previous;
    {
        QMutexLocker locker(&stateMutex);
        if (address == lastCameraAddress)
            return;
        previous = lastCameraAddress;
    }
    agentLog(QStringLiteral("IP address changed, set HTTP flag device changed event to ture, old:") + previous
             + QStringLiteral(" new:") + address);
    QMutexLocker locker(&stateMutex);
    // The lock was released for the log, so the current camera is looked up afresh. If it is no
    // longer in the list, lastCameraAddress keeps its old value and the next call sees the
    // difference again; the changed flag is set either way.
    for (AgentCameraInfo &info : cameras) {
        if (info.UvcId == currentUvcId) {
            lastCameraAddress = address;
            info.IpAddress = address;
            break;
        }
    }
    deviceChangedFlag = true;
}

// Mode 1 sends just the id and the mode, as in "cam,1", and ignores the four address texts; mode 0
// sends them all. Another mode or a value with a comma sends nothing and returns an empty text.
QString ZirAgent::setNetwork(int mode, QString ip, QString mask, QString gateway, QString dns,
                             CommandOutcome *outcome)
{
    // Set beforehand because runCommand may not be reached, and the caller would otherwise read an
    // outcome that was never written.
    if (outcome)
        *outcome = CommandOutcome::NotWaited;
    QString result;
    QString text;
    const QString uvcId = getCurrentUvcId();
    bool made = false;
    if (mode == 1)
        made = joinFields(QStringLiteral("%1,1"), {uvcId}, &text);
    else if (mode == 0)
        made = joinFields(QStringLiteral("%1,0,%2,%3,%4,%5"), {uvcId, ip, mask, gateway, dns}, &text);
    if (made)
        result = runCommand(CMD_SET_NETWORK, text, 10, 3000, outcome);
    // The network check is requested only on an exact "SUCCESS"; any other reply goes back to the
    // caller without the signal.
    if (result == QLatin1String("SUCCESS"))
        emit checkNetworkInfo();
    return result;
}

void ZirAgent::onStopVideo(int cameraIndex)
{
    // Counts as a stop by the page, with the server to be told: for stream 0 this ends the video
    // for both sides.
    RunVideoStop(getCurrentUvcId(), cameraIndex, false, true);
}
