// The bridge's own camera list: the rebuild from the camera-list answer, the
// lookups by UVC id, firmware-update reports, plug events, the page's
// device-change poll and the watch of the current camera's address.

#include "ZirAgent.h"

#include "AgentLog.h"
#include "CommandText.h"
#include "ModelTraits.h"

namespace {

// The camera-list answer is one flat run of fields, 15 to a camera. A change here has to go
// together with the f(1) to f(15) reads in rebuildCameraList.
constexpr int kFieldsPerCamera = 15;
// Counted in timeouts of the 1000 ms watch timer. The test is "greater than", so the watch gives
// up on tick 101, a little over a minute and a half after it started.
constexpr int kWatchTicks = 100;

// Turns the status word of the list answer into the text kept in Status. A word outside these
// three passes through unchanged.
QString statusOf(const QString &state)
{
    if (state == QLatin1String("READY"))
        return QStringLiteral("Ready");
    if (state == QLatin1String("BUSY"))
        return QStringLiteral("Used");
    if (state == QLatin1String("UPDATING"))
        return QStringLiteral("Updating");
    return state;
}

} // namespace

// Replaces the whole list from one answer. Everything shared changes under a single lock, while
// the signals wait in local flags until it is released, because a directly connected slot may call
// methods here that take stateMutex. An empty text gives zero cameras and still counts as a
// received list.
void ZirAgent::rebuildCameraList(const QString &text)
{
    const QStringList fields = text.isEmpty() ? QStringList() : CommandText::split(text);
    // Integer division drops an incomplete record at the end: 31 fields give 2 cameras and the
    // last field is ignored.
    const int count = fields.size() / kFieldsPerCamera;
    bool countChanged = false;
    bool emitChanged = false;
    bool raised = false;
    bool emitFirst = false;
    QString chosenLog;
    {
        QMutexLocker locker(&stateMutex);
        // The first list has nothing to be compared with, so it does not count as a change,
        // whatever its size.
        if (cameraListReceived && count != cameraCount) {
            agentLog(QStringLiteral("camera count changed, emit device changed event!(new:%1/old:%2)")
                         .arg(count)
                         .arg(cameraCount));
            countChanged = true;
        }
        // Counts records in the answer, including those left out below for an empty DevType, so it
        // can be larger than cameras.size().
        cameraCount = count;
        cameras.clear();
        for (int c = 0; c < count; ++c) {
            // Field numbers start at 1 within a camera. For the second camera (c = 1), f(3) reads
            // index 1 * 15 + 3 - 1 = 17.
            const auto f = [&fields, c](int n) { return fields.at(c * kFieldsPerCamera + n - 1); };
            AgentCameraInfo info;
            info.UvcId = f(1);
            info.DevType = f(2);
            info.UpdateSection = f(3);
            info.ProductTag = f(4);
            info.FwVer = f(5);
            info.Status = statusOf(f(6));
            info.VideoSupport = CommandText::toNumber(f(7));
            info.AudioSupport = CommandText::toNumber(f(8));
            info.NetworkSupport = CommandText::toNumber(f(9));
            info.AISupport = CommandText::toNumber(f(10));
            info.PresetLevel = CommandText::toNumber(f(11));
            info.DiagImageSupport = CommandText::toNumber(f(12));
            info.AILevel = CommandText::toNumber(f(13));
            info.IpAddress = f(14);
            info.MacAddress = f(15);
            // Entries are built anew, so progress from the old list is not carried over: an idle
            // bridge shows 100, a busy one starts again at 0.
            info.Progress = busy ? 0 : 100;
            // Both the product tag and the update section have to match, and the first match wins.
            // Without a match the three OTA fields keep their defaults.
            for (const OtaFirmwareInfo &ota : qAsConst(otaFirmwareList)) {
                if (ota.ProductTag == info.ProductTag && ota.UpdateSection == info.UpdateSection) {
                    info.OtaFwVer = ota.Version;
                    info.ForceUpdateStartVer = ota.ForceUpdateStartVersion;
                    info.ForceUpdateEndVer = ota.ForceUpdateEndVersion;
                    break;
                }
            }
            if (!info.DevType.isEmpty())
                cameras.append(info);
        }

        // Picks a camera when none is current. A lone camera also replaces an old choice, but not
        // while busy, so the current id stays put during a running task. In other cases the id is
        // kept, even if its camera has left the list.
        if (!cameras.isEmpty() && currentUvcId.isEmpty()) {
            currentUvcId = cameras.first().UvcId;
            chosenLog = QStringLiteral("current UvcId (changed by list updated(1)):") + currentUvcId;
        } else if (cameras.size() == 1 && !busy) {
            currentUvcId = cameras.first().UvcId;
            chosenLog = QStringLiteral("current UvcId (changed by list updated(2)):") + currentUvcId;
        }

        // A pending change, left by a plug event or a finished update, is reported even when the
        // count is the same, for instance after one camera was swapped for another. The pending
        // mark is used up here, so one event gives one report.
        if (countChanged || deviceChangePending) {
            initialListPending = false;
            deviceChangedFlag = true;
            deviceChangePending = false;
            emitChanged = true;
            raised = true;
        } else if (initialListPending) {
            // The first awaited list is announced by the signal alone; the flag for the page's
            // poll is not raised.
            initialListPending = false;
            emitChanged = true;
        }
        if (!cameraListReceived) {
            cameraListReceived = true;
            emitFirst = true;
        }
    }
    if (!chosenLog.isEmpty())
        agentLog(chosenLog);
    if (raised)
        agentLog(QStringLiteral("Emit device changed event, set HTTP flag ture!"));
    // An application update empties the list on its way out: no change to tell.
    if (emitChanged && count == 0 && appUpdating)
        emitChanged = false;
    if (emitChanged)
        emit deviceChanged();
    if (emitFirst)
        emit firstInfoCompleted();
}

// Hands out a copy, so the caller can walk it without the lock while a rebuild replaces the
// original.
QList<AgentCameraInfo> ZirAgent::cameraList() const
{
    QMutexLocker locker(&stateMutex);
    return cameras;
}

QList<OtaFirmwareInfo> ZirAgent::otaFirmwares() const
{
    QMutexLocker locker(&stateMutex);
    return otaFirmwareList;
}

// Cameras already listed keep their old OTA fields; the new list is matched to them at the next
// rebuildCameraList.
void ZirAgent::setOtaFirmwareList(const QList<OtaFirmwareInfo> &list)
{
    QMutexLocker locker(&stateMutex);
    otaFirmwareList = list;
}

QString ZirAgent::getLatestAppVersion() const
{
    QMutexLocker locker(&stateMutex);
    return latestAppVersion;
}

void ZirAgent::setLatestAppVersion(const QString &version)
{
    QMutexLocker locker(&stateMutex);
    latestAppVersion = version;
}

QList<IpDeviceInfo> ZirAgent::ipDeviceList() const
{
    QMutexLocker locker(&stateMutex);
    return ipDevices;
}

// Names the camera that later update reports apply to, and forgets the last run's highest total,
// which would otherwise hold the new run's progress up.
void ZirAgent::setUpdatingUvcId(const QString &uvcId)
{
    QMutexLocker locker(&stateMutex);
    updatingUvcId = uvcId;
    fwProgressSeen = false;
    fwProgressMax = 0;
}

// The index is good only until the next rebuild, which may reorder or shorten the list. An unknown
// id gives -1.
int ZirAgent::indexOfUvcId(const QString &uvcId) const
{
    QMutexLocker locker(&stateMutex);
    for (int i = 0; i < cameras.size(); ++i) {
        if (cameras.at(i).UvcId == uvcId)
            return i;
    }
    return -1;
}

QString ZirAgent::getFwVersion(const QString &uvcId) const
{
    QMutexLocker locker(&stateMutex);
    for (const AgentCameraInfo &info : cameras) {
        if (info.UvcId == uvcId)
            return info.FwVer;
    }
    return QString();
}

QString ZirAgent::modelKey(const QString &devType)
{
    return ModelTraits::modelKeyOf(devType);
}

// An unknown id gives an empty text, which callers have to tell apart from a model key.
QString ZirAgent::getDeviceType(const QString &uvcId) const
{
    QMutexLocker locker(&stateMutex);
    for (const AgentCameraInfo &info : cameras) {
        if (info.UvcId == uvcId)
            return modelKey(info.DevType);
    }
    return QString();
}

bool ZirAgent::sendsPresetPictures(const QString &uvcId) const
{
    QMutexLocker locker(&stateMutex);
    for (const AgentCameraInfo &info : cameras) {
        if (info.UvcId == uvcId)
            return ModelTraits::forName(info.DevType).has(ModelTraits::PresetPictures);
    }
    return false;
}

// Reads and clears the flag under one lock, so a change is handed to one poll only. Several
// changes between two polls melt into a single true. The request time is refreshed even when there
// is nothing to tell.
bool ZirAgent::takeDeviceChangedFlag()
{
    refreshWebRequestTime();
    {
        QMutexLocker locker(&stateMutex);
        if (!deviceChangedFlag)
            return false;
        deviceChangedFlag = false;
    }
    agentLog(QStringLiteral("emit device changed event to HTTP!"));
    return true;
}

// Handles results and progress for the camera named by setUpdatingUvcId. The result word is stored
// before the camera is looked up, so makeZirUpdateStatusJson can still give it when the camera is
// absent from the list.
void ZirAgent::onZirUpdateReport(const QString &message)
{
    // A result is a bare word, or "WORD:reason"; progress is "PHASE,percent".
    const bool isResult = !message.contains(QLatin1Char(','));
    // "DOWNLOAD_FAILED:timeout" splits into the word and the reason "timeout". Only the first
    // colon divides, so a reason may contain further colons. Progress reports are not split here.
    const int colon = isResult ? message.indexOf(QLatin1Char(':')) : -1;
    const QString report = colon < 0 ? message : message.left(colon);
    if (isResult) {
        QMutexLocker locker(&stateMutex);
        fwResultWord = report;
        fwResultReason = colon < 0 ? QString() : message.mid(colon + 1);
    }
    // The new firmware version has to come from a fresh list. deviceChangePending makes a rebuild
    // report a change although the camera count stays the same, and deviceChangedFlag lets the
    // page's poll see it without waiting for that.
    if (report == QLatin1String("SUCCESS")) {
        agentLog(QStringLiteral("Receive camera FW update completed event, set HTTP flag device changed event to ture"));
        runCommand(CMD_GET_ALLCAM_INFO, QString(), 0, 3000);
        QMutexLocker locker(&stateMutex);
        deviceChangePending = true;
        deviceChangedFlag = true;
    }

    // The signal is chosen under the lock and sent after it, as in rebuildCameraList.
    enum { None, Finished, Changed } emission = None;
    bool vntLog = false;
    {
        QMutexLocker locker(&stateMutex);
        // A bare word is the update's result.
        if (isResult)
            fwUpdateRequested = false;
        // Points into the list itself, so it may be used only while this lock is held; a rebuild
        // would leave it dangling.
        AgentCameraInfo *info = nullptr;
        for (AgentCameraInfo &candidate : cameras) {
            if (candidate.UvcId == updatingUvcId) {
                info = &candidate;
                break;
            }
        }
        if (!info)
            return;

        // Results are kept as negative numbers in Progress, where they cannot be mistaken for a
        // percentage. The words table in makeZirUpdateStatusJson uses the same numbers, so the two
        // have to be changed together.
        struct Result
        {
            const char *word;
            int progress;
            bool ready;  // the status becomes "Ready"
            bool zeroPhases;
        };
        static const Result results[] = {
            {"SUCCESS", 100, true, true},         {"LATEST", -1, true, false},
            {"FAILED", -2, true, true},           {"WRONG_FW", -3, true, true},
            {"CANT_DOWNGRADE", -4, false, true},  {"DOWNLOAD_FAILED", -5, false, true},
            {"WRITE_FAILED", -6, false, true},
        };
        for (const Result &r : results) {
            if (report != QLatin1String(r.word))
                continue;
            serverFwUpdate = false;
            info->Progress = r.progress;
            if (r.ready)
                info->Status = QStringLiteral("Ready");
            if (r.zeroPhases)
                info->DownloadProgress = info->UploadProgress = info->UpdateProgress = 0;
            // Of all the results, only LATEST sends updateZirFwFinished from here.
            if (r.progress == -1) {
                fwProgressSeen = true;
                emission = Finished;
            }
            // Unlocks early so that the slot runs without the lock. The locker remembers this and
            // does not unlock again on return; info must not be touched from here on.
            locker.unlock();
            if (emission == Finished)
                emit updateZirFwFinished();
            return;
        }

        // A progress report: "PHASE,percent".
        const QStringList parts = CommandText::split(report);
        if (parts.size() >= 2) {
            const int percent = CommandText::toNumber(parts.at(1));
            if (parts.at(0) == QLatin1String("DOWNLOADING"))
                info->DownloadProgress = percent;
            else if (parts.at(0) == QLatin1String("UPLOADING"))
                info->UploadProgress = percent;
            else if (parts.at(0) == QLatin1String("UPDATING"))
                info->UpdateProgress = percent;
        }
        info->Status = QStringLiteral("Updating");
        // Each phase adds its share by the weights from runZirFwUpdate. With weights 20, 30 and
        // 50, a finished download and a half-done upload give 20 + 15 + 0 = 35. Once Progress is
        // at 100, further reports leave it alone.
        if (info->Progress <= 99) {
            const int total = info->DownloadProgress * info->DownloadWeight / 100
                              + info->UploadProgress * info->UploadWeight / 100
                              + info->UpdateProgress * info->UpdateWeight / 100;
            // The total never goes backwards.
            if (total < fwProgressMax) {
                info->Progress = fwProgressMax;
            } else {
                info->Progress = total;
                fwProgressMax = total;
            }
            // Weights that add up to more than 100 would otherwise push the total past the end.
            info->Progress = qMin(info->Progress, 100);
        }
        // Runs once per update, at its first progress report. For an update ordered by the server,
        // updateZirFwFinished therefore goes out when progress begins; for one started from the
        // page, deviceChanged is sent instead.
        if (!fwProgressSeen) {
            fwProgressSeen = true;
            if (serverFwUpdate) {
                vntLog = true;
                deviceChangedFlag = true;
                emission = Finished;
            } else {
                emission = Changed;
            }
        }
    }
    if (vntLog)
        agentLog(QStringLiteral("Run FW update by VNT, set HTTP flag device changed event to ture!"));
    if (emission == Finished)
        emit updateZirFwFinished();
    else if (emission == Changed)
        emit deviceChanged();
}

// The mark is set before the list is requested, so the rebuild from that answer already finds it.
// With the remembered address cleared, the next non-empty address counts as new to the watch.
void ZirAgent::onCameraPlugEvent()
{
    agentLog(QStringLiteral("Receive camera plug event!"));
    {
        QMutexLocker locker(&stateMutex);
        deviceChangePending = true;
        lastCameraAddress.clear();
    }
    runCommand(CMD_GET_ALLCAM_INFO, QString(), 0, 3000);
}

// Gives a percentage, a negative result number, or -10 when the updating camera is not in the
// list. The three phase values are written only if all three pointers are given, and stay
// untouched on -10.
int ZirAgent::getZirUpdateProgress(int mode, int *download, int *upload, int *update)
{
    QMutexLocker locker(&stateMutex);
    for (const AgentCameraInfo &info : qAsConst(cameras)) {
        if (info.UvcId != updatingUvcId)
            continue;
        if (download && upload && update) {
            *download = info.DownloadProgress;
            *upload = info.UploadProgress;
            *update = info.UpdateProgress;
        }
        // In mode 1 the figure is that of the current phase, not the weighted total: an upload at
        // 60 gives 60, and once the update phase reaches 5 it gives 5. Negative results skip this
        // and are returned as they are.
        if (info.Progress >= 0 && mode == 1)
            return info.UpdateProgress != 0 ? info.UpdateProgress : info.UploadProgress;
        return info.Progress;
    }
    return -10;
}

// The third field of the current camera's network answer, or the empty text.
QString ZirAgent::currentCameraAddress()
{
    // Sends a command to the camera, so callers release stateMutex first. No answer, or one with
    // fewer than three fields, gives the empty text.
    const QString reply = runCommand(CMD_GET_NETWORK, getCurrentUvcId(), 1, 3000);
    const QStringList fields = CommandText::split(reply);
    return !reply.isEmpty() && fields.size() >= 3 ? fields.at(2) : QString();
}

// One tick of the address watch. The lock is taken in short pieces around the camera commands, so
// that other threads are not held up while an answer is awaited.
void ZirAgent::onFpsTimer()
{
    int ticks;
    {
        QMutexLocker locker(&stateMutex);
        ticks = ++networkWatchTicks;
    }
    const QString address = currentCameraAddress();
    QString previous;
    bool changed;
    {
        QMutexLocker locker(&stateMutex);
        previous = lastCameraAddress;
        // An empty address is compared like any other. If the camera drops off the network and
        // returns, the address goes from old to empty to new, which makes two changes.
        changed = address != lastCameraAddress;
    }
    if (!changed) {
        if (ticks > kWatchTicks)
            stopNetworkWatch();
        return;
    }
    agentLog(QStringLiteral("device IP address changed, set HTTP flag device changed event to ture, old:") + previous
             + QStringLiteral(" new:") + address);
    int changes;
    {
        QMutexLocker locker(&stateMutex);
        changes = ++networkChangeCount;
        for (AgentCameraInfo &info : cameras) {
            if (info.UvcId == currentUvcId) {
                lastCameraAddress = address;
                info.IpAddress = address;
                break;
            }
        }
    }
    // Fetches a fresh list. The flag is set by hand below, because the rebuild raises it only for
    // a changed count or a pending change, and a new address is neither.
    runCommand(CMD_GET_ALLCAM_INFO, QString(), 0, 3000);
    {
        QMutexLocker locker(&stateMutex);
        deviceChangedFlag = true;
    }
    // The second change ends the watch: the address has gone and come back. Otherwise the tick
    // limit does.
    if (ticks > kWatchTicks || changes == 2)
        stopNetworkWatch();
}

// Can be called before a watch was ever started, when there is no timer yet. The tick count is
// left as it is and starts from zero in onCheckNetworkInfo.
void ZirAgent::stopNetworkWatch()
{
    agentLog(QStringLiteral("stop timer!"));
    if (networkWatchTimer)
        networkWatchTimer->stop();
    QMutexLocker locker(&stateMutex);
    networkChangeCount = 0;
}

bool ZirAgent::isNetworkWatchRunning() const
{
    return networkWatchTimer && networkWatchTimer->isActive();
}

void ZirAgent::onCheckNetworkInfo()
{
    // Created on first use and then kept, so the timeout is connected once; connecting again at
    // each start would run onFpsTimer several times per tick. A QTimer belongs to the thread that
    // creates it and has to be started and stopped there.
    if (!networkWatchTimer) {
        networkWatchTimer = std::make_unique<QTimer>();
        networkWatchTimer->setInterval(1000);
        connect(networkWatchTimer.get(), &QTimer::timeout, this, &ZirAgent::onFpsTimer);
    }
    {
        // Both counts go back to zero before the start, so a watch that is already running gets
        // its full time again.
        QMutexLocker locker(&stateMutex);
        networkWatchTicks = 0;
        networkChangeCount = 0;
    }
    networkWatchTimer->start();
    agentLog(QStringLiteral("strat timer!"));
}

// ------------------------------------------------- web state, device scan

int ZirAgent::getWebAppState()
{
    const int login = getLoginState();
    QMutexLocker locker(&stateMutex);
    // Answers 1 once per update: the first caller clears the flag, and this state goes ahead of
    // the stream and login test.
    if (appUpdatedFlag == 1) {
        appUpdatedFlag = 0;
        return 1;
    }
    return webStreamKind == 4 && login == 2 ? 2 : 0;
}

// The list is emptied before the signal, so devices found by the new scan are not wiped out again.
void ZirAgent::startIpDeviceScan()
{
    {
        QMutexLocker locker(&stateMutex);
        ipDevices.clear();
    }
    emit startScanIpDevice();
}

// Stopping also drops the results, so ipDeviceList has to be read before this call.
void ZirAgent::stopIpDeviceScan()
{
    {
        QMutexLocker locker(&stateMutex);
        ipDevices.clear();
    }
    emit stopScanIpDevice();
}

// Devices are told apart by IpAddress alone. A repeat is dropped, so the entry found first stays
// even if the later one differs in other fields.
void ZirAgent::onIpDeviceFound(IpDeviceInfo info)
{
    QMutexLocker locker(&stateMutex);
    for (const IpDeviceInfo &known : qAsConst(ipDevices)) {
        if (known.IpAddress == info.IpAddress)
            return;
    }
    ipDevices.append(info);
}

void ZirAgent::onIpDeviceClear()
{
    QMutexLocker locker(&stateMutex);
    ipDevices.clear();
}
