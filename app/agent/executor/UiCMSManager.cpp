/*
 * Runs the numbered commands that arrive from a ZirAgent and sends results back as signals
 * carrying a command code and a text. onCmdProcedure routes a code to its group handler, which
 * takes the parameter apart, calls the hub, the link engine or the database, and replies through
 * answer. Update, device and video notices leave by the same signal. The virtual-stream, SG and
 * smart-director choices are kept in settings, and the constructor restarts the first two. Their
 * stream passwords are opened on loading and protected on storing. The hub may be null, so the
 * handlers here test it before use.
 */
#include "UiCMSManager.h"
#include "LogCategories.h"

#include "CommandHub.h"
#include "CommandText.h"
#include "GuiStallScope.h"
#include "DBTool.h"
#include "LinkEngineCommands.h"
#include "IniKeys.h"
#include "KeystoneSupport.h"
#include "ModelTraits.h"
#include "PlistFile.h"
#include "RtspAddress.h"
#include "SecretMask.h"
#include "StoredPasswordCipher.h"
#include "ZirAgent.h"

#include <QMetaEnum>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDebug>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace {

// FFmpeg's code for an RTSP server that answered HTTP 401.
constexpr int kRtspUnauthorized = int(0xCECFCB08u);

// What the page is shown for a stored link password (never the password).
const QLatin1String kShownLinkPassword("********");

// The RTSP passwords of the two sources of a virtual-stream text.
constexpr int kVsPasswordFields[] = {3, 7};

// The stored virtual-stream text with its passwords protected or opened.
QString mapVsPasswords(const QString &text, QString (*map)(const QString &))
{
    // An empty text means that no stream is stored. It must come back empty, because the
    // constructor decides by isEmpty whether to start the stored stream.
    if (text.isEmpty())
        return text;
    QStringList fields = CommandText::split(text);
    for (int i : kVsPasswordFields) {
        // A text with a single source has only fields 0 to 3, so index 7 is skipped there. The
        // mapped value must not contain a comma, or every later field would move when the text is
        // split again.
        if (i < fields.size())
            fields[i] = map(fields.at(i));
    }
    return fields.join(QLatin1Char(','));
}

// The password part of each source entry ("address:user:password", fields
// 1 onwards) of a smart-director text, protected or opened. The protected
// form holds ":" itself, so the password is everything after the second ":".
QString mapSdPasswords(const QString &text, QString (*map)(const QString &))
{
    if (text.isEmpty())
        return text;
    // For "4,cam:joe:pw" field 0 is the layout and is left alone. In entry 1 the colons are at 3
    // and 7, so left(8) keeps "cam:joe:" and only "pw" goes through map.
    QStringList fields = CommandText::split(text);
    for (int i = 1; i < fields.size(); ++i) {
        const QString &entry = fields.at(i);
        const int first = entry.indexOf(QLatin1Char(':'));
        const int second = first < 0 ? -1 : entry.indexOf(QLatin1Char(':'), first + 1);
        // An entry with fewer than two colons has no password part and stays as it is.
        if (second < 0)
            continue;
        fields[i] = entry.left(second + 1) + map(entry.mid(second + 1));
    }
    return fields.join(QLatin1Char(','));
}

// Entries whose password came back as the page was shown it (hidden) take
// the password stored for the same address and user.
QString restoreHiddenSdPasswords(const QString &text, const QString &stored)
{
    QStringList fields = CommandText::split(text);
    const QStringList previous = CommandText::split(stored);
    for (int i = 1; i < fields.size(); ++i) {
        const int cut = fields.at(i).lastIndexOf(QLatin1Char(':'));
        // Only an entry with exactly two colons whose last part is the hidden text is restored.
        // Anything else counts as a newly typed password and passes through unchanged.
        if (cut < 0 || fields.at(i).count(QLatin1Char(':')) != 2 || fields.at(i).mid(cut + 1) != SecretMask::hidden())
            continue;
        const QString head = fields.at(i).left(cut + 1);
        // The head includes the trailing colon, so user "joe" does not match a stored "joey". With
        // "2,cam:joe:pw" stored, the entry "cam:joe:" plus the hidden text becomes "cam:joe:pw".
        // The first match wins, and without a match the entry keeps the hidden text.
        for (int k = 1; k < previous.size(); ++k)
            if (previous.at(k).startsWith(head) && previous.at(k).count(QLatin1Char(':')) == 2) {
                fields[i] = previous.at(k);
                break;
            }
    }
    return fields.join(QLatin1Char(','));
}

// The smart-director text for log lines: each entry without its password.
QString sdTextWithoutPasswords(const QString &text)
{
    QStringList fields = CommandText::split(text);
    for (int i = 1; i < fields.size(); ++i) {
        // Splitting at every colon and keeping two parts also drops the rest of a password that
        // contains colons: "cam:joe:a:b" is logged as "cam:joe".
        const QStringList parts = fields.at(i).split(QLatin1Char(':'));
        if (parts.size() >= 3)
            fields[i] = parts.mid(0, 2).join(QLatin1Char(':'));
    }
    return fields.join(QLatin1Char(','));
}

// The fixed answer of code 812.
QString trackingTargetsText()
{
    // The three rectangles are constants and no camera is asked. The first one is written as
    // {"x":50, "y":50, "width":250, "height":100}.
    struct Rect { int x, y, width, height; };
    const Rect rects[] = {{50, 50, 250, 100}, {50, 150, 100, 218}, {230, 450, 100, 100}};
    QStringList objects;
    for (const Rect &r : rects)
        objects << QStringLiteral(R"({"x":%1, "y":%2, "width":%3, "height":%4})")
                       .arg(r.x).arg(r.y).arg(r.width).arg(r.height);
    return QStringLiteral(R"({"TrackingTargetIndex":1, "TrackingTargetRect":[%1]})")
        .arg(objects.join(QStringLiteral(", ")));
}

} // namespace

// Without an explicit hub the parent is tried as one, and dynamic_cast gives null when the parent
// is missing or of another type. The constructor then loads the stored choices and starts the
// virtual stream and SG again if their texts are not empty.
UiCMSManager::UiCMSManager(QObject *parent, CommandHub *commandHub)
    : QThread(parent)
    , hub(commandHub ? commandHub : dynamic_cast<CommandHub *>(parent))
{
    // The folder has to be set before the first settings.value call below, since those reads
    // depend on where the settings are kept.
    settings.setFolderName(QStringLiteral("Zolt_Tevo"));

    // The members hold the opened passwords, which the hub calls need, while the settings hold the
    // protected form. Each path that stores a text has to apply protect again, as
    // handleVirtaulStream and handleSD do.
    vsParam = mapVsPasswords(settings.value(IniKeys::AppInfo::File, IniKeys::AppInfo::VSParam,
                                            IniKeys::AppInfo::Params, QString()).toString(),
                             &StoredPasswordCipher::reveal);
    sgParam = settings.value(IniKeys::AppInfo::File, IniKeys::AppInfo::SGParam, IniKeys::AppInfo::Params,
                             QString()).toString();
    // Kept in step with what the smart-director handler stores, so the camera
    // mode answer reports the stored choice.
    sdParam = mapSdPasswords(settings.value(IniKeys::AppInfo::File, IniKeys::AppInfo::SDParam,
                                            IniKeys::AppInfo::Params, QString()).toString(),
                             &StoredPasswordCipher::reveal);

    // The timer is created and connected but not started here; once running, it calls
    // refetchPresetImage every 100 ms. As a child of this object it is deleted along with it.
    presetTimer = new QTimer(this);
    presetTimer->setInterval(100);
    connect(presetTimer, &QTimer::timeout, this, &UiCMSManager::refetchPresetImage);
    presetFetchBusy = false;

    if (!vsParam.isEmpty()) {
        // Five retries after the first attempt make six attempts at most, 200 ms apart. The first
        // one is also delayed, so it runs from the event loop and not inside this constructor.
        vsRetries = 5;
        qCDebug(lcAgent).nospace() << "Auto Run for Virtual Camera ! ";
        QTimer::singleShot(200, this, &UiCMSManager::onStartVirtaulStream);
    }
    // This start runs inside the constructor, before connectToAgent can have been called, so the
    // reply that handleSG emits has no receiver yet.
    if (!sgParam.isEmpty())
        handleSG(sgParam, true);
}

UiCMSManager::~UiCMSManager()
{
    // The bundle worker calls into this object, and waits for steps it hands
    // to this thread: keep serving them until it is done.
    while (!logWorker.isFinished())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    logWorker.waitForFinished();
}

// Joins both directions: agent commands go to onCmdProcedure, while texts, video frames and images
// go back by signal. qOverload is needed because the slot and sendCmdToAgent both have overloads.
// Call it once per agent, since a second call would add a second set of connections and every
// command would run twice.
void UiCMSManager::connectToAgent(ZirAgent *agent)
{
    connect(agent, &ZirAgent::sendCmdToManager, this,
            qOverload<int, QString>(&UiCMSManager::onCmdProcedure));
    connect(this, qOverload<int, QString>(&UiCMSManager::sendCmdToAgent), agent,
            &ZirAgent::receiveCmdFromManager);
    connect(this, qOverload<ipc_frame>(&UiCMSManager::sendCmdToAgent), agent,
            &ZirAgent::receiveStreamFromManager);
    connect(this, &UiCMSManager::sendImageToAgent, agent, &ZirAgent::receiveImageFromManager);
}

// The single way out for text replies and notices. An empty text is still sent and has its own
// meaning, for example in the camera status event, so a handler that wants silence must not call
// this.
void UiCMSManager::answer(int cmd, const QString &text)
{
    emit sendCmdToAgent(cmd, text);
}

// Writes one stored choice into its group, replacing the earlier text. An empty text clears the
// choice, and the constructor then starts nothing for it.
void UiCMSManager::storeParams(const QString &group, const QString &text)
{
    settings.setValue(IniKeys::AppInfo::File, group, IniKeys::AppInfo::Params, text);
}

// Overload for commands without a parameter; the handlers then see an empty text.
void UiCMSManager::onCmdProcedure(int cmdId)
{
    onCmdProcedure(cmdId, QString());
}

// Picks the handler for a command code. Start and stop codes of one feature often share a handler
// and differ by a flag. A handler decides by itself whether it replies, so a command may end
// without an answer.
void UiCMSManager::onCmdProcedure(int cmdId, QString param)
{
    // The enum key is looked up only while metering is on, which spares the search on ordinary
    // commands. The scope object lives to the end of the method and so spans the whole handler.
    const GuiStallScope scope("command", GuiStallScope::metering()
                                             ? QMetaEnum::fromType<ZirAgent::MainAgentCmd>().valueToKey(cmdId)
                                             : nullptr);
    switch (cmdId) {
    case ZirAgent::CMD_GET_APP_INFO:
    case ZirAgent::CMD_GET_APP_LOG:
    case ZirAgent::CMD_SET_HOTKEY:
    case ZirAgent::CMD_GET_HOTKEY:
    case ZirAgent::CMD_GET_ZIR_MODE:
    case ZirAgent::CMD_GET_VC_INSTALLED:
    case ZirAgent::CMD_SET_ALLOW_USAGEDATA:
    case ZirAgent::CMD_GET_ALLOW_USAGEDATA:
        handleAppState(cmdId, param);
        break;
    case ZirAgent::CMD_NOTE_REMOTE_ACCESS:
        if (hub)
            hub->notifyRemoteAccess();
        break;
    case ZirAgent::CMD_RUN_APP_UPDATE:
        emit appUpdate(param, 2);
        break;
    case ZirAgent::CMD_RUN_KSC_UPDATE:
        emit appUpdate(param, 3);
        break;
    case ZirAgent::CMD_CANCEL_KSC_UPDATE:
        emit cancelUpdate();
        break;
    case ZirAgent::CMD_GET_SPEAKER_SOURCES:
    case ZirAgent::CMD_SET_SPEAKER_SOURCES:
        handleSpeakerSources(cmdId, param);
        break;
    case ZirAgent::CMD_GEN_SETTING_HTML:
    case ZirAgent::CMD_SET_SETTING:
    case ZirAgent::CMD_IMPORT_SETTINGS:
    case ZirAgent::CMD_RUN_FACTORY_DEFAULT:
    case ZirAgent::CMD_SET_USB_COMMAND:
    case ZirAgent::CMD_GET_USB_COMMAND:
    case ZirAgent::CMD_GET_OPTIONSTR_COMMAND:
    case ZirAgent::CMD_SET_NETWORK:
    case ZirAgent::CMD_GET_NETWORK:
        handleSettings(cmdId, param);
        break;
    case ZirAgent::CMD_GET_ALLCAM_INFO:
        // The list of all cameras is the single-camera query with an empty text; a parameter sent
        // with this code is dropped.
        handleCameraList(cmdId, QString());
        break;
    case ZirAgent::CMD_GET_ZIR_INFO:
        handleCameraList(cmdId, param);
        break;
    case ZirAgent::CMD_RUN_ZIR_UPDATE:
    case ZirAgent::CMD_GET_ZIR_UPDATE_PROPORTION:
        handleCameraUpdate(cmdId, param);
        break;
    case ZirAgent::CMD_GET_ZIR_PTZ_RANGE:
    case ZirAgent::CMD_GET_ZIR_PTZ_VALUE:
    case ZirAgent::CMD_SET_ZIR_PTZ_VALUE:
    case ZirAgent::CMD_SET_ZIR_PTZ_RATIO:
    case ZirAgent::CMD_RUN_ZIR_PAN_ACTION:
    case ZirAgent::CMD_RUN_ZIR_TILT_ACTION:
    case ZirAgent::CMD_RUN_ZIR_LEFTDIAGONAL_ACTION:
    case ZirAgent::CMD_RUN_ZIR_RIGHTDIAGONAL_ACTION:
    case ZirAgent::CMD_RUN_ZIR_ZOOM_ACTION:
    case ZirAgent::CMD_SET_PRESET:
    case ZirAgent::CMD_GO_PRESET:
    case ZirAgent::CMD_CLEAR_PRESET:
        handlePtz(cmdId, param);
        break;
    case ZirAgent::CMD_RUN_VIDEO_START:
    case ZirAgent::CMD_RUN_VIDEO_STOP:
    case ZirAgent::CMD_SET_VIDEO_FPS:
    case ZirAgent::CMD_GET_PEOPLE_COUNT:
        handleVideo(cmdId, param);
        break;
    case ZirAgent::CMD_GET_SPEAKER_VAL:
    case ZirAgent::CMD_SET_SPEAKER_VAL:
    case ZirAgent::CMD_GET_SPEAKER_MUTE:
    case ZirAgent::CMD_SET_SPEAKER_MUTE:
    case ZirAgent::CMD_GET_MIC_MUTE:
    case ZirAgent::CMD_SET_MIC_MUTE:
    case ZirAgent::CMD_REC_AUDIO_START:
    case ZirAgent::CMD_REC_AUDIO_STOP:
    case ZirAgent::CMD_PLAY_AUDIO_START:
        handleAudio(cmdId, param);
        break;
    case ZirAgent::CMD_PLAY_AUDIO_STOP:
        if (hub)
            hub->playAudio(false);
        break;
    case ZirAgent::CMD_GET_DIAGNOSTIC_IMAGE:
    case ZirAgent::CMD_GET_DIAGNOSTIC_COUNT:
    case ZirAgent::CMD_GET_SPEAKER_DUMP:
    case ZirAgent::CMD_GET_PRESET_IMAGE:
        handleDiagnostics(cmdId, param);
        break;
    case ZirAgent::CMD_START_VC:
        handleVirtaulStream(param, true);
        break;
    case ZirAgent::CMD_STOP_VC:
        handleVirtaulStream(param, false);
        break;
    case ZirAgent::CMD_STOP_VC_VIDEO:
        if (hub)
            hub->setVirtualStreamVideo(false);
        break;
    case ZirAgent::CMD_STOP_SDM1:
        if (hub)
            hub->setSDM1Enable(false);
        break;
    case ZirAgent::CMD_START_VC_VIDEO:
    case ZirAgent::CMD_START_KSC:
    case ZirAgent::CMD_STOP_KSC:
    case ZirAgent::CMD_START_KSC_VIDEO:
    case ZirAgent::CMD_STOP_KSC_VIDEO:
    case ZirAgent::CMD_START_SG_VIDEO:
    case ZirAgent::CMD_STOP_SG_VIDEO:
    case ZirAgent::CMD_START_SDM1:
    case ZirAgent::CMD_START_SDM2:
    case ZirAgent::CMD_STOP_SDM2:
    case ZirAgent::CMD_SET_SDM2_MODE:
    case ZirAgent::CMD_GET_MIC_LEVEL:
    case ZirAgent::CMD_SET_MIC_LEVEL:
    case ZirAgent::CMD_GET_WHITEBALANCE_RGAIN:
    case ZirAgent::CMD_GET_WHITEBALANCE_BGAIN:
    case ZirAgent::CMD_SET_WHITEBALANCE_RGAIN_BGAIN:
    case ZirAgent::CMD_GET_KESPA_ISUE1:
        handleStreamModes(cmdId, param);
        break;
    case ZirAgent::CMD_START_SG:
        handleSG(param, true);
        break;
    case ZirAgent::CMD_STOP_SG:
        handleSG(param, false);
        break;
    case ZirAgent::CMD_START_SD:
        handleSD(param, true);
        break;
    case ZirAgent::CMD_STOP_SD:
        handleSD(param, false);
        break;
    case ZirAgent::CMD_PAIR_BTDEVICE:
    case ZirAgent::CMD_GET_PAIRED_BTDEVICE:
    case ZirAgent::CMD_UNPAIR_BTDEVICE:
    case ZirAgent::CMD_GET_BT_SUPPORT:
    case ZirAgent::CMD_GET_BT_LINK_STATE:
    case ZirAgent::CMD_SET_BT_LINK_STATE:
        handleBluetooth(cmdId, param);
        break;
    case ZirAgent::CMD_SET_EXIT_DISABLE:
        // "0" lowers the guard again: the upload that raised it started nothing.
        if (hub)
            hub->setRemoteISPRunning(param != QLatin1String("0"));
        break;
    case ZirAgent::CMD_EXIT_APP:
        QCoreApplication::quit();
        break;
    default:
        // These codes are routed by enum value, so their order in MainAgentCmd matters. The
        // keystone range is tested first because both ranges end at CMD_SET_WEB_LANGUAGE; the
        // second test gets what remains from CMD_SET_ZIR_NAME upwards. A new code placed between
        // these values lands in one of the two handlers.
        if (cmdId == ZirAgent::CMD_GET_CALIBRATION_RESULT ||
            (cmdId >= ZirAgent::CMD_GET_KESPA_TRACKING_TARGETS && cmdId <= ZirAgent::CMD_SET_WEB_LANGUAGE))
            handleCalibrationAndKeystone(cmdId, param);
        else if (cmdId >= ZirAgent::CMD_SET_ZIR_NAME && cmdId <= ZirAgent::CMD_SET_WEB_LANGUAGE)
            handleLinkAndCalibration(cmdId, param);
        // Any other code has no case: no action, no answer.
        break;
    }
}

// ------------------------------------------------------------ notifications

void UiCMSManager::onUpdateAppPercentage(int percentage)
{
    // At 40 percent the text is "DOWNLOADING,40"; the comma marks it as progress, in the same form
    // that onUpdateMsg tests for.
    answer(ZirAgent::CMD_REPT_APP_UPDATE, QStringLiteral("DOWNLOADING,%1").arg(percentage));
}

void UiCMSManager::onUpdateKSCPercentage(int percentage)
{
    answer(ZirAgent::CMD_REPT_KSC_UPDATE, QStringLiteral("UPDATING,%1").arg(percentage));
}

void UiCMSManager::onUpdateMsg(QString msg)
{
    // Progress messages are "PHASE,percent"; a bare word is the final result.
    if (!msg.contains(QLatin1Char(','))) {
        emit remoteISP(0);
        // This must run before remoteZirUpdate is cleared, because onUpdateFWing reads the flag to
        // hold back the camera status event for a remotely started update. The agent thus gets
        // READY first and the final word after it.
        onUpdateFWing(false);
        remoteZirUpdate = false;
    }
    qCDebug(lcAgent).noquote() << "onUpdateMsg" << msg;
    answer(ZirAgent::CMD_REPT_ZIR_UPDATE, msg);
}

// Acts on a change of state only, so repeated calls with the same value send nothing. Entering the
// update blocks HID access in the hub and reports BUSY; leaving it unblocks and reports READY. The
// camera status event follows in both directions unless the update was started remotely.
void UiCMSManager::onUpdateFWing(bool isping)
{
    if (isping == fwUpdating)
        return;
    fwUpdating = isping;
    if (hub)
        hub->setHidBlocked(isping);
    qCDebug(lcAgent) << "onUpdateFWing" << (isping ? "true" : "false");
    answer(ZirAgent::CMD_NOTE_APP_STAT, isping ? QStringLiteral("BUSY") : QStringLiteral("READY"));
    if (!remoteZirUpdate)
        answer(ZirAgent::CMD_NOTE_ZIR_STAT_EVENT, QString());
}

// Only records the state. onDeviceChange reads it, so that a camera vanishing and returning during
// its reboot is not reported as a device change.
void UiCMSManager::onIspReboot(bool booting)
{
    ispRebooting = booting;
}

void UiCMSManager::onDeviceChange()
{
    if (!ispRebooting && !fwUpdating)
        answer(ZirAgent::CMD_NOTE_ZIR_STAT_EVENT, QString());
}

// Unlike onDeviceChange this is held back by a running update only, not by a reboot.
void UiCMSManager::onNotifyVideoChangeEvent()
{
    if (!fwUpdating)
        answer(ZirAgent::CMD_NOTE_ZIR_STAT_EVENT, QString());
}

// Reports the end of video under the code of the stop command. handleVideo sends no reply of its
// own for that command, so this notice is the one the agent sees.
void UiCMSManager::onVideoStop()
{
    answer(ZirAgent::CMD_RUN_VIDEO_STOP, QString());
}

// Wraps a raw frame with its size, channel and camera serial and emits it. The buffer stays the
// caller's: data.data is only a pointer to it. A receiver on a queued connection would read that
// pointer after this call has returned, when the caller may have reused the memory. A null frame
// is dropped.
void UiCMSManager::onSendVideoFrame(unsigned char *frame, int size, int width, int height, int chid,
                                    QString zirSN)
{
    if (!frame)
        return;
    // The bridge copies the bytes inside the emission, under this lock.
    QMutexLocker locker(&frameMutex);
    ipc_frame data;
    data.tag = ipc_frame::kTag;
    data.size = size;
    data.chid = chid;
    data.width = width;
    data.height = height;
    data.zirSN = zirSN;
    data.data = frame;
    emit sendCmdToAgent(data);
}

// ------------------------------------------------ stored virtual stream start

void UiCMSManager::onStartSD()
{
    // sdParam is passed by reference and is overwritten at the end of handleSD; that works because
    // handleSD takes its own copy of the text first.
    handleSD(sdParam, true);
}

void UiCMSManager::onStartVirtaulStream()
{
    // A network that comes up late must not lose the stored choice: the
    // automatic start leaves the stored text alone.
    startingStoredStream = true;
    // The flag has to surround exactly this call. A failed start leaves toStore empty, and storing
    // that would erase the choice that the next attempt needs.
    const bool started = handleVirtaulStream(vsParam, true);
    startingStoredStream = false;
    if (started) {
        vsRetries = 0;
        qCDebug(lcAgent) << "handleVirtaulStream OK";
    } else if (vsRetries > 0) {
        // With vsRetries at 5, failures count it down to 0 and each schedules another attempt; the
        // sixth failure finds 0 and ends the series. Called later with the counter at 0, this slot
        // makes a single attempt.
        --vsRetries;
        QTimer::singleShot(200, this, &UiCMSManager::onStartVirtaulStream);
        qCDebug(lcAgent) << "handleVirtaulStream fail" << vsRetries;
    } else {
        vsRetries = 0;
    }
}

// Without a password the user name is left out as well, so the address carries either both
// credentials or none.
QString UiCMSManager::rtspAddress(const QString &address, const QString &user, const QString &password)
{
    if (password.isEmpty())
        return RtspAddress::compose(address, QString(), QString());
    return RtspAddress::composeWithCredentials(address, user, password);
}

// Starts or stops the virtual camera from a text of up to two sources, each
// "model,address,user,password". The return value and the reply depend on the first source alone.
// A start from the page that fails stores an empty text and so clears the earlier choice, while
// the automatic start stores nothing. Stopping sends no reply.
bool UiCMSManager::handleVirtaulStream(const QString &text, bool start)
{
    if (!hub)
        return false;
    const QStringList fields = CommandText::split(text);
    // The five members describe the current streams, so they are emptied before either direction
    // fills them again.
    streamUrl.clear();
    firstAddress.clear();
    firstModel.clear();
    secondAddress.clear();
    secondModel.clear();
    QString user;
    QString password;
    QString toStore;
    bool result = true;

    // An address that is no plain host would put the rest of the field into
    // the address's path or credentials: such a source is not started.
    constexpr int kNotAHost = -1;
    // Reads the member streamUrl and not an argument, so the address has to be composed right
    // before each call. A refused host returns -1, which matches neither 0 nor the unauthorized
    // code and is therefore answered with INVALID_IP.
    auto startSource = [this](const QString &model, const QString &address) {
        if (!RtspAddress::isPlainHost(address))
            return kNotAHost;
        return ModelTraits::streamsAsSpeakerphone(model) ? hub->startVirtaulStream_K27(streamUrl, true)
                                                         : hub->startVirtaulStream(streamUrl, true);
    };

    if (start) {
        firstModel = CommandText::field(fields, 0);
        firstAddress = CommandText::field(fields, 1);
        user = CommandText::field(fields, 2);
        password = CommandText::field(fields, 3);
        streamUrl = rtspAddress(firstAddress, user, password);
        const int r = startSource(firstModel, firstAddress);

        // Five fields name a second model without an address, and nothing is started for it. A
        // field that is present but empty does replace the first source's value; only an absent
        // one keeps it.
        if (fields.size() >= 5) {
            secondModel = fields.at(4);
            if (fields.size() > 5)
                secondAddress = fields.at(5);
            // A missing user or password of the second source keeps the first's.
            if (fields.size() > 6)
                user = fields.at(6);
            if (fields.size() > 7)
                password = fields.at(7);
            if (!secondAddress.isEmpty()) {
                // The second source overwrites streamUrl, so after a start with two sources the
                // member holds the second address. Its result is not used.
                streamUrl = rtspAddress(secondAddress, user, password);
                startSource(secondModel, secondAddress);
            }
        }

        // 0 is success, the 401 code means a wrong user or password, and any other value counts as
        // an unusable address.
        if (r == kRtspUnauthorized) {
            answer(ZirAgent::CMD_START_VC, QStringLiteral("WRONG_ACCOUNT"));
            result = false;
        } else if (r != 0) {
            answer(ZirAgent::CMD_START_VC, QStringLiteral("INVALID_IP"));
            result = false;
        } else {
            toStore = text;
            answer(ZirAgent::CMD_START_VC, QStringLiteral("OK"));
        }
    } else {
        // When stopping, the text goes to the hub as it came, without an address being composed,
        // and the speakerphone call is not used.
        streamUrl = text;
        hub->startVirtaulStream(streamUrl, false);
        const QStringList parts = CommandText::split(vsParam);
        if (parts.size() >= 5 && !parts.at(4).isEmpty()) {
            const bool firstIsPhone = ModelTraits::streamsAsSpeakerphone(parts.at(0));
            const bool secondIsPhone = ModelTraits::streamsAsSpeakerphone(parts.at(4));
            // When two sources are stored and one is stopped, the other stays. With a camera at 0
            // and a speakerphone at 4, stopping the speakerphone gives keep = 0 and stopping the
            // camera gives keep = 4. If neither is a speakerphone they cannot be told apart; keep
            // stays -1 and the stored text is cleared.
            int keep = -1; // index of the first part of the entry that stays
            if (ModelTraits::streamsAsSpeakerphone(text))
                keep = secondIsPhone ? 0 : (firstIsPhone ? 4 : -1);
            else
                keep = secondIsPhone ? 4 : (firstIsPhone ? 0 : -1);
            if (keep >= 0) {
                const QString model = CommandText::field(parts, keep);
                const QString address = CommandText::field(parts, keep + 1);
                // The kept source moves to the front and the second is blanked, giving
                // "A,host,joe,pw,,,admin,". Field 4 is then empty, so a later stop no longer takes
                // the text for one with two sources.
                toStore = QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8")
                              .arg(model, address, CommandText::field(parts, keep + 2),
                                   CommandText::field(parts, keep + 3), QString(), QString(),
                                   QStringLiteral("admin"), QString());
                firstModel = model;
                firstAddress = address;
            }
        }
    }
    // toStore is empty after a failed start or a stop that keeps nothing, and writing it then
    // clears the stored choice.
    if (!startingStoredStream)
        storeParams(IniKeys::AppInfo::VSParam, mapVsPasswords(toStore, &StoredPasswordCipher::protect));
    return result;
}

// Starts or stops SG for the address in the first field. The hub answers a start with a text, and
// an empty one becomes FAIL. The text is stored even after a failed start, unlike the virtual
// stream's, so the next launch tries it again. Stopping clears it and sends no reply.
void UiCMSManager::handleSG(const QString &text, bool start)
{
    if (!hub)
        return;
    const QStringList fields = CommandText::split(text);
    firstModel.clear();
    firstAddress = CommandText::field(fields, 0);
    const QString s = hub->startSG(firstAddress, start);
    QString toStore;
    if (start) {
        answer(ZirAgent::CMD_START_SG, s.isEmpty() ? QStringLiteral("FAIL") : s);
        toStore = text;
    }
    storeParams(IniKeys::AppInfo::SGParam, toStore);
    // Must come last: the constructor passes sgParam itself as text, so an earlier assignment
    // would change the input while it is in use.
    sgParam = toStore;
}

// -------------------------------------------- handlers of the hub back end
// Each group below is filled in by the handlers of its commands; until then a
// command of the group is taken and not answered, as without a hub.

void UiCMSManager::handleSpeakerSources(int cmd, const QString &param)
{
    if (!hub)
        return;
    if (cmd == ZirAgent::CMD_GET_SPEAKER_SOURCES) {
        answer(cmd, hub->getSpeakerSources());
        return;
    }
    // The switch comes first and the source second, as in "1,name"; the other setters put the
    // device first.
    const QStringList f = CommandText::split(param);
    const bool enable = CommandText::toNumber(CommandText::field(f, 0)) != 0;
    answer(cmd, hub->setSpeakerSource(CommandText::field(f, 1), enable) ? QStringLiteral("SUCCESS")
                                                                         : QStringLiteral("FAIL"));
}


void UiCMSManager::handleVideo(int cmd, const QString &param)
{
    if (!hub)
        return;
    using CommandText::field;
    using CommandText::toNumber;
    const QStringList f = CommandText::split(param);
    switch (cmd) {
    case ZirAgent::CMD_RUN_VIDEO_START: {
        // The number of fields decides the format. "cam,30,1280,720" is id, rate and size.
        // "cam,2,30,1280,720" has the kind before the rate, so the rate first read from field 1 is
        // replaced by 30. With two or three fields the size stays 0 by 0 and the kind 0.
        int kind = 0, fps = toNumber(field(f, 1)), width = 0, height = 0;
        if (f.size() == 5) {
            kind = toNumber(field(f, 1));
            fps = toNumber(field(f, 2));
            width = toNumber(field(f, 3));
            height = toNumber(field(f, 4));
        } else if (f.size() == 4) {
            width = toNumber(field(f, 2));
            height = toNumber(field(f, 3));
        }
        const bool ok = hub->runVideo(field(f, 0), fps, true, width, height, kind);
        answer(cmd, ok ? QStringLiteral("OK") : QStringLiteral("FAIL"));
        break;
    }
    case ZirAgent::CMD_RUN_VIDEO_STOP: {
        // Fewer than two fields stop with an empty id and kind 0, so an id sent alone is not
        // passed on.
        const bool both = f.size() >= 2;
        hub->runVideo(both ? field(f, 0) : QString(), 0, false, 0, 0, both ? toNumber(field(f, 1)) : 0);
        break;
    }
    case ZirAgent::CMD_SET_VIDEO_FPS:
        // A short text would set a rate of 0.
        if (f.size() >= 2)
            hub->setVideoFps(field(f, 0), toNumber(field(f, 1)));
        break;
    case ZirAgent::CMD_GET_PEOPLE_COUNT: {
        // Without an id there is no camera to ask, and the command ends without a reply.
        if (field(f, 0).isEmpty())
            break;
        // Left as they are by the hub when it has no such camera.
        int count = -1, interval = -1;
        hub->getPeopleCount(field(f, 0), count, interval);
        answer(cmd, QStringLiteral("%1,%2,%3").arg(field(f, 0)).arg(count).arg(interval));
        break;
    }
    default:
        break;
    }
}

// Volume, mute and recording commands. The getters pass the whole parameter as the device. The
// setters need a device and a value, change nothing on a shorter text and send no reply.
void UiCMSManager::handleAudio(int cmd, const QString &param)
{
    if (!hub)
        return;
    using CommandText::field;
    using CommandText::toNumber;
    const QStringList f = CommandText::split(param);
    switch (cmd) {
    case ZirAgent::CMD_GET_SPEAKER_VAL:
        answer(cmd, hub->getSpeakerValue(param));
        break;
    case ZirAgent::CMD_SET_SPEAKER_VAL:
        if (f.size() >= 2)
            hub->setSpeakerValue(field(f, 0), toNumber(field(f, 1)));
        break;
    case ZirAgent::CMD_GET_SPEAKER_MUTE:
        answer(cmd, hub->getSpeakerMute(param));
        break;
    case ZirAgent::CMD_SET_SPEAKER_MUTE:
        if (f.size() >= 2)
            hub->setSpeakerMute(field(f, 0), toNumber(field(f, 1)));
        break;
    case ZirAgent::CMD_GET_MIC_MUTE:
        answer(cmd, hub->getMicMuteState(param));
        break;
    case ZirAgent::CMD_SET_MIC_MUTE:
        if (f.size() >= 2)
            hub->setMicMuteState(field(f, 0), toNumber(field(f, 1)));
        break;
    case ZirAgent::CMD_REC_AUDIO_START: {
        if (field(f, 0).isEmpty())
            break;
        const int result = hub->recordAudio(field(f, 0), true);
        QString text = QStringLiteral("FAIL");
        // The hub's codes become words: 0 is OK, 1 and 3 are BUSY, -1 is NODEVICE, and any other
        // value, 2 for instance, stays FAIL.
        if (result == 0)
            text = QStringLiteral("OK");
        else if (result == 1 || result == 3)
            text = QStringLiteral("BUSY");
        else if (result == -1)
            text = QStringLiteral("NODEVICE");
        answer(cmd, text);
        break;
    }
    case ZirAgent::CMD_REC_AUDIO_STOP:
        hub->recordAudio(QString(), false);
        break;
    case ZirAgent::CMD_PLAY_AUDIO_START: {
        const int result = hub->playAudio(true);
        // Here 1 means success, while recordAudio reports success with 0; the two mappings are not
        // interchangeable.
        answer(cmd, result == 1    ? QStringLiteral("OK")
                    : result == -1 ? QStringLiteral("NOFILE")
                                   : QStringLiteral("FAIL"));
        break;
    }
    default:
        break;
    }
}

void UiCMSManager::handleStreamModes(int cmd, const QString &param)
{
    if (!hub)
        return;
    using CommandText::field;
    using CommandText::toNumber;
    const QString ok = QStringLiteral("OK");
    const QString fail = QStringLiteral("FAIL");
    const QStringList f = CommandText::split(param);
    switch (cmd) {
    case ZirAgent::CMD_START_VC_VIDEO:
        hub->setVirtualStreamVideo(true);
        answer(cmd, ok);
        break;
    case ZirAgent::CMD_START_KSC:
    case ZirAgent::CMD_STOP_KSC: {
        // firstAddress and firstModel are shared with the virtual stream and SG, so starting or
        // stopping KSC replaces what those left there.
        firstModel.clear();
        firstAddress = field(f, 0);
        const bool start = cmd == ZirAgent::CMD_START_KSC;
        const QString text = hub->startKSC(firstAddress, start);
        // Only the start is answered, with the hub's text or with FAIL when that text is empty.
        if (start)
            answer(cmd, text.isEmpty() ? fail : text);
        break;
    }
    // Both directions answer under the start's code.
    case ZirAgent::CMD_START_KSC_VIDEO:
        answer(ZirAgent::CMD_START_KSC_VIDEO, hub->startKSCVideo(param, true) ? ok : fail);
        break;
    case ZirAgent::CMD_STOP_KSC_VIDEO:
        answer(ZirAgent::CMD_START_KSC_VIDEO, hub->startKSCVideo(QString(), false) ? ok : fail);
        break;
    case ZirAgent::CMD_START_SG_VIDEO:
        answer(ZirAgent::CMD_START_SG_VIDEO, hub->setSGVideoStream(true) ? ok : fail);
        break;
    case ZirAgent::CMD_STOP_SG_VIDEO:
        answer(ZirAgent::CMD_START_SG_VIDEO, hub->setSGVideoStream(false) ? ok : fail);
        break;
    case ZirAgent::CMD_START_SDM1:
        // The hub returns 0 for success in both SDM calls; any other value is answered with
        // NOT_SUPPORT.
        answer(cmd, hub->setSDM1Enable(true) == 0 ? ok : QStringLiteral("NOT_SUPPORT"));
        break;
    case ZirAgent::CMD_START_SDM2:
        answer(cmd, hub->setSDM2Enable(true, toNumber(param)) == 0 ? ok : QStringLiteral("NOT_SUPPORT"));
        break;
    case ZirAgent::CMD_STOP_SDM2:
        hub->setSDM2Enable(false, toNumber(param));
        break;
    case ZirAgent::CMD_SET_SDM2_MODE:
        hub->setSDM2Mode(toNumber(param));
        answer(cmd, ok);
        break;
    case ZirAgent::CMD_GET_MIC_LEVEL:
        answer(cmd, hub->getMicLevel(param));
        break;
    case ZirAgent::CMD_SET_MIC_LEVEL:
        // The senders send both fields; a shorter text changes nothing.
        if (f.size() >= 2)
            hub->setMicLevel(field(f, 0), toNumber(field(f, 1)));
        break;
    case ZirAgent::CMD_GET_WHITEBALANCE_RGAIN:
        answer(cmd, hub->getWhiteBalanceRGain(param));
        break;
    case ZirAgent::CMD_GET_WHITEBALANCE_BGAIN:
        answer(cmd, hub->getWhiteBalanceBGain(param));
        break;
    case ZirAgent::CMD_SET_WHITEBALANCE_RGAIN_BGAIN:
        // The mask keeps the low 16 bits of each gain, so 65536 becomes 0 and -1 becomes 65535.
        // Fewer than three fields change nothing.
        if (f.size() >= 3)
            hub->setWhiteBalanceGains(field(f, 0), toNumber(field(f, 1)) & 0xFFFF, toNumber(field(f, 2)) & 0xFFFF);
        break;
    case ZirAgent::CMD_GET_KESPA_ISUE1:
        answer(cmd, hub->getKespaIsue1(param));
        break;
    default:
        break;
    }
}

QString UiCMSManager::shownSmartDirector() const
{
    // sdParam holds opened passwords, so they are masked on the way out. The member itself is not
    // changed, which lets restoreHiddenSdPasswords find the real password when the page sends the
    // text back.
    return mapSdPasswords(sdParam, &SecretMask::mask);
}

// Starts the smart director from "layout,source,source..." or stops it. Stopping passes an empty
// layout and no sources, whatever text came in, and sends no reply. A failed start is answered
// with INVALID_IP, yet its text is stored all the same.
void UiCMSManager::handleSD(const QString &given, bool start)
{
    // The hidden passwords are filled in from sdParam first, because the log line, the hub call
    // and the stored text below all work from this result.
    const QString text = start ? restoreHiddenSdPasswords(given, sdParam) : given;
    const QStringList f = CommandText::split(text);
    qCDebug(lcAgent).noquote() << "SD" << sdTextWithoutPasswords(text);
    if (!hub)
        return;
    const QString layout = start ? CommandText::field(f, 0) : QString();
    const QStringList sources = start ? f.mid(1) : QStringList();
    const int r = hub->startSmartDirector(layout, sources, start);
    QString toStore;
    if (start) {
        answer(ZirAgent::CMD_START_SD, r == 0 ? QStringLiteral("OK") : QStringLiteral("INVALID_IP"));
        toStore = text;
    }
    // The settings get the protected form and the member the opened one, matching what the
    // constructor loads, so onStartSD can hand sdParam to the hub without opening it again.
    storeParams(IniKeys::AppInfo::SDParam, mapSdPasswords(toStore, &StoredPasswordCipher::protect));
    sdParam = toStore;
}

// Pairing and link-state changes are passed to the hub without a reply. The paired-device query is
// answered even without a hub, with an empty text, while the other two queries then stay silent.
void UiCMSManager::handleBluetooth(int cmd, const QString &param)
{
    switch (cmd) {
    case ZirAgent::CMD_PAIR_BTDEVICE:
        if (hub)
            hub->pairBtDevice(param, true);
        break;
    case ZirAgent::CMD_UNPAIR_BTDEVICE:
        if (hub)
            hub->pairBtDevice(param, false);
        break;
    case ZirAgent::CMD_GET_PAIRED_BTDEVICE:
        answer(cmd, hub ? hub->getPairedBtDevice(param) : QString());
        break;
    // Without a hub there is nothing to ask and no answer.
    case ZirAgent::CMD_GET_BT_SUPPORT:
        if (hub)
            answer(cmd, hub->getBluetoothSupport(param));
        break;
    case ZirAgent::CMD_GET_BT_LINK_STATE:
        if (hub)
            answer(cmd, hub->getBluetoothStatus(param));
        break;
    case ZirAgent::CMD_SET_BT_LINK_STATE: {
        // The page always sends both fields; a missing state is no state.
        const QStringList f = CommandText::split(param);
        if (hub && f.size() >= 2)
            hub->setBtLinkState(f.at(0), CommandText::toNumber(f.at(1)));
        break;
    }
    default:
        break;
    }
}

// Camera names, microphone links and talker settings, served by the database and the link engine.
// The engine may be null: resetting and calibrating still answer SUCCESS, the talker threshold
// answers FAIL, and the microphone status sends nothing when the engine would have to supply it.
void UiCMSManager::handleLinkAndCalibration(int cmd, const QString &param)
{
    DBTool *store = DBTool::instance();
    const QString success = QStringLiteral("SUCCESS");
    switch (cmd) {
    case ZirAgent::CMD_SET_ZIR_NAME:
    {
        // The id and the name arrive joined: the id is the listed camera's
        // that begins the text (the longest), else the first 13 characters.
        int idLength = 0;
        // With "AB12" and "AB123" listed, "AB123Hall" gives the id "AB123" and the name "Hall".
        // Taking the first match instead of the longest could give "AB12" and "3Hall".
        for (const AgentCameraInfo &camera : ZirAgent::instance()->cameraList()) {
            if (camera.UvcId.size() > idLength && param.startsWith(camera.UvcId))
                idLength = camera.UvcId.size();
        }
        if (idLength == 0)
            idLength = 13;
        store->DBInsertCameraName(param.left(idLength), param.mid(idLength));
    }
        break;
    case ZirAgent::CMD_SET_ADD_PTZLINK: {
        const QJsonDocument document = QJsonDocument::fromJson(param.toUtf8());
        if (!document.isObject())
            break;
        const QJsonObject o = document.object();
        // Going through QVariant lets the page send a value as a JSON number or as a string: 5 and
        // "5" read alike. A missing key gives an empty text here and 0 in the number reader below.
        const auto text = [&o](const char *key) { return o.value(QLatin1String(key)).toVariant().toString(); };
        const auto number = [&o](const QString &key) { return o.value(key).toVariant().toInt(); };
        QList<int> presets;
        // The keys count from 1, but the list starts at 0, so channel 1's preset is presets[0]. A
        // missing channel is entered as 0, which keeps the later ones in place.
        for (int n = 1; n <= Link::kChannels; ++n)
            presets << number(QStringLiteral("PresetBindingChannel%1").arg(n));
        // The page shows a stored password as its mask; the mask coming back
        // means the password stays as it was.
        QString password = text("CameraPassword");
        if (password == kShownLinkPassword) {
            // The mask is cleared before the search, so it can never be stored as a password; if
            // no link with this ID exists, the password ends up empty.
            password.clear();
            for (const Link &l : store->DBGetLinks(text("CameraID")))
                if (l.ID == text("ID"))
                    password = l.CameraPassword;
        }
        // The arguments are positional and many neighbours are strings, so the compiler would not
        // notice two that were exchanged.
        store->DBInsertLink(text("ID"), text("CameraID"), text("LinkName"), text("MicrophoneModel"), text("LinkType"),
                            text("CameraIP"), text("CameraAccount"), password, text("MicrophoneIP"),
                            number(QStringLiteral("PresetTriggerTime")), number(QStringLiteral("ReturnToPreset0Time")),
                            presets, number(QStringLiteral("LinkEnable")));
        break;
    }
    case ZirAgent::CMD_SET_UPDATE_PTZLINK: {
        // ID, camera, field, value; the value is the rest.
        const QStringList f = param.split(QLatin1Char(','));
        if (f.size() < 4)
            break;
        // "7,cam,LinkName,Hall, left" gives the value "Hall, left": everything after the third
        // comma is joined again, so a value may contain commas.
        const QString value = f.mid(3).join(QLatin1Char(','));
        // The shown mask coming back keeps the stored password.
        if (f.at(2).compare(QLatin1String("CameraPassword"), Qt::CaseInsensitive) == 0 && value == kShownLinkPassword)
            break;
        store->DBUpdateLinkOneField(f.at(0), f.at(1), f.at(2), value);
        break;
    }
    case ZirAgent::CMD_GET_PTZLINK: {
        // The reply is one object keyed by link ID; if two links had the same ID, the later one
        // would replace the earlier. The keys match those that CMD_SET_ADD_PTZLINK reads, with the
        // connection state added. No links give an empty object.
        QJsonObject all;
        for (const Link &l : store->DBGetLinks(param)) {
            QJsonObject o;
            o.insert(QStringLiteral("ID"), l.ID);
            o.insert(QStringLiteral("CameraID"), l.CameraID);
            o.insert(QStringLiteral("LinkName"), l.LinkName);
            o.insert(QStringLiteral("MicrophoneModel"), l.MicrophoneModel);
            o.insert(QStringLiteral("CameraIP"), l.CameraIP);
            o.insert(QStringLiteral("CameraAccount"), l.CameraAccount);
            o.insert(QStringLiteral("CameraPassword"), l.CameraPassword);
            o.insert(QStringLiteral("MicrophoneIP"), l.MicrophoneIP);
            o.insert(QStringLiteral("LinkType"), l.LinkType);
            o.insert(QStringLiteral("PresetTriggerTime"), l.PresetTriggerTime);
            o.insert(QStringLiteral("ReturnToPreset0Time"), l.ReturnToPreset0Time);
            for (int n = 0; n < Link::kChannels; ++n)
                o.insert(QStringLiteral("PresetBindingChannel%1").arg(n + 1), l.Presets[n]);
            o.insert(QStringLiteral("LinkEnable"), l.LinkEnable);
            o.insert(QStringLiteral("MicrophoneConnected"),
                     linkEngine && linkEngine->getMicrophoneConnectState(l.MicrophoneIP, l.MicrophoneModel));
            all.insert(l.ID, o);
        }
        answer(cmd, QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact)));
        break;
    }
    case ZirAgent::CMD_RELOAD_PTZLINK:
        // SUCCESS only confirms that the signal was emitted; no result of the reload is read here.
        emit ReloadPTZLink(param);
        answer(cmd, success);
        break;
    case ZirAgent::CMD_RESET_PTZLINK:
        if (linkEngine)
            linkEngine->resetLinks(param);
        answer(cmd, success);
        break;
    case ZirAgent::CMD_GET_MICROPHONE_STATUS: {
        // The fields are the camera, the link's index, the microphone's address, a flag and the
        // microphone's model. Flag "1" means the camera holds the link. Either branch builds the
        // connection state followed by one value per channel, separated by spaces; fewer than five
        // fields get no reply.
        const QStringList f = param.split(QLatin1Char(','));
        if (f.size() < 5)
            break;
        QStringList values;
        if (f.at(3) == QLatin1String("1")) {
            // The camera keeps this link itself and reports it in its options.
            if (!hub)
                break;
            // The page counts links from 0 and the camera's option names from 1, so index 0 asks
            // for "edge_set1_connect_st".
            const int n = CommandText::toNumber(f.at(1)) + 1;
            const bool connected =
                hub->getMicrophoneStatus(f.at(0), QStringLiteral("edge_set%1_connect_st").arg(n)) != 0;
            const int d = hub->getMicrophoneStatus(f.at(0), QStringLiteral("edge_set%1_vocie_direction").arg(n));
            values << QString::number(connected ? 1 : 0);
            // The camera reports one direction number, counted from 1. With d = 3 only i = 2 gets
            // a 1, and with d = 0 no channel does.
            for (int i = 0; i < Link::kChannels; ++i)
                values << QString::number(d - 1 == i ? 1 : 0);
        } else {
            if (!linkEngine)
                break;
            // In this branch the channel values are the engine's start times and not 0 or 1, so a
            // reader should test for non-zero.
            values << QString::number(linkEngine->getMicrophoneConnectState(f.at(2), f.at(4)) ? 1 : 0);
            for (qint64 v : linkEngine->getMicrophoneVoiceDirection(f.at(2), f.at(4)))
                values << QString::number(v);
        }
        answer(cmd, values.join(QLatin1Char(' ')));
        break;
    }
    case ZirAgent::CMD_GET_MICROPHONE_CHANNELINFO: {
        const QStringList f = param.split(QLatin1Char(','));
        // A link held by the camera has no channel details in the engine. That case, a short text
        // and a missing engine all get an empty reply, so the sender is not left waiting.
        if (f.size() < 4 || f.at(3) == QLatin1String("1") || !linkEngine) {
            answer(cmd, QString());
            break;
        }
        answer(cmd, linkEngine->getMicrophoneChannelInfo(f.at(2)).join(QLatin1Char(' ')));
        break;
    }
    case ZirAgent::CMD_GET_MICROPHONE_VOICEPOSITION: {
        int x = 0, y = 0, z = 0;
        if (linkEngine)
            linkEngine->getLastTalkerPosition(&x, &y, &z);
        // The reply starts with a space, so splitting it at spaces gives an empty first part
        // before x. Without an engine it is " 0 0 0".
        answer(cmd, QStringLiteral(" %1 %2 %3").arg(x).arg(y).arg(z));
        break;
    }
    case ZirAgent::CMD_SET_CAMERACALIBRATING:
        if (linkEngine)
            linkEngine->setCameraCalibrating(param);
        answer(cmd, success);
        break;
    case ZirAgent::CMD_SET_DIFFTALKERTHRESHOLD: {
        const QStringList f = param.split(QLatin1Char(','));
        // Exactly four integers and a serial number are needed. The loop stops at the first bad
        // number because toInt clears ok, so "5,6,7,x,SN" fails before the engine is touched.
        bool ok = f.size() == 5;
        int numbers[4] = {0, 0, 0, 0};
        for (int k = 0; ok && k < 4; ++k)
            numbers[k] = f.at(k).trimmed().toInt(&ok);
        // Malformed settings change nothing.
        if (!ok || !linkEngine) {
            answer(cmd, QStringLiteral("FAIL"));
            break;
        }
        linkEngine->setDiffTalkerThreshold(numbers[0], numbers[1], numbers[2], numbers[3], f.at(4));
        answer(cmd, success);
        break;
    }
    default:
        break;
    }
}

// Keystone, layout and language commands, plus the calibration picture. Some cases need no hub, so
// each one tests it for itself: several then send nothing, while the autoscan commands still
// answer.
void UiCMSManager::handleCalibrationAndKeystone(int cmd, const QString &param)
{
    const QString ok = QStringLiteral("OK");
    const QString fail = QStringLiteral("FAIL");
    const QStringList f = CommandText::split(param);
    switch (cmd) {
    case ZirAgent::CMD_GET_CALIBRATION_RESULT:
        handleCalibration(param);
        break;
    case ZirAgent::CMD_GET_KESPA_TRACKING_TARGETS:
        answer(cmd, trackingTargetsText());
        break;
    case ZirAgent::CMD_SET_KSC_MODE:
        // Both fields are needed; a shorter text sets nothing.
        if (!hub)
            break;
        answer(cmd, f.size() >= 2 && hub->setKSCOption(f.at(0), QStringLiteral("sys_keystone_en"), QString(), f.at(1))
                        ? ok
                        : fail);
        break;
    case ZirAgent::CMD_SET_KSC_VERTICES: {
        if (!hub)
            break;
        // Cut at the first two commas only, because the last part has commas of its own.
        // "cam,LT,1,2" has them at 3 and 6 and gives "cam", "LT" and "1,2". With fewer than two
        // commas second is -1 and the reply is FAIL.
        const int first = param.indexOf(QLatin1Char(','));
        const int second = first < 0 ? -1 : param.indexOf(QLatin1Char(','), first + 1);
        const bool done = second >= 0 &&
                          hub->setKSCOption(param.left(first), QStringLiteral("sys_keystone_position"),
                                            param.mid(first + 1, second - first - 1), param.mid(second + 1));
        answer(cmd, done ? ok : fail);
        break;
    }
    case ZirAgent::CMD_KSC_SUPPORT: {
        const bool driver = KeystoneSupport::checkGpuDriver();
        const bool device = KeystoneSupport::checkCudaDevice();
        // The device is judged first: without one, a newer driver would not help, so the driver's
        // result counts only when a device was found.
        answer(cmd, !device ? QStringLiteral("KSCVGANotSupport")
                            : (driver ? ok : QStringLiteral("KSCVGADriverUpdate")));
        break;
    }
    case ZirAgent::CMD_KSC_AUTOSCAN: {
        // Only "Start" can give another value; "Stop", an unknown text and a missing hub are all
        // answered with 0.
        int result = 0;
        if (hub && param == QLatin1String("Start"))
            result = hub->runKSCAutoScan(true);
        else if (hub && param == QLatin1String("Stop"))
            hub->runKSCAutoScan(false);
        answer(cmd, QString::number(result));
        break;
    }
    case ZirAgent::CMD_KSC_AUTOSCAN_STATUS:
        answer(cmd, hub && hub->getKSCAutoScanResult(param) ? QStringLiteral("ScanKSCVerticesSucceeded")
                                                            : QStringLiteral("ScanKSCVerticesFailed"));
        break;
    case ZirAgent::CMD_SET_SG_LAYOUT:
        if (!hub)
            break;
        answer(cmd, f.size() >= 2 && hub->setSGLayout(f.at(0), f.at(1)) ? ok : fail);
        break;
    case ZirAgent::CMD_SET_WEB_LANGUAGE: {
        const QString folder =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Zolt/Zolt_Tevo");
        // The folder may not exist yet, and the file cannot be created without it; mkpath also
        // succeeds when it is already there.
        QDir().mkpath(folder);
        // The file is an XML property list the virtual camera reads too: it
        // is written by the property-list class, not as native settings.
        const QString file = folder + QStringLiteral("/VirtualZirSettings.plist");
        // The language is merged into what the file holds instead of being written as the only
        // entry. The permissions let the owner write and everyone read, so a program running under
        // another account can open the file.
        const bool written =
            PlistFile::write(file, PlistFile::merged(PlistFile::read(file), {{QStringLiteral("language"), param}}),
                             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                 QFileDevice::ReadOther);
        qCDebug(lcAgent).noquote() << "handleSetWebLanguage : " + param;
        answer(cmd, written ? QStringLiteral("SUCCESS") : QStringLiteral("FAIL"));
        break;
    }
    default:
        break;
    }
}

// Turns a talker position into pan, tilt and zoom, moves the camera there, then asks for a picture
// and replies with its path. The fields are id, x, y, z, the reference pan and an upside-down
// flag. The reply comes later, from the callback at the end; an early return sends none.
void UiCMSManager::handleCalibration(const QString &param)
{
    // The sender sends all six fields; without the position and the
    // reference pan there is nothing to compute.
    const QStringList f = CommandText::split(param);
    if (f.size() < 5 || !hub)
        return;
    const QString id = f.at(0);
    const int x = CommandText::toNumber(f.at(1));
    const int y = CommandText::toNumber(f.at(2));
    const int z = CommandText::toNumber(f.at(3));
    const int origPan = CommandText::toNumber(f.at(4));
    const bool upsideDown = CommandText::toNumber(CommandText::field(f, 5)) == 1;

    constexpr double kDegrees = 57.29577951308232;
    // atan2 takes y first and handles x = 0 without a division. It gives -180 to 180 degrees, so
    // negative angles are raised by 360 before the reference pan is subtracted.
    double azimuth = float(std::atan2(double(y), double(x))) * kDegrees;
    const double elevation = float(std::atan2(double(z), std::sqrt(double(x) * x + double(y) * y))) * kDegrees;
    if (azimuth < 0)
        azimuth += 360;
    azimuth -= origPan;
    if (azimuth >= 360)
        azimuth -= 360;
    // Pan 0 points along an azimuth of 90 degrees and grows as the azimuth falls. With reference
    // pan 0, x = 0 and y = 100 give 90 and pan 0, while y = 0 and x = 100 give 0 and pan 90. Above
    // 270 the other formula keeps the result in range: 300 gives 60 + 90 = 150, not -210.
    double pan = azimuth > 270 ? (360 - azimuth) + 90 : -azimuth + 90;
    double tilt = elevation;
    if (upsideDown) {
        // An inverted camera turns the opposite way on both axes. The signs change before the
        // limits are applied, because the tilt range is not symmetric.
        pan = -pan;
        tilt = -tilt;
    }
    // Angles beyond these limits stop at the nearest one: an azimuth of 270 gives pan -180, which
    // becomes -170.
    pan = qBound(-170.0, pan, 170.0);
    tilt = qBound(-29.0, tilt, 90.0);
    const double distance = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    // Zoom grows in proportion to the distance: 100 gives about 14.87, and values outside 10 to
    // 120 are cut to the nearer limit. A talker at distance 0 therefore gets 10.
    const double ratio = qBound(10.0, distance * 10 / 45 * 2.61 / 3.9, 120.0);

    // One call sets all three where the hub accepts it, with fractions cut off, so 14.87 is sent
    // as 14. If it returns false, the move is made in two steps below.
    if (!hub->setPtzRatio(id, int(pan), int(tilt), int(ratio), 1)) {
        // "id,pan,tilt,zoom": the zoom kept is field 3, so all four are needed.
        const QString current = hub->getPtzValue(id);
        const QStringList now = CommandText::split(current);
        if (current.isEmpty() || now.size() < 4)
            return;
        // setPtzValue needs a zoom too, so the current one is repeated to leave it unchanged; the
        // wanted zoom follows as an option. That text keeps the fraction, 14.8718 for a distance
        // of 100.
        hub->setPtzValue(id, int(pan), int(tilt), CommandText::toNumber(CommandText::field(now, 3)));
        hub->setCameraOption(id, QStringLiteral("HIDVO"), QStringLiteral("ptz_z_ratio"),
                             QString::number(ratio, 'g', 6), QString());
    }
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Zolt/Zolt_Tevo");
    // The page waits three seconds for the answer: the picture waits less
    // for frames, and the GUI thread runs on meanwhile.
    constexpr int kPictureWaitMs = 2000;
    // The callback may run after this object has been deleted. The QPointer is null by then, and
    // the callback ends without touching it.
    QPointer<UiCMSManager> self(this);
    hub->whenPictureReady(kPictureWaitMs, [self, folder] {
        if (!self)
            return;
        // The capture is requested before the reply, since the reply names live.jpg in that folder
        // and its receiver may open the file at once.
        emit self->captureCamera(folder);
        self->answer(ZirAgent::CMD_GET_CALIBRATION_RESULT, folder + QStringLiteral("/live.jpg"));
    });
}
