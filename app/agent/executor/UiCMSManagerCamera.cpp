// The executor's handlers for the application state answers, the camera list,
// the camera update, and PTZ moves, positions and presets. Each one splits its
// text on "," and calls the hub's command back end.

#include "LogCategories.h"
#include "UiCMSManager.h"

#include "BigData.h"

#include "CommandHub.h"
#include "CommandText.h"
#include "PlistReader.h"
#include "ZirAgent.h"
#include "system/Paths.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QtConcurrent>
#include <QSettings>
#include <QTimer>

namespace {

// The file is read again on each call. A missing file or key gives the text "NULL", so the bridge
// gets a non-empty answer in that case too.
QString versionText()
{
    QSettings version(Paths::resourcesDir() + QStringLiteral("/Version.ini"), QSettings::IniFormat);
    return version.value(QStringLiteral("VERSION/UI_TAG_STRING"), QStringLiteral("NULL")).toString();
}

// The virtual_enable flag is tested first: when it is off the result is "0", whatever the second
// flag says. With it on, multi_equipment_enable chooses "15" over "7".
QString vcInstalledText()
{
    const QString plist = Paths::documentsDir() + QStringLiteral("/Zolt/Zolt_Tevo/VirtualZirSettings.plist");
    if (!PlistReader::boolValue(plist, {QStringLiteral("virtual_enable")}))
        return QStringLiteral("0");
    return PlistReader::boolValue(plist, {QStringLiteral("multi_equipment_enable")}) ? QStringLiteral("15")
                                                                                     : QStringLiteral("7");
}

// Waits while events (queued commands, timers) go on being handled.
void waitProcessingEvents(int ms)
{
    // A nested event loop keeps the GUI thread responsive, so other slots of this object, further
    // commands included, can run before this returns. Callers must expect members to have changed
    // across the wait.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

void UiCMSManager::handleAppState(int cmd, const QString &param)
{
    switch (cmd) {
    case ZirAgent::CMD_GET_APP_INFO:
        answer(cmd, versionText());
        break;
    case ZirAgent::CMD_GET_VC_INSTALLED:
        answer(cmd, vcInstalledText());
        break;
    // The first active mode wins, in the order virtual stream text, smart gallery, keystone, smart
    // director, plain stream state. The branches that follow use different layouts and separators,
    // so the reader has to look at the leading number first. Without a hub nothing is answered.
    case ZirAgent::CMD_GET_ZIR_MODE: {
        if (!hub)
            break;
        QString text;
        if (!vsParam.isEmpty()) {
            // With a first model "A" at "B" and no second camera the text is "1,A,B,,"; with no
            // first model it begins with 0. The four strings go in through one arg() call, so a
            // percent sign inside an address is not taken for a place marker.
            text = QStringLiteral("%1,%2,%3,%4,%5")
                       .arg(firstModel.isEmpty() ? 0 : 1)
                       .arg(firstModel, firstAddress, secondModel, secondAddress);
        } else if (hub->getSGMode() != 0) {
            text = QStringLiteral("%1,%2,%3,%4").arg(2).arg(firstModel, firstAddress).arg(hub->getSGMode());
        } else if (hub->getKSCMode() != 0) {
            // The fields are parted by "|" here, not by commas as in the two branches above.
            text = QStringLiteral("%1|%2|%3|%4|%5")
                       .arg(3)
                       .arg(firstModel, firstAddress)
                       .arg(hub->getKSCMode())
                       .arg(hub->getKSCVertices(QString()));
        } else if (hub->isSmartDirectorRunning()) {
            // The page is shown the sources without their passwords.
            text = QStringLiteral("4||") + shownSmartDirector();
        } else {
            text = QString::number(hub->isVirtualStreamOn() ? 1 : 0);
        }
        answer(cmd, text);
        break;
    }
    // Nothing is answered here; the answer is sent from the pool thread once the bundle run ends.
    case ZirAgent::CMD_GET_APP_LOG:
        startLogBundle();
        break;
    case ZirAgent::CMD_SET_HOTKEY:
        if (hub)
            hub->setNumericKeyControl(CommandText::toNumber(param));
        break;
    case ZirAgent::CMD_GET_HOTKEY:
        if (hub)
            answer(cmd, QString::number(hub->getNumericKeyControl()));
        break;
    case ZirAgent::CMD_SET_ALLOW_USAGEDATA:
        // Without a BigData object the setting is dropped and no answer is sent; the matching
        // query then reports "0".
        if (BigData *bigData = BigData::existing())
            bigData->setCollectEnable(CommandText::toNumber(param));
        break;
    case ZirAgent::CMD_GET_ALLOW_USAGEDATA: {
        const BigData *bigData = BigData::existing();
        answer(cmd, bigData && bigData->collectEnable() != 0 ? QStringLiteral("1") : QStringLiteral("0"));
        break;
    }
    default:
        break;
    }
}

// Counts the request and starts a run only when none is active. Three requests during one run thus
// cost one bundle and get three answers, as the sender of each waits for its own.
void UiCMSManager::startLogBundle()
{
    // The counter and the running flag change under one lock, here and at the end of the run. A
    // request is therefore either counted for the active run or starts a new one, and cannot fall
    // between the two.
    QMutexLocker locker(&logMutex);
    ++logRequests;
    if (logRunning)
        return;
    logRunning = true;
    // The task uses this object from a pool thread, so the object has to outlive the run.
    logWorker = QtConcurrent::run([this] { onLogPrepared(); });
}

void UiCMSManager::onLogPrepared()
{
    const QString folder = Paths::documentsDir() + QStringLiteral("/Zolt/Zolt_Tevo");
    QDir().mkpath(folder);
    // Direct: the diagnostics page writes the bundle before this returns.
    emit saveLog(folder, true);
    int requests;
    {
        // Taking the count and clearing the flag belong together: a request arriving after this
        // block finds no run and starts its own.
        QMutexLocker locker(&logMutex);
        requests = logRequests;
        logRequests = 0;
        logRunning = false;
    }
    // The answers go out after the lock is released. QMutex is not recursive, so code reached from
    // an answer that asked for another bundle would otherwise block on it.
    for (int i = 0; i < requests; ++i)
        answer(ZirAgent::CMD_GET_APP_LOG, folder + QStringLiteral("/info.zip"));
}

void UiCMSManager::handleSettings(int cmd, const QString &param)
{
    if (!hub)
        return;
    const QStringList f = CommandText::split(param);
    const auto field = [&f](int i) { return CommandText::field(f, i); };
    const auto word = [](bool ok) { return ok ? QStringLiteral("SUCCESS") : QStringLiteral("FAIL"); };
    switch (cmd) {
    case ZirAgent::CMD_GEN_SETTING_HTML: {
        // Without a language there is no page to build.
        if (f.size() < 2) {
            answer(cmd, QString());
            break;
        }
        // While firmware is updating, the other windows are left alone and the one-second wait is
        // skipped.
        if (!fwUpdating) {
            emit closeOtherWindow();
            waitProcessingEvents(1000);
        }
        answer(cmd, hub->genSettingsHtml(field(0), field(1)));
        break;
    }
    case ZirAgent::CMD_SET_SETTING:
        // The size test comes first, so a text with fewer than three fields is answered with FAIL
        // and never reaches the hub.
        answer(cmd, word(f.size() >= 3 && hub->setSetting(field(0), field(1), field(2))));
        break;
    case ZirAgent::CMD_IMPORT_SETTINGS: {
        // Only the first comma separates: "cam,a,b" gives the id "cam" and the remainder "a,b".
        // With no comma the remainder is empty.
        const int comma = param.indexOf(QLatin1Char(','));
        answer(cmd, word(hub->importCameraSettings(field(0), comma < 0 ? QString() : param.mid(comma + 1))));
        break;
    }
    case ZirAgent::CMD_RUN_FACTORY_DEFAULT: {
        // The two numbers count only as a pair: with fewer than three fields both are passed as 0.
        const bool keep = f.size() >= 3;
        hub->runFactoryDefault(field(0), keep ? CommandText::toNumber(field(1)) : 0,
                               keep ? CommandText::toNumber(field(2)) : 0);
        // Picture requests queued before the reset are dropped. The timer needs no stop here,
        // since its next tick finds the queue empty and stops it.
        presetQueue.clear();
        answer(cmd, QStringLiteral("SUCCESS"));
        break;
    }
    case ZirAgent::CMD_SET_USB_COMMAND:
        // The fifth value is passed only when the text has exactly five fields; otherwise the hub
        // gets an empty string for it.
        answer(cmd, word(hub->setCameraOption(field(0), field(1), field(2), field(3),
                                              f.size() == 5 ? field(4) : QString())));
        break;
    case ZirAgent::CMD_GET_USB_COMMAND:
        // Short of a selector: the answer for no camera.
        answer(cmd, f.size() < 3 ? QString() : hub->getCameraOption(field(0), field(1), field(2)));
        break;
    case ZirAgent::CMD_GET_OPTIONSTR_COMMAND:
        answer(cmd, f.size() < 3 ? QStringLiteral("ERROR") : hub->getOptionString(field(0), field(2)));
        break;
    case ZirAgent::CMD_SET_NETWORK: {
        // The four address fields are taken all together or not at all: any count other than six
        // passes them as empty strings.
        const bool addresses = f.size() == 6;
        answer(cmd, word(hub->setNetworkSettings(field(0), field(1), addresses ? field(2) : QString(),
                                                 addresses ? field(3) : QString(), addresses ? field(4) : QString(),
                                                 addresses ? field(5) : QString())));
        break;
    }
    case ZirAgent::CMD_GET_NETWORK:
        // While the camera list is being built the hub is not asked again; the text of the last
        // query is repeated, which is empty if there was none.
        if (!buildingCameraList)
            lastNetworkText = hub->getNetworkSettings(param);
        answer(cmd, lastNetworkText);
        break;
    default:
        break;
    }
}

// The parameter, not the command code, decides the kind of answer: an empty text asks for all
// cameras, any other for one. Without a hub the answer is still sent, with empty text. After a
// full list, a stored smart gallery is started again.
void UiCMSManager::handleCameraList(int cmd, const QString &param)
{
    Q_UNUSED(cmd)
    QString result;
    if (hub) {
        // The flag is up only during this call, so that a network query handled meanwhile does not
        // call into the hub.
        buildingCameraList = true;
        result = hub->getCamsInfo(param, fwUpdating);
        lastCameraInfo = result;
        buildingCameraList = false;
    }
    if (param.isEmpty()) {
        answer(ZirAgent::CMD_GET_ALLCAM_INFO, result);
        if (!sgParam.isEmpty())
            handleSG(sgParam, true);
    } else {
        answer(ZirAgent::CMD_GET_ZIR_INFO, result);
    }
}

void UiCMSManager::handleCameraUpdate(int cmd, const QString &param)
{
    if (!hub)
        return;
    const QStringList fields = CommandText::split(param);
    // Any other code that reaches this handler starts an update.
    if (cmd == ZirAgent::CMD_GET_ZIR_UPDATE_PROPORTION) {
        answer(cmd, hub->getZirUpdateProportion(param));
        return;
    }
    // A remote camera update.
    if (fwUpdating)
        return;
    const QString uvcId = CommandText::field(fields, 0);
    // The camera id holds no comma; the address is all that follows it, so
    // a file or address with a comma is not cut short into another one.
    const QString address = param.section(QLatin1Char(','), 1);
    emit closeOtherWindow();
    waitProcessingEvents(1000);
    // Set before the update is requested, because a directly connected slot could begin the
    // update, or even finish it, inside the emit.
    remoteZirUpdate = true;
    emit remoteISP(1);
    emit silentUpdate(uvcId, address);
}

void UiCMSManager::handlePtz(int cmd, const QString &param)
{
    if (!hub)
        return;
    const QStringList fields = CommandText::split(param);
    const auto number = [&fields](int i) { return CommandText::toNumber(CommandText::field(fields, i)); };
    const QString uvcId = CommandText::field(fields, 0);

    switch (cmd) {
    case ZirAgent::CMD_GET_ZIR_PTZ_RANGE:
        answer(cmd, hub->getPtzRange(param));
        break;
    case ZirAgent::CMD_GET_ZIR_PTZ_VALUE:
        answer(cmd, hub->getPtzValue(param));
        break;
    case ZirAgent::CMD_SET_ZIR_PTZ_VALUE:
        // The field count must match exactly; a shorter or longer text is ignored without an
        // answer.
        if (fields.size() == 4)
            hub->setPtzValue(uvcId, number(1), number(2), number(3));
        break;
    case ZirAgent::CMD_SET_ZIR_PTZ_RATIO:
        // A shorter text would move by fields that were never sent.
        if (fields.size() >= 5)
            hub->setPtzRatio(uvcId, number(1), number(2), number(3), number(4));
        break;
    case ZirAgent::CMD_RUN_ZIR_PAN_ACTION:
    case ZirAgent::CMD_RUN_ZIR_TILT_ACTION:
    case ZirAgent::CMD_RUN_ZIR_LEFTDIAGONAL_ACTION:
    case ZirAgent::CMD_RUN_ZIR_RIGHTDIAGONAL_ACTION:
    case ZirAgent::CMD_RUN_ZIR_ZOOM_ACTION: {
        if (fields.size() != 2)
            break;
        // Zoom is the default case. A new action added to the outer case list needs its own line
        // here too, or it would run as kind 9. For example, a tilt text "cam,1" calls runPtzAction
        // with "cam", 8 and 1.
        int kind = 0;
        switch (cmd) {
        case ZirAgent::CMD_RUN_ZIR_PAN_ACTION: kind = 7; break;
        case ZirAgent::CMD_RUN_ZIR_TILT_ACTION: kind = 8; break;
        case ZirAgent::CMD_RUN_ZIR_LEFTDIAGONAL_ACTION: kind = 15; break;
        case ZirAgent::CMD_RUN_ZIR_RIGHTDIAGONAL_ACTION: kind = 16; break;
        default: kind = 9; break;
        }
        hub->runPtzAction(uvcId, kind, number(1));
        break;
    }
    case ZirAgent::CMD_SET_PRESET:
    case ZirAgent::CMD_GO_PRESET:
    case ZirAgent::CMD_CLEAR_PRESET: {
        // Without a preset number there is nothing to store, recall or clear.
        if (fields.size() < 2)
            break;
        // The hub takes 0 for store, 1 for recall and 2 for clear.
        const int action = cmd == ZirAgent::CMD_SET_PRESET ? 0 : (cmd == ZirAgent::CMD_GO_PRESET ? 1 : 2);
        hub->runPresetCommand(uvcId, number(1), action);
        break;
    }
    default:
        break;
    }
}

// ------------------------------------------------------- preset pictures

namespace {
constexpr int kPresetQueueLimit = 20;
constexpr int kPresetQueueKeep = 10;
constexpr int kPresetTries = 3;
} // namespace

void UiCMSManager::handleDiagnostics(int cmd, const QString &param)
{
    switch (cmd) {
    case ZirAgent::CMD_GET_PRESET_IMAGE:
        handleGetPresetImage(param);
        break;
    case ZirAgent::CMD_GET_DIAGNOSTIC_IMAGE:
        answer(cmd, hub ? hub->getDiagnosticImage(param) : QString());
        break;
    case ZirAgent::CMD_GET_DIAGNOSTIC_COUNT:
        answer(cmd, hub ? hub->getDiagnosticCount(param) : QString());
        break;
    case ZirAgent::CMD_GET_SPEAKER_DUMP:
    {
        const QString path = hub ? hub->requestSpeakerDump(param) : QString();
        answer(cmd, path.isEmpty() ? QStringLiteral("FAIL") : path);
        break;
    }
        break;
    default:
        break;
    }
}

// A text already waiting keeps its place and is not added twice. The whole text is compared, so
// the same preset for another buffer is a separate entry.
void UiCMSManager::queuePresetRequest(const QString &text)
{
    if (!presetQueue.contains(text))
        presetQueue.append(text);
}

// Fetches one picture at a time and sends it as an image frame. Requests that arrive during a
// fetch, and failed ones with tries left, wait in presetQueue until refetchPresetImage passes them
// back in here. Malformed texts are dropped without an answer.
void UiCMSManager::handleGetPresetImage(const QString &text)
{
    qCDebug(lcAgent, "[%s]: %s", "handleGetPresetImage", qPrintable(text));
    if (presetFetchBusy) {
        queuePresetRequest(text);
        // Starting a running QTimer begins its interval anew, so a steady flow of requests could
        // hold back the tick; hence the check.
        if (!presetTimer->isActive())
            presetTimer->start();
        // The oldest requests go first: on reaching 20 entries the first 10 are erased and the
        // newest 10 stay.
        if (presetQueue.size() >= kPresetQueueLimit)
            presetQueue.erase(presetQueue.begin(), presetQueue.begin() + (presetQueue.size() - kPresetQueueKeep));
        qCDebug(lcAgent, "[%s]: %s returned.", "handleGetPresetImage", qPrintable(text));
        return;
    }
    const QStringList fields = CommandText::split(text);
    if (!hub || fields.size() != 3)
        return;
    const QString uvcId = fields.at(0);
    const int preset = CommandText::toNumber(fields.at(1));
    const int buffer = CommandText::toNumber(fields.at(2));
    // The buffer index picks one of the web side's ten picture slots.
    if (buffer < 0 || buffer > 9) {
        qCDebug(lcAgent, "[%s]: buffer index %d out of range", "handleGetPresetImage", buffer);
        return;
    }

    // The flag must be lowered straight after the call, before any return; left up, it would send
    // each later request to the queue and make each timer tick return early.
    presetFetchBusy = true;
    QByteArray picture;
    const bool ok = hub->getPresetImage(uvcId, preset, picture);
    presetFetchBusy = false;
    if (ok) {
        presetFailures.remove(text);
        // A fetch that succeeds with no data counts as done: its failure count is cleared, nothing
        // is sent and it is not tried again.
        if (picture.isEmpty()) {
            qCDebug(lcAgent, "\nOn buf is empty, not emit the image for :%d", preset);
            return;
        }
        ipc_frame data;
        data.tag = ipc_frame::kTag;
        data.size = picture.size();
        data.chid = buffer;
        data.width = 0;
        data.height = 0;
        data.zirSN = uvcId;
        // The frame points into the local byte array, which is gone when this method returns. A
        // receiver has to read or copy the bytes during the emit.
        data.data = reinterpret_cast<unsigned char *>(picture.data());
        emit sendImageToAgent(data);
        return;
    }
    // A missing entry starts at 0, so the first failure gives 1. Failures 1 and 2 queue the text
    // again; the third drops it and removes its count, so a later request for it starts afresh.
    const int failures = ++presetFailures[text];
    if (failures < kPresetTries)
        queuePresetRequest(text);
    else
        presetFailures.remove(text);
    qCDebug(lcAgent, "[%s]->getPresetImage (%s) failed", "handleGetPresetImage", qPrintable(text));
    if (!presetQueue.isEmpty() && !presetTimer->isActive())
        presetTimer->start();
}

// Handles one queued request per timer tick. During a fetch it leaves queue and timer as they are,
// so the request waits for a later tick.
void UiCMSManager::refetchPresetImage()
{
    if (presetFetchBusy)
        return;
    if (presetQueue.isEmpty()) {
        presetTimer->stop();
        return;
    }
    // Taken out before it is handled: if it were still queued, a failed fetch would find it there
    // as a duplicate. A retry joins the end, behind the other waiting requests.
    const QString text = presetQueue.takeFirst();
    qCDebug(lcAgent, "[%s] current stored \n{", "refetchPresetImage");
    for (const QString &queued : qAsConst(presetQueue))
        qCDebug(lcAgent, "\t%s, ", qPrintable(queued));
    qCDebug(lcAgent, "}");
    handleGetPresetImage(text);
    // Tested again after the fetch, because a failure may have put the text back, in which case
    // the timer has to go on.
    if (presetQueue.isEmpty())
        presetTimer->stop();
}
