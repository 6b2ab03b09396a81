// The bridge's longer tasks: the settings table of a camera, factory reset,
// firmware, application and keystone-package updates with their status
// answers, and the storing of a management-server pairing.

#include "ZirAgent.h"

#include "AgentLog.h"
#include "CommandText.h"
#include "SettingTable.h"
#include "system/Paths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSemaphore>
#include <QThread>

#include <memory>

namespace {

// The package check downloads the package configuration.
constexpr int kPackageCheckWaitMs = 60000;

// Common shape of the update status answers. Reason is left out when empty, so a reader has to
// expect the key to be absent.
QString statusJson(const QString &key, const QString &status, int progress, const QString &reason = QString())
{
    QJsonObject object;
    object.insert(QStringLiteral("Key"), key);
    object.insert(QStringLiteral("Status"), status);
    object.insert(QStringLiteral("Progress"), progress);
    if (!reason.isEmpty())
        object.insert(QStringLiteral("Reason"), reason);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

} // namespace

// Falls back to the tables shipped with the application until setSettingTableFolder names another
// folder; setting an empty text returns to the default.
QString ZirAgent::settingTableFolder() const
{
    QMutexLocker locker(&stateMutex);
    return tableFolder.isEmpty() ? Paths::resourcesDir() + QStringLiteral("/etc/docroot") : tableFolder;
}

void ZirAgent::setSettingTableFolder(const QString &folder)
{
    QMutexLocker locker(&stateMutex);
    tableFolder = folder;
}

// Walks the setting tables, picks the command that fits the camera's model for each item, and asks
// the camera for its value. It may send one or two commands per item, each with a 3000 timeout, so
// it can take long; the lock is not held meanwhile.
QJsonObject ZirAgent::getSettingListJson(QString uvcId)
{
    QJsonObject result;
    result.insert(QStringLiteral("UvcId"), uvcId);
    const QString model = getDeviceType(uvcId);
    const QString folder = settingTableFolder();
    for (const char *name : SettingTable::kFiles) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        // A file that cannot be opened costs only its own items. The others are still read and
        // Result is still "Ok".
        if (!file.open(QIODevice::ReadOnly)) {
            agentLog(QStringLiteral("can't read file ") + QLatin1String(name));
            continue;
        }
        // Broken JSON or a missing setting_table gives an empty array in Qt, so such a file simply
        // adds nothing.
        const QJsonArray table =
            QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("setting_table")).toArray();
        for (const QJsonValue &entry : table) {
            const QJsonObject item = entry.toObject();
            // The support value is a choice counted from 1, with 255 meaning the first command.
            // With three commands, 2 picks index 1, 255 picks index 0, and 0 or 4 skips the item.
            const int n = SettingTable::supportValue(item, model);
            const QJsonArray commands = item.value(QStringLiteral("Cmd")).toArray();
            // A choice past the table's commands names nothing to read.
            if (n <= 0 || (n != 255 && n > commands.size()) || commands.isEmpty())
                continue;
            const QJsonObject command = commands.at(n == 255 ? 0 : n - 1).toObject();
            const QString type = command.value(QStringLiteral("CmdType")).toString();
            if (type == QLatin1String("NONE"))
                continue;
            const QString text = uvcId + QLatin1Char(',') + type.toUpper() + QLatin1Char(',')
                                 + SettingTable::selectorText(command.value(QStringLiteral("CrtlSelector")));
            // The second command is tried only on ERROR_WITH_NORESULT. A plain ERROR is not
            // retried but renamed below, after the retry, so an ERROR from either command reaches
            // the page under one name.
            QString value = runCommand(CMD_GET_USB_COMMAND, text, 1, 3000);
            if (value == QLatin1String("ERROR_WITH_NORESULT"))
                value = runCommand(CMD_GET_OPTIONSTR_COMMAND, text, 1, 3000);
            if (value == QLatin1String("ERROR"))
                value = QStringLiteral("ERROR_WITH_NORESULT");
            // Inserting replaces an earlier value, so if an item name occurs twice, the later
            // table entry wins.
            result.insert(item.value(QStringLiteral("Item")).toString(), value);
        }
    }
    result.insert(QStringLiteral("Result"), QStringLiteral("Ok"));
    return result;
}

// Resets the given camera, or the current one when the id is empty. If the fields cannot be
// joined, nothing is sent and the outcome, when asked for, is NotWaited.
void ZirAgent::runFactoryDefault(QString keepIp, QString keepPw, QString uvcId, CommandOutcome *outcome)
{
    const QString current = getCurrentUvcId();
    const QString id = uvcId.isEmpty() ? current : uvcId;
    QString text;
    if (!joinFields(QStringLiteral("%1,%2,%3"), {id, keepIp, keepPw}, &text)) {
        if (outcome)
            *outcome = CommandOutcome::NotWaited;
        return;
    }
    bool networkCamera = false;
    {
        QMutexLocker locker(&stateMutex);
        // Looks at the current camera rather than the one being reset, because the address watch
        // follows the current camera.
        for (const AgentCameraInfo &info : qAsConst(cameras)) {
            if (info.UvcId == current) {
                networkCamera = info.NetworkSupport > 0;
                break;
            }
        }
    }
    if (networkCamera) {
        // The address has to be read before the reset, which may change it. Stored in
        // lastCameraAddress, it is what onFpsTimer compares later answers with; the signal goes
        // out only after the reset command.
        const QString address = currentCameraAddress();
        {
            QMutexLocker locker(&stateMutex);
            lastCameraAddress = address;
        }
        runCommand(CMD_RUN_FACTORY_DEFAULT, text, 100, 20000, outcome);
        emit checkNetworkInfo();
        return;
    }
    runCommand(CMD_RUN_FACTORY_DEFAULT, text, 100, 20000, outcome);
}

void ZirAgent::emitCheckUpdate()
{
    emit checkUpdate();
}

// Returns once the package check has ended or the wait has run out, so a connection thread can
// read the result straight afterwards. Called on the object's own thread, it only emits the signal
// and does not wait.
void ZirAgent::emitCheckKSCUpdate()
{
    // Waiting here on the object's own thread would block the very event loop that has to run the
    // queued call.
    if (QThread::currentThread() == thread()) {
        emit checkKSCUpdate();
        return;
    }
    // The package check uses the agent side's network objects, which live
    // on the GUI thread. The wait is bounded: at shutdown the GUI thread
    // joins the connection threads and runs no more events.
    auto done = std::make_shared<QSemaphore>();
    // The lambda holds its own reference to the semaphore. If the wait times out and this method
    // returns, a late run still releases a living object.
    QMetaObject::invokeMethod(
        this,
        [this, done] {
            emit checkKSCUpdate();
            done->release();
        },
        Qt::QueuedConnection);
    // One deadline covers both waits: if the GUI thread needs 45 s to get to the call, 15 s remain
    // for the check itself.
    QDeadlineTimer deadline(kPackageCheckWaitMs);
    bool ended = done->tryAcquire(1, int(deadline.remainingTime()));
    if (ended) {
        QMutexLocker locker(&stateMutex);
        // The semaphore only tells that the slots have returned; a download they started may still
        // be running. The wait gives up stateMutex while it sleeps, and the loop tests the flag
        // again because a wake-up may come without a reason.
        while (kscCheckRunning && kscCheckEnded.wait(&stateMutex, deadline))
            ;
        ended = !kscCheckRunning;
    }
    if (!ended)
        agentLog(QStringLiteral("keystone package check did not finish in time"));
}

// A check that goes on after its slot returns has to set this to true before returning, or
// emitCheckKSCUpdate takes it for finished. Waiters are woken only when the check ends.
void ZirAgent::setKscCheckRunning(bool running)
{
    QMutexLocker locker(&stateMutex);
    kscCheckRunning = running;
    if (!running)
        kscCheckEnded.wakeAll();
}

QString ZirAgent::firmwareFileFolder()
{
    return Paths::documentsDir() + QStringLiteral("/Zolt/Zolt_Tevo");
}

// Starts a firmware update from an uploaded file, a file on the management server, or, with an
// empty source, no location at all. True means that the command was sent, not that the update
// worked; the result arrives through onZirUpdateReport.
bool ZirAgent::runZirFwUpdate(QString uvcId, QString source, int byServer)
{
    QString location;
    int fromFile = 0;
    if (source.contains(QLatin1String("FILE:"))) {
        const QString path = QString(source).remove(QStringLiteral("FILE:"));
        // A local file is flashed only when the page uploaded it: the server
        // names files on its own side, never on this machine.
        const QString folder = QFileInfo(firmwareFileFolder()).canonicalFilePath();
        const QFileInfo file(path);
        const QString canonical = file.canonicalFilePath();
        // The added slash makes the folder name match as a whole; without it, a neighbouring
        // folder whose name merely begins the same would pass.
        const bool inside = !folder.isEmpty() && file.isFile()
                            && canonical.startsWith(folder + QLatin1Char('/'));
        if (byServer != 0 || !inside) {
            agentLog(QStringLiteral("firmware file refused: ") + path);
            // The page learns of the refusal from the return value, the server only through this
            // signal.
            if (byServer != 0)
                emit updateZirFwFailed();
            return false;
        }
        fromFile = 1;
        location = canonical;
    } else if (!source.isEmpty()) {
        QString address;
        {
            QMutexLocker locker(&stateMutex);
            address = vntAddress;
        }
        location = QStringLiteral("http://%1/%2").arg(address, source);
    }
    // The id becomes the first field of the comma-separated command below, so a comma in it would
    // shift the location.
    if (uvcId.contains(QLatin1Char(','))) {
        agentLog(QStringLiteral("firmware update refused the camera id ") + uvcId);
        return false;
    }

    // Placed after the refusals, so a rejected request does not redirect the reports of an update
    // already running.
    setUpdatingUvcId(uvcId);
    const QString proportion = runCommand(CMD_GET_ZIR_UPDATE_PROPORTION, uvcId, 1, 5000);
    // Without the phase weights no total can be worked out, so the update is given up before
    // anything is sent to the camera.
    if (proportion.isEmpty()) {
        agentLog(QStringLiteral("proportion is empty! send failed message to server!"));
        emit updateZirFwFailed();
        return false;
    }
    const QStringList weights = CommandText::split(proportion);
    {
        // All of this is reset before the run command, since reports may follow it at once. An old
        // result word left here would be shown as the new update's outcome. fwUpdateRequested
        // keeps the status at "Updating" until a bare result word arrives.
        QMutexLocker locker(&stateMutex);
        serverFwUpdate = byServer != 0;
        fwProgressSeen = false;
        fwUpdateRequested = true;
        fwResultWord.clear();
        fwResultReason.clear();
        fwProgressMax = 0;
        fwFromFile = fromFile;
        for (AgentCameraInfo &info : cameras) {
            if (info.UvcId != uvcId)
                continue;
            // An idle camera stands at 100, and onZirUpdateReport works out a total only up to 99,
            // so without this the progress would never move.
            info.Progress = 0;
            info.DownloadWeight = CommandText::toNumber(CommandText::field(weights, 1));
            info.UploadWeight = CommandText::toNumber(CommandText::field(weights, 2));
            info.UpdateWeight = CommandText::toNumber(CommandText::field(weights, 3));
            break;
        }
    }
    runCommand(CMD_RUN_ZIR_UPDATE, uvcId + QLatin1Char(',') + location, 0, 3000);
    return true;
}

// Gives -1 when no package path is known, otherwise 0 once the command has been sent; 0 does not
// say that the update succeeded.
int ZirAgent::runAppUpdate()
{
    QString path;
    {
        QMutexLocker locker(&stateMutex);
        path = appPackagePath;
    }
    if (path.isEmpty())
        return -1;
    runCommand(CMD_RUN_APP_UPDATE, path, 0, 3000);
    // Opening a file for writing does not create missing folders, so the folder is made first. The
    // marker stays empty; it is closed when the object goes out of scope.
    QDir().mkpath(QFileInfo(updatedFlagPath()).path());
    QFile marker(updatedFlagPath());
    marker.open(QIODevice::WriteOnly | QIODevice::Truncate);
    return 0;
}

// The old progress and status are cleared before the command goes out, so a status request in
// between does not show the previous run.
int ZirAgent::runKSCUpdate()
{
    QString path;
    {
        QMutexLocker locker(&stateMutex);
        downloadProgress = 0;
        kscInstallProgress = 0;
        kscUpdateStatus = QStringLiteral("Downloading");
        path = kscPackagePath;
    }
    runCommand(CMD_RUN_KSC_UPDATE, path, 0, 3000);
    return 0;
}

// Takes only "DOWNLOADING,n" from the application report and "UPDATING,n" from the package report.
// Others leave the values alone, and the last known figure is logged.
void ZirAgent::onPackageProgress(int cmd, const QString &report)
{
    const QStringList parts = CommandText::split(report);
    int shown = 0;
    {
        QMutexLocker locker(&stateMutex);
        if (parts.size() >= 2) {
            const int percent = CommandText::toNumber(parts.at(1));
            if (cmd == CMD_REPT_APP_UPDATE && parts.at(0) == QLatin1String("DOWNLOADING")) {
                downloadProgress = percent;
            } else if (cmd == CMD_REPT_KSC_UPDATE && parts.at(0) == QLatin1String("UPDATING")) {
                // This switches makeKSCUpdateStatusJson from the download figure to the install
                // figure: after "UPDATING,40" it answers "Updating" with 40.
                kscUpdateStatus = QStringLiteral("Updating");
                kscInstallProgress = percent;
            }
        }
        shown = cmd == CMD_REPT_APP_UPDATE ? downloadProgress : kscInstallProgress;
    }
    agentLog(QStringLiteral("app update progress:%1").arg(shown));
}

QString ZirAgent::makeAppUpdateStatusJson()
{
    int progress;
    {
        QMutexLocker locker(&stateMutex);
        progress = downloadProgress;
    }
    return statusJson(timeText(), QStringLiteral("Downloading"), progress);
}

QString ZirAgent::makeKSCUpdateStatusJson()
{
    QString status;
    int progress;
    {
        QMutexLocker locker(&stateMutex);
        status = kscUpdateStatus;
        // downloadProgress is shared with the application update; which figure counts depends on
        // the status read under the same lock.
        progress = status == QLatin1String("Downloading") ? downloadProgress : kscInstallProgress;
    }
    return statusJson(timeText(), status, progress);
}

// Decides in a fixed order: the stored result word, then whether an update is running, then the
// number left in the camera's Progress.
QString ZirAgent::makeZirUpdateStatusJson()
{
    int mode;
    bool running;
    QString result;
    QString reason;
    {
        // Copied in a block of its own, because getZirUpdateProgress takes stateMutex itself.
        QMutexLocker locker(&stateMutex);
        mode = fwFromFile;
        running = busy || fwUpdateRequested;
        result = fwResultWord;
        reason = fwResultReason;
    }
    int download = 0, upload = 0, update = 0;
    const int p = getZirUpdateProgress(mode, &download, &upload, &update);
    agentLog(QStringLiteral("dl:%1 ul:%2 up:%3 total:%4").arg(download).arg(upload).arg(update).arg(p));
    // Ties a result word and its number from onZirUpdateReport to the page's status. The entry
    // without a word is -10, the answer for a camera missing from the list; it can be matched by
    // number only, hence the null test below.
    struct Word
    {
        const char *report;
        int progress;
        const char *status;
    };
    static const Word words[] = {{nullptr, -10, "Fail"},
                                 {"FAILED", -2, "Fail"},
                                 {"LATEST", -1, "Latest"},
                                 {"WRONG_FW", -3, "WrongFW"},
                                 {"CANT_DOWNGRADE", -4, "CantDowngrade"},
                                 {"DOWNLOAD_FAILED", -5, "DownloadFailed"},
                                 {"WRITE_FAILED", -6, "WriteFailed"}};
    // The update's own result decides, once it came: the camera list may be
    // read afresh meanwhile, and a phase at 100 % is not the end.
    if (!result.isEmpty()) {
        if (result == QLatin1String("SUCCESS"))
            return statusJson(timeText(), QStringLiteral("Success"), 0);
        // The reason is passed on only here. A result word found nowhere in the table falls
        // through to the tests below.
        for (const Word &w : words) {
            if (w.report && result == QLatin1String(w.report))
                return statusJson(timeText(), QLatin1String(w.status), 0, reason);
        }
    }
    // While running, the figure stays within 0 to 99: a camera missing for a moment (-10) shows 0,
    // and a total of 100 shows 99 until the result word comes.
    if (running)
        return statusJson(timeText(), QStringLiteral("Updating"), qBound(0, p, 99));
    // Without a stored result, a negative number still tells how the update ended. Any other
    // value, such as the 100 of an idle camera, counts as "Success".
    for (const Word &w : words) {
        if (p == w.progress)
            return statusJson(timeText(), QLatin1String(w.status), 0);
    }
    return statusJson(timeText(), QStringLiteral("Success"), 0);
}

// Text that is not a JSON object still sends the signal, with an empty address and port 0, so the
// receiver has to handle those.
void ZirAgent::writePairInfoFromJson(QString json)
{
    const QJsonObject object = QJsonDocument::fromJson(json.toUtf8()).object();
    emit writeVNTPairInfo(object.value(QStringLiteral("IP")).toString(),
                          object.value(QStringLiteral("Port")).toInt(0));
}

void ZirAgent::setAppPackagePath(const QString &path)
{
    QMutexLocker locker(&stateMutex);
    appPackagePath = path;
}

// Stores the check's answer and ends the check under one lock, so a thread woken in
// emitCheckKSCUpdate finds the new version and path already in place.
void ZirAgent::setKscPackage(const QString &version, const QString &path, const QString &checkResult)
{
    QMutexLocker locker(&stateMutex);
    latestKscVersion = version;
    kscPackagePath = path;
    kscCheckResult = checkResult;
    kscCheckRunning = false;
    kscCheckEnded.wakeAll();
}

QString ZirAgent::getLatestKscVersion() const
{
    QMutexLocker locker(&stateMutex);
    return latestKscVersion;
}

QString ZirAgent::getKscPackagePath() const
{
    QMutexLocker locker(&stateMutex);
    return kscPackagePath;
}

// Read by runZirFwUpdate when it builds a download location, so a change applies from the next
// update on.
void ZirAgent::setVntAddress(const QString &address)
{
    QMutexLocker locker(&stateMutex);
    vntAddress = address;
}

// Copies the fields under one lock, so they belong to the same moment; separate getters could mix
// values from before and after a report.
ZirAgent::UpdateState ZirAgent::updateState() const
{
    QMutexLocker locker(&stateMutex);
    UpdateState state;
    state.downloadProgress = downloadProgress;
    state.kscInstallProgress = kscInstallProgress;
    state.kscUpdateStatus = kscUpdateStatus;
    state.fwFromFile = fwFromFile;
    state.serverFwUpdate = serverFwUpdate;
    state.updatingUvcId = updatingUvcId;
    return state;
}
