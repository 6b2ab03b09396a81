/*
 * Takes a camera through a firmware update, from the version check to its return after the
 * restart, by buttons or silently with results sent through updateMsg. The downloader delivers
 * first the configuration and then the package to onSaveFileToDisk; the package is verified,
 * unpacked and handed to the upload worker or, for Kespa devices, to the shared fwUpdater. After
 * an upload, timers poll the reprogramming and then wait until the device count is back at its
 * earlier value. The state member ties the steps together: it decides what the update and OK
 * buttons do, which text the dot timer shows and which word a percentage is reported under.
 * deviceName and cameraIndex must be set before an update starts.
 */
#include "UiFirmwareUpdateDialog.h"

#include "FirmwareCheck.h"
#include "FirmwareModels.h"
#include "FirmwareUpdateTool.h"
#include "FormResources.h"
#include "KespaZirFWUpdater.h"
#include "UVCZirRegistry.h"
#include "UiFwUpdateProcess.h"
#include "Ui_UiFirmwareUpdateDialog.h"
#include "system/ArchiveMembers.h"
#include "system/BoundedUnpack.h"
#include "system/Paths.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QMovie>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

#include <memory>

Q_LOGGING_CATEGORY(lcFwDialog, "orbicon.update.dialog")

namespace {

const char *const kIniFile = "tevo_app_info";
// The normal window. The flashing pages drop the close button, and restoreWindowFlags returns to
// this set.
const Qt::WindowFlags kWindowFlags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                     | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
// Ten minutes, the wait that the abnormal page announces in its text.
constexpr int kAbnormalWaitSeconds = 600;
constexpr int kUnzipWaitMs = 120000;

// Cycles through one, two and three dots: "" gives ".", ".." gives "..." and "..." starts again
// with ".".
QString advanceDots(const QString &dots) { return dots.size() % 3 == 0 ? QStringLiteral(".") : dots + QLatin1Char('.'); }

} // namespace

// This class holds the two places where the dialog asks or tells the user something modally;
// setUser can replace it, so that nothing blocks on a real box.
void FirmwareDialogUser::warn(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

QString FirmwareDialogUser::chooseFile(QWidget *parent, const QString &title, const QString &filter)
{
    // A cancelled dialog returns an empty path, which on_manualUpdateButton_clicked treats as
    // nothing chosen.
    return QFileDialog::getOpenFileName(parent, title, QDir::currentPath(), filter);
}

UiFirmwareUpdateDialog::UiFirmwareUpdateDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::UiFirmwareUpdateDialog)
    , user(new FirmwareDialogUser)
{
    uploadWorker = new UiFwUpdateProcess;
    ui->setupUi(this);

    setWindowTitle(tr("Firmware Upgrade"));
    setWindowFlags(kWindowFlags);
    setModal(true);
    ui->okButton->hide();
    ui->fwProgressBar->hide();
    ui->warningLabel->hide();
    ui->noticeLabel->hide();
    ui->percentageLabel->hide();
    ui->cancelButton->setEnabled(true);
    // Stays disabled until a check has found a version to offer.
    ui->downloadUpdateButton->setEnabled(false);

    setIntervals(intervals);
    setClock(nullptr);
    // The shot makes the first look after a restart; restartTimer repeats it. Both end in
    // onRestartTimerTimeout.
    restartShot.setSingleShot(true);
    // The poll timer ticks on its own thread, while its timeout is delivered to the dialog's
    // thread, so the slot may touch widgets.
    kespaStatusTimer.moveToThread(&statusThread);

    connect(&dotTimer, &QTimer::timeout, this, &UiFirmwareUpdateDialog::onDotTimerTimeout);
    connect(&reprogramTimer, &QTimer::timeout, this, &UiFirmwareUpdateDialog::onReprogramTimerTimeout);
    connect(&reprogramPowerTimer, &QTimer::timeout, this, &UiFirmwareUpdateDialog::onReprogramPowerTimerTimeout);
    connect(&restartTimer, &QTimer::timeout, this, &UiFirmwareUpdateDialog::onRestartTimerTimeout);
    connect(&restartShot, &QTimer::timeout, this, &UiFirmwareUpdateDialog::onRestartTimerTimeout);
    connect(&abNormalTimer, &QTimer::timeout, this, &UiFirmwareUpdateDialog::onAbNormalTimeout);
    connect(&kespaStatusTimer, &QTimer::timeout, this, &UiFirmwareUpdateDialog::onKespaZirUpdateStatusTimerTimeout);
    // A QTimer has to be started on the thread it lives on. Starting it from the thread's started
    // signal does that, so statusThread.start() is all it takes to begin the poll.
    connect(&statusThread, &QThread::started, &kespaStatusTimer, QOverload<>::of(&QTimer::start));
    connect(&downloader, &IfFirmwareDownloader::sendPercentage, this, &UiFirmwareUpdateDialog::onSendPercentage);
    connect(&downloader, &IfFirmwareDownloader::networkIdle, this, &UiFirmwareUpdateDialog::onNetworkIdle);
    connect(this, &UiFirmwareUpdateDialog::cancelDownloading, &downloader, &IfFirmwareDownloader::onCancelDownloading);
    connect(&downloader, &IfFirmwareDownloader::saveFileToDisk, this, &UiFirmwareUpdateDialog::onSaveFileToDisk);
    // Queued, so emitting firmwareUpload returns at once and the emitting slot does not wait for
    // the upload.
    connect(this, &UiFirmwareUpdateDialog::firmwareUpload, uploadWorker, &UiFwUpdateProcess::onFirmwareUpload,
            Qt::QueuedConnection);
    connect(uploadWorker, &UiFwUpdateProcess::uploadFinish, this, &UiFirmwareUpdateDialog::onUploadFinish,
            Qt::QueuedConnection);
    connect(uploadWorker, &UiFwUpdateProcess::sendPercentage, this, &UiFirmwareUpdateDialog::onSendPercentage,
            Qt::QueuedConnection);

    fwUpdater = KespaZirFWUpdater::getInstance();
    // The updater is one shared object and outlives this dialog; awaitingCheck sorts out results
    // that belong to another one.
    connect(fwUpdater, &KespaZirFWUpdater::firmwareCheckResult, this, &UiFirmwareUpdateDialog::onFirmwareCheckResult);
}

UiFirmwareUpdateDialog::~UiFirmwareUpdateDialog()
{
    // The poll's thread ends before its timer goes.
    statusThread.quit();
    statusThread.wait();
    // Worker, user and ui were created without an owner, so they are freed here.
    delete uploadWorker;
    delete user;
    delete ui;
}

void UiFirmwareUpdateDialog::setIntervals(const FirmwareDialogIntervals &values)
{
    // The restart waits are not copied into a timer: they are read from intervals when a wait
    // starts, so new values apply from the next wait on.
    intervals = values;
    dotTimer.setInterval(intervals.dotMs);
    reprogramTimer.setInterval(intervals.reprogramMs);
    reprogramPowerTimer.setInterval(intervals.reprogramPowerMs);
    restartTimer.setInterval(intervals.restartTickMs);
    abNormalTimer.setInterval(intervals.abNormalMs);
    // The timer lives on the status thread once that runs; set it while it does not.
    if (!statusThread.isRunning())
        kespaStatusTimer.setInterval(intervals.kespaStatusMs);
}

// The clock counts milliseconds from any starting point, since just differences are used. Null
// installs a steady one that does not jump with the system time.
void UiFirmwareUpdateDialog::setClock(std::function<qint64()> newClock)
{
    if (!newClock) {
        // Held by a shared pointer so that the elapsed timer lives as long as the function and its
        // copies.
        auto steady = std::make_shared<QElapsedTimer>();
        steady->start();
        newClock = [steady] { return steady->elapsed(); };
    }
    clock = std::move(newClock);
}

void UiFirmwareUpdateDialog::setUser(FirmwareDialogUser *newUser)
{
    // The dialog owns the user object: the old one is deleted, and null brings back the default,
    // so user is never null.
    delete user;
    user = newUser ? newUser : new FirmwareDialogUser;
}

// ------------------------------------------------------------------ check

bool UiFirmwareUpdateDialog::kespaDevice()
{
    // Asks the connected device for its product id on each call; without a camera that id is 0.
    return fwUpdater->isKespaDevice(downloader.getProductId());
}

QString UiFirmwareUpdateDialog::configFileName()
{
    return IfFirmwareDownloader::dataFolder()
           + (kespaDevice() ? QStringLiteral("ZirUpdate.cfg") : QStringLiteral("TevoUpdate.cfg"));
}

QString UiFirmwareUpdateDialog::getSectionCode(int firmwareType) const
{
    return FirmwareModels::sectionCode(deviceName, firmwareType);
}

// Besides returning the value, this reads the firmware version from the device and stores it in
// currentVersion. A failed read empties currentVersion, so callers that show or compare it get the
// state of this very call.
QString UiFirmwareUpdateDialog::readConfig(const QString &key)
{
    const QString path = configFileName();
    char version[32] = {};
    if (downloader.getFirmwareVersion(version, cameraIndex) == 0)
        currentVersion = QString::fromLatin1(version, int(qstrnlen(version, sizeof version)));
    else
        currentVersion.clear();
    // The section depends on the version just read, so the version has to come first. Kespa
    // devices choose theirs by product id instead.
    const QString section = kespaDevice() ? fwUpdater->getFirmwareType(downloader.getProductId())
                                          : getSectionCode(FirmwareCheck::firmwareType(currentVersion));
    // A missing file is just logged here; the read below still runs, and onSaveFileToDisk and
    // continueSilentUpdate work with what it returns.
    if (!QFile::exists(path))
        qCDebug(lcFwDialog) << "Can't open the file!";
    const QString value = FirmwareCheck::readValue(path, section, key);
    qCDebug(lcFwDialog) << "readConfig" << value;
    return value;
}

QString UiFirmwareUpdateDialog::readExpansionConfig(const QString &key)
{
    // Reads TevoUpdate.cfg whatever the device, with a fixed section, and so needs no version.
    return FirmwareCheck::readValue(IfFirmwareDownloader::dataFolder() + QStringLiteral("TevoUpdate.cfg"),
                                    QStringLiteral("EW132"), key);
}

// Returns the dialog to its starting page and clears what an earlier update left behind. The
// device name is emptied too, so it has to be set after this call.
void UiFirmwareUpdateDialog::prepareCheck()
{
    char version[32] = {};
    // A failed read keeps the previous version text here, whereas readConfig would empty it.
    if (downloader.getFirmwareVersion(version, cameraIndex) == 0)
        currentVersion = QString::fromLatin1(version, int(qstrnlen(version, sizeof version)));
    ui->okButton->hide();
    ui->fwProgressBar->hide();
    ui->percentageLabel->hide();
    ui->fwProgressBar->setFixedWidth(400);
    ui->cancelButton->move(25, 155);
    ui->cancelButton->show();
    ui->manualUpdateButton->move(192, 155);
    ui->manualUpdateButton->show();
    ui->downloadUpdateButton->move(341, 155);
    ui->downloadUpdateButton->setText(tr("Auto Update"));
    ui->downloadUpdateButton->show();
    ui->downloadUpdateButton->setEnabled(false);
    ui->percentageLabel->setGeometry(430, 50, 59, 16);
    ui->cancelButton->setEnabled(true);
    // With StateChecked set below, each tick repaints the "Checking latest firmware" line until
    // onSaveFileToDisk stops the timer.
    dotTimer.start();
    state = StateChecked;
    networkReachable = true;
    reprogramStatusCount = 0;
    deviceMissingTicks = 0;
    deviceCount = 0;
    deviceName.clear();
    // A source left from a silent update would otherwise be downloaded instead of the path from
    // the configuration.
    packageSource.clear();
    silent = false;
    ui->warningLabel->hide();
    ui->remindCheck->hide();
    // A new check starts without the replug page of an earlier update.
    if (replugMovie)
        replugMovie->stop();
    ui->replugLabel->hide();
}

void UiFirmwareUpdateDialog::showCheckingMessage()
{
    // networkReachable turns false in onNetworkNoResponding, so the next tick replaces the
    // progress text with the connection message.
    ui->promptLabel->setText(networkReachable ? tr("Current firmware version:") + currentVersion + QLatin1Char('\n')
                                                + tr("Checking latest firmware") + dots
                                          : tr("No Internet connection or not able to locate server,\nplease check back later."));
}

void UiFirmwareUpdateDialog::showDeviceNotFound()
{
    // Stopped first, because a later tick in the checking, downloading or uploading state would
    // write over the message.
    dotTimer.stop();
    ui->promptLabel->setText(tr("Can not find the device, please make sure the device is\nconnected."));
    ui->fwProgressBar->hide();
    ui->percentageLabel->hide();
    ui->cancelButton->hide();
    ui->manualUpdateButton->hide();
    ui->downloadUpdateButton->hide();
    placeButton(ui->okButton, true);
    ui->okButton->show();
}

void UiFirmwareUpdateDialog::showCheckResult()
{
    // Read before the text is built: the call also refreshes currentVersion, which is shown beside
    // the latest one.
    const QString latest = readConfig(QStringLiteral("Version"));
    setFixedSize(500, 210);
    ui->promptLabel->setText(tr("New firmware is available.\nCurrent firmware version:") + currentVersion + QLatin1Char('\n')
                         + tr("Latest version: ") + latest + QLatin1Char('\n'));
    ui->cancelButton->move(192, 155);
    ui->okButton->hide();
    ui->fwProgressBar->hide();
    ui->percentageLabel->hide();
    ui->manualUpdateButton->hide();
    ui->cancelButton->show();
    ui->cancelButton->setEnabled(true);
    ui->downloadUpdateButton->setText(tr("Update"));
    ui->downloadUpdateButton->show();
    ui->downloadUpdateButton->setEnabled(true);
    // This state makes the button start a download; in a state past the download the same button
    // would start reprogramming.
    state = StateChecked;
    networkReachable = true;
    silent = false;
    ui->warningLabel->hide();
}

void UiFirmwareUpdateDialog::onSaveFileToDisk(bool status, int phase)
{
    if (!status) {
        // The word follows the step that failed: a package download or anything before it.
        emit updateMsg(state == StateDownloading ? QStringLiteral("DOWNLOAD_FAILED") : QStringLiteral("FAILED"));
        return;
    }
    // Phase 2 is a finished package and phase 1 a finished configuration; other phases are
    // ignored.
    if (phase == 2) {
        packageReady();
        return;
    }
    if (phase != 1)
        return;
    const QString latest = readConfig(QStringLiteral("Version"));
    // The state is still StateChecked, so a running dot timer would soon replace the result with
    // the checking text.
    dotTimer.stop();
    setFixedSize(500, 210);
    // Without an offer the update button stays disabled as prepareCheck left it, while a manual
    // file can still be chosen.
    if (!FirmwareCheck::offersUpdate(deviceName, currentVersion, latest)) {
        ui->promptLabel->setText(tr("No new firmware is available.\nCurrent firmware version:") + currentVersion
                             + QLatin1Char('\n') + tr("Latest version: ") + latest + QLatin1Char('\n'));
        setFixedSize(500, 245);
        return;
    }
    ui->promptLabel->setText(tr("New firmware is available.\nCurrent firmware version:") + currentVersion + QLatin1Char('\n')
                         + tr("Latest version: ") + latest + QLatin1Char('\n')
                         + tr("Select Auto Update to use latest firmware."));
    ui->downloadUpdateButton->setEnabled(true);
    ui->cancelButton->setEnabled(true);
}

// ------------------------------------------------------------ silent road

void UiFirmwareUpdateDialog::onSilentUpdate(QString zirName, QString Url, int ZirId)
{
    // A check still waiting for its configuration is dropped for this one.
    disconnect(silentWatch);
    disconnect(silentEnd);
    deviceName = zirName;
    cameraIndex = ZirId;
    // The downloader keeps its own index for the device requests, and the dialog passes its own
    // for the version. Both must name the same camera.
    downloader.cameraIndex = ZirId;
    // Idle until the versions have been compared; meanwhile percentages of the configuration
    // download move the bar but are not reported.
    state = StateIdle;
    if (!downloader.isDeviceConnected()) {
        emit updateMsg(QStringLiteral("FAILED"));
        return;
    }
    // An empty Url means check first and then take the package from the configuration; a given Url
    // names the package itself.
    if (Url.isEmpty()) {
        downloader.setPackageDownload(false);
        const QString host = IfFirmwareDownloader::downloadHost();
        QString path = QStringLiteral("/USBZir/check4Update/TevoUpdate.cfg");
        // The marker file in the data folder selects the test configuration and is looked at
        // before the device kind.
        if (QFile::exists(IfFirmwareDownloader::dataFolder() + QStringLiteral("OTA_TEST_ENABLE")))
            path = QStringLiteral("/USBZir/test/TevoUpdate.cfg");
        else if (kespaDevice())
            path = QStringLiteral("/Kespa/check4Update/ZirUpdate.cfg");
        // A configuration left from an earlier check must not stand in for
        // this one.
        QFile::remove(IfFirmwareDownloader::dataFolder() + QUrl(path).fileName());
        if (host.isEmpty()) {
            emit updateMsg(QStringLiteral("FAILED"));
            return;
        }
        // The check goes on when the download has ended, its retries included.
        auto failed = std::make_shared<bool>(false);
        // The flag is shared because both lambdas run after this function has returned.
        silentWatch = connect(&downloader, &IfFirmwareDownloader::saveFileToDisk, this,
                              [failed](bool ok, int) { *failed = !ok; });
        const auto ended = [this, failed, Url] {
            // Both connections go before anything else, so one download continues the update once
            // and later downloads of the package do not come back here.
            disconnect(silentWatch);
            disconnect(silentEnd);
            if (*failed)
                return; // reported as "FAILED" by the download's end
            continueSilentUpdate(Url);
        };
        downloader.startDownload(QUrl(host + path), false, false);
        // A download that has already ended sends no further downloadEnded, so the continuation is
        // called directly; otherwise the silent update would hang without a result.
        if (downloader.isDownloadRunning())
            silentEnd = connect(&downloader, &IfFirmwareDownloader::downloadEnded, this, ended);
        else
            ended();
        return;
    }
    continueSilentUpdate(Url);
}

void UiFirmwareUpdateDialog::continueSilentUpdate(const QString &Url)
{
    // Read on both roads, since it also sets currentVersion, which startUpload compares with the
    // new file later.
    const QString latest = readConfig(QStringLiteral("Version"));
    if (Url.isEmpty()) {
        // Without a configuration or a version there is nothing to compare.
        if (latest.isEmpty() || currentVersion.isEmpty()) {
            emit updateMsg(QStringLiteral("FAILED"));
            return;
        }
        // An equal or newer installed version ends the check with "LATEST".
        if (!FirmwareCheck::sortsBefore(currentVersion, latest)) {
            emit updateMsg(QStringLiteral("LATEST"));
            return;
        }
    }
    // Needed before the calls below: in another state the download button would take the reprogram
    // road.
    state = StateChecked;
    packageSource = Url;
    silent = true;
    // A source without "http" is taken as a local path, for example "C:\fw\1.2.dat", and goes the
    // way of a chosen file. Web addresses and the empty source go through a download.
    if (!Url.isEmpty() && !Url.contains(QLatin1String("http")))
        on_manualUpdateButton_clicked();
    else
        on_downloadUpdateButton_clicked();
}

QString UiFirmwareUpdateDialog::modelForWarning(bool manual) const
{
    // Keeps the name up to the first bracket: "Cam(2)" becomes "Cam". A name without one is kept
    // whole.
    QString model = deviceName.section(QLatin1Char('('), 0, 0);
    return manual ? FirmwareModels::manualWarningModel(model) : model;
}

bool UiFirmwareUpdateDialog::warnWhenInUse(bool manual)
{
    // The device is asked last, so silent updates and speakerphones cost no query. True means that
    // the user was warned and the caller must stop.
    if (silent || FirmwareModels::isSpeakerphone(deviceName) || !downloader.isVideoInUse())
        return false;
    dotTimer.stop();
    const QString model = modelForWarning(manual);
    user->warn(this, tr("Warning"),
               tr("During firmware update, %1 can't be used by another application.  Please close any communication "
                  "or streaming applications using %2 first!\n")
                   .arg(model, model));
    return true;
}

void UiFirmwareUpdateDialog::showDialog()
{
    // A silent update keeps its window hidden; it reports through updateMsg instead.
    if (!silent)
        show();
}

void UiFirmwareUpdateDialog::on_downloadUpdateButton_clicked()
{
    // StateDownloading is accepted as well: after the in-use warning the state is already set but
    // no download runs, and a second click must be able to try again.
    if (state == StateChecked || state == StateDownloading) {
        state = StateDownloading;
        if (warnWhenInUse(false))
            return;
        ui->promptLabel->setText(tr("Downloading"));
        ui->fwProgressBar->setValue(0);
        ui->fwProgressBar->setFixedWidth(400);
        ui->fwProgressBar->show();
        ui->percentageLabel->setText(QStringLiteral("0%"));
        ui->percentageLabel->show();
        ui->cancelButton->move(341, 155);
        ui->manualUpdateButton->hide();
        ui->downloadUpdateButton->hide();
        ui->remindCheck->hide();
        downloader.setPackageDownload(true);
        downloader.setPackageReport(true);
        // Tells the listeners that an update is under way; stopEverything emits the opposite.
        emit updateFWing(true);
        // packageSource is kept through the download, because packageReady recognises a directly
        // named package by it.
        const QString source = packageSource.isEmpty() ? readConfig(QStringLiteral("Path")) : packageSource;
        // Returns at once; the work continues in onSaveFileToDisk when the package has arrived.
        downloader.startDownload(QUrl(source), false, false);
        dotTimer.start();
        return;
    }
    // The reprogram road, after an upload.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    // Changing window flags hides a visible window, so it has to be shown again.
    showDialog();
    state = StateUpdating;
    ui->promptLabel->setText(tr("Reprogramming device"));
    ui->fwProgressBar->setValue(0);
    ui->fwProgressBar->show();
    ui->percentageLabel->setText(QStringLiteral("0%"));
    ui->percentageLabel->show();
    ui->warningLabel->setGeometry(25, 90, 341, 21);
    ui->warningLabel->show();
    ui->cancelButton->hide();
    ui->downloadUpdateButton->hide();
    dotTimer.stop();
    // An all-zero record starts the reprogramming and is then read back. From here on
    // reprogramTimer polls the status; neither result is checked, so a refusal shows up in that
    // poll.
    char record[60] = {};
    downloader.setIspReprogram(record);
    downloader.getIspReprogram();
    reprogramTimer.start();
}

void UiFirmwareUpdateDialog::on_manualUpdateButton_clicked()
{
    if (warnWhenInUse(true))
        return;
    QString path;
    if (packageSource.isEmpty()) {
        path = user->chooseFile(this, tr("Open File"),
                                FirmwareModels::takesArchiveFiles(deviceName) ? tr("Files(*.dat *.7z)") : tr("Files(*.dat)"));
    } else {
        // Backslashes are turned so that the search for the last separator finds it in a Windows
        // path too.
        path = QString(packageSource).replace(QLatin1Char('\\'), QLatin1Char('/'));
        // Cleared once used, so that a later click asks for a file again.
        packageSource.clear();
    }
    // "C:/fw/1.2.dat" splits into "C:/fw/" and "1.2.dat". Without a slash cut is -1, which makes
    // the folder empty and the name the whole path.
    const int cut = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = path.left(cut + 1);
    const QString name = path.mid(cut + 1);
    // The file goes on by its folder and name; the process's working folder
    // stays where the rest of the application expects it.
    if (!name.isEmpty() && !FirmwareCheck::versionOfFileName(name).isEmpty()) {
        startUpload(name, folder);
        return;
    }
    // A silent road always ends with a result.
    if (silent)
        emit updateMsg(QStringLiteral("FAILED"));
}

// On false, refusal holds the reason for a rejected package, or stays empty when no unzip program
// was found or the folder could not be made.
bool UiFirmwareUpdateDialog::unpackPackage(const QString &package)
{
    refusal.clear();
    // Nothing of an earlier package may stand in for this one.
    const QString folder = IfFirmwareDownloader::dataFolder() + QStringLiteral("fwpackage");
    QDir(folder).removeRecursively();
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (unzip.isEmpty())
        return false;
    // Runs one listing command. A timeout of 120 seconds, a crash and a nonzero exit code all
    // count as failure, and out is filled just on success.
    auto list = [&](const QStringList &arguments, QByteArray *out) {
        QProcess p;
        p.start(unzip, arguments);
        if (!p.waitForFinished(kUnzipWaitMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return false;
        *out = p.readAllStandardOutput();
        return true;
    };
    // Names, then kinds and declared sizes: nothing is written before both pass.
    QByteArray names, verbose;
    QList<ArchiveMembers::Member> members;
    // The two listings are read together: the short one gives the names and the long one the kinds
    // and sizes. One that fails, or a pair that cannot be matched into members, refuses the
    // package.
    if (!list({QStringLiteral("-Z1"), package}, &names) || !list({QStringLiteral("-Zl"), package}, &verbose)
        || !ArchiveMembers::fromZipListing(names, verbose, &members)) {
        refusal = QStringLiteral("not a readable package");
        return false;
    }
    const ArchiveMembers::Verdict verdict = ArchiveMembers::check(members);
    if (!verdict.accepted()) {
        qCDebug(lcFwDialog) << "package refused:" << verdict.reason;
        refusal = verdict.reason;
        return false;
    }
    // The folder was removed at the start, so it is created anew here, after the listing has
    // passed.
    if (!Paths::ensurePrivateDir(folder))
        return false;
    // A member's data may inflate past the size the listing declared.
    const BoundedUnpack::Run run =
        BoundedUnpack::run(unzip, {QStringLiteral("-d"), folder, QStringLiteral("-o"), package}, folder,
                           ArchiveMembers::declaredBytes(members), kUnzipWaitMs);
    if (run.result == BoundedUnpack::Result::Done)
        return true;
    refusal = BoundedUnpack::describe(run);
    qCDebug(lcFwDialog) << "package refused:" << refusal;
    // Whatever a stopped run wrote is removed again, so no half-unpacked file can be uploaded.
    QDir(folder).removeRecursively();
    return false;
}

bool UiFirmwareUpdateDialog::enterUploadPage()
{
    // The device may have been unplugged during the download. False tells the caller to stop: the
    // page is already shown, and a silent update has its result.
    if (!downloader.isDeviceConnected()) {
        showDeviceNotFound();
        if (silent)
            emit updateMsg(QStringLiteral("FAILED"));
        return false;
    }
    state = StateUploading;
    if (FirmwareModels::showsUpdatingPage(deviceName)) {
        // The close button goes because closing the window runs stopEverything, which would send
        // an abort to the device.
        setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
        showDialog();
        ui->promptLabel->setText(tr("Updating the device."));
        ui->warningLabel->show();
        ui->cancelButton->hide();
    } else {
        ui->promptLabel->setText(tr("Uploading to device."));
    }
    ui->fwProgressBar->setValue(0);
    return true;
}

void UiFirmwareUpdateDialog::packageReady()
{
    const QString dataFolder = IfFirmwareDownloader::dataFolder();
    // The package was named directly, so its file name comes from the URL and not from the
    // configuration. It is uploaded as it is, and clearing the source makes the next package
    // follow the configuration again.
    if (!packageSource.isEmpty()) {
        const QString name = QUrl(packageSource).fileName(QUrl::FullyDecoded);
        state = StateUploading;
        packageSource.clear();
        startUpload(name, dataFolder);
        return;
    }
    qCDebug(lcFwDialog) << "settingFilePath : " << dataFolder;
    // Takes the last segment of the path, so "/a/b/fw.zip" gives "fw.zip", the name looked up in
    // the data folder.
    const QString packageName = readConfig(QStringLiteral("Path")).section(QLatin1Char('/'), -1);
    const QString package = dataFolder + packageName;
    // The CRC first: nothing of a damaged package is unpacked, and a
    // configuration without one vouches for no package at all.
    const QString crc = readConfig(QStringLiteral("CRC"));
    if (crc.isEmpty()) {
        QFile::remove(package);
        emit updateMsg(resultWithReason(QStringLiteral("DOWNLOAD_FAILED"), QStringLiteral("no CRC in the configuration")));
        return;
    }
    const bool same = calcCRC32(package, crc);
    qCDebug(lcFwDialog) << "calcFileCRC32" << (same ? "true" : "false");
    if (!same) {
        // A package that does not match is deleted, so it cannot be resumed or used later.
        QFile::remove(package);
        emit updateMsg(QStringLiteral("DOWNLOAD_FAILED"));
        return;
    }
    // With an empty name the package path would be the data folder itself, so unpacking is
    // skipped.
    const bool unpacked = !packageName.isEmpty() && unpackPackage(package);
    // The archive is no longer needed either way; the upload works from the unpacked folder.
    QFile::remove(package);
    if (!unpacked) {
        emit updateMsg(resultWithReason(QStringLiteral("DOWNLOAD_FAILED"), refusal));
        return;
    }
    ui->promptLabel->clear();
    if (!enterUploadPage())
        return;
    ui->percentageLabel->setText(QStringLiteral("0%"));
    const QString version = readConfig(QStringLiteral("Version"));
    const QString folder = dataFolder + QStringLiteral("fwpackage/");
    // Kespa files go through startUpload, which has the library check them first. A missing file
    // is just logged here and left to that check.
    if (kespaDevice()) {
        const QString name = version + QStringLiteral(".dat");
        if (!QFile::exists(folder + name))
            qCDebug(lcFwDialog) << "OTA ISP file does not exist:" << name;
        startUpload(name, folder);
        return;
    }
    // Without a version the file name would be just ".dat".
    if (version.isEmpty()) {
        emit updateMsg(QStringLiteral("FAILED"));
        return;
    }
    newVersion = version;
    serialNumber = downloader.getSerialNumber();
    qCDebug(lcFwDialog) << "FW_UPDATE_UPLOAD updateVersion" << newVersion;
    // Goes straight to the worker with the version from the configuration; the verdict on versions
    // belongs to startUpload.
    emit firmwareUpload(deviceName, newVersion + QStringLiteral(".dat"), folder, serialNumber, cameraIndex);
}

void UiFirmwareUpdateDialog::startUpload(const QString &name, const QString &folder)
{
    fwFileName = name;
    fwFilePath = folder;
    // Kept in a member because the status poll needs it later, when the device may not answer.
    productId = downloader.getProductId();
    qCDebug(lcFwDialog) << "DevicePID : " << productId;
    if (fwUpdater->isKespaDevice(productId)) {
        // The library is shared and handles one update at a time, so a second dialog fails at once
        // instead of disturbing the first.
        if (fwUpdater->isBusy()) {
            state = StateFailed;
            emit updateMsg(QStringLiteral("FAILED"));
            return;
        }
        KespaZirFWUpdater::KespaCameraInfo info;
        info.vendorId = FirmwareUpdateTool::kMakerVendorId;
        info.productId = productId;
        fwUpdater->setCameraInfo(info);
        const QString path = fwFilePath + fwFileName;
        qCDebug(lcFwDialog) << "Checking firmware file:" << path;
        if (!QFile::exists(path))
            qCDebug(lcFwDialog) << "Firmware file does not exist";
        // Set before the call, so that a result arriving while it still runs is accepted.
        awaitingCheck = true;
        if (!fwUpdater->checkFirmwareFile(path)) {
            // No result follows a check the library did not take.
            awaitingCheck = false;
            state = StateFailed;
            emit updateMsg(QStringLiteral("FAILED"));
            return;
        }
        emit updateFWing(true);
        // While this flag is set, isVideoInUse answers false without querying the device.
        // finishKespaPoll clears it at the end of the poll, and stopEverything on a cancel.
        UVCZirRegistry::instance()->firmwareUpdating = true;
        state = StateUpdating;
        return;
    }
    dotTimer.stop();
    // Drops the last four characters, the length of ".dat": "1.2.3.dat" becomes "1.2.3".
    newVersion = name.left(name.size() - 4);
    qCDebug(lcFwDialog).noquote() << "uploadFirmware updateVersion from old(" + currentVersion + ") to new(" + newVersion + ")";
    ui->promptLabel->clear();
    // Compares model and versions before anything is sent. Both refusals leave the dots stopped,
    // so their text stays visible.
    switch (FirmwareCheck::uploadVerdict(deviceName, currentVersion, newVersion)) {
    case FirmwareCheck::UploadVerdict::WrongFirmware:
        ui->promptLabel->setText(tr("This firmware is incompatible with the selected device!"));
        emit updateMsg(QStringLiteral("WRONG_FW"));
        return;
    case FirmwareCheck::UploadVerdict::CantDowngrade:
        ui->promptLabel->setText(tr("Firmware version cannot be downgraded!"));
        qCDebug(lcFwDialog) << "Firmware version cannot be downgraded!";
        emit updateMsg(QStringLiteral("CANT_DOWNGRADE"));
        return;
    case FirmwareCheck::UploadVerdict::Start:
        break;
    }
    dotTimer.start();
    ui->fwProgressBar->show();
    ui->percentageLabel->show();
    ui->cancelButton->move(341, 155);
    ui->manualUpdateButton->hide();
    ui->downloadUpdateButton->hide();
    if (!enterUploadPage())
        return;
    // Read now, while the device still answers; the second upload of a two-part update uses it
    // again.
    serialNumber = downloader.getSerialNumber();
    ui->percentageLabel->setText(QStringLiteral("0%"));
    downloader.setPackageDownload(true);
    downloader.setPackageReport(false);
    emit updateFWing(true);
    // Paired with ispReboot(false), which the failure pages and the end of the restart wait emit.
    emit ispReboot(true);
    emit firmwareUpload(deviceName, fwFileName, fwFilePath, serialNumber, cameraIndex);
}

// ---------------------------------------------------------- flashing phases

int UiFirmwareUpdateDialog::reprogramPercent(const char *text, int lastByte, int low, int high)
{
    // The text starts with the current part and the part count as single digits, and lastByte is
    // the percentage within the part. For "2,4" with 50 in a window of 50 to 90: (200 + 50 - 100)
    // / 4 = 37, and 50 + 37 * 40 / 100 = 64.
    const int p = text[0] - '0';
    const int t = text[2] - '0';
    // Without a part count there is nothing to divide by.
    if (p < 1 || t < 1 || t > 9)
        return 0;
    // A device counting past its parts still shows no more than the window's end.
    return qBound(low, low + ((p * 100 + lastByte - 100) / t) * (high - low) / 100, high);
}

int UiFirmwareUpdateDialog::refusalReason(const char *text)
{
    // The reason is the digit just before the last comma ("0,3," is 3).
    const int n = int(qstrnlen(text, 58));
    // The scan keeps overwriting the position, so the last comma wins. No comma, a comma at the
    // very start or a non-digit before it gives -1, which the caller treats as no known reason.
    int comma = -1;
    for (int i = 0; i < n; ++i)
        if (text[i] == ',')
            comma = i;
    if (comma < 1 || text[comma - 1] < '0' || text[comma - 1] > '9')
        return -1;
    return text[comma - 1] - '0';
}

int UiFirmwareUpdateDialog::restartLimit(const QString &name)
{
    // Number of repeated looks for the restarted device, one per restartTimer tick, before it
    // counts as lost.
    return FirmwareModels::inDialogSet(name, FirmwareModels::DialogSet::S0) ? 100 : 50;
}

// Leaves state as it is: OK then closes the dialog, unless the state is StateFailed, where it
// looks for the device again.
void UiFirmwareUpdateDialog::showFailurePage(const QString &text)
{
    ui->promptLabel->setText(text);
    ui->fwProgressBar->hide();
    ui->percentageLabel->hide();
    ui->cancelButton->hide();
    placeButton(ui->okButton, true);
    ui->okButton->show();
}

void UiFirmwareUpdateDialog::startRestartWait(int ms)
{
    // Starting a running single shot begins its wait anew, so two calls still lead to one first
    // look.
    restartShot.start(ms);
}

void UiFirmwareUpdateDialog::onUploadFinish(int code)
{
    UVCZirRegistry::instance()->firmwareUpdating = false;
    dotTimer.stop();
    ui->promptLabel->clear();
    if (code == UiFwUpdateProcess::CODE_SUCCESS) {
        // These models need no separate reprogram step: after the upload the dialog just waits for
        // them to come back.
        if (FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S1) || (FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S2) && !FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S3))) {
            emit ispReboot(true);
            // Taken before the device drops off, as the number that onRestartTimerTimeout waits to
            // see again.
            deviceCount = downloader.countDevices(deviceName);
            ui->promptLabel->setText(tr("Device is restarting") + dots);
            startRestartWait(intervals.restartShortMs);
        } else if (FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S4)) {
            char record[60] = {};
            downloader.setIspReprogram(record);
            downloader.getIspReprogram();
            reprogramTimer.start();
        } else {
            ui->promptLabel->setText(tr("<font color = 'red'>Please make sure USB & Power are connected!</font><br>During "
                                    "firmware update process, please do not disconnect<br>power and cables of computer "
                                    "and Zolt peripherals.<br>Any interruption may cause device malfunction."));
            ui->fwProgressBar->hide();
            ui->percentageLabel->hide();
            ui->cancelButton->move(192, 155);
            ui->downloadUpdateButton->setText(tr("Continue"));
            // The state is now past the download, so a click on "Continue" takes the reprogram
            // road. A silent update makes that click itself below.
            ui->downloadUpdateButton->setEnabled(true);
            ui->downloadUpdateButton->show();
            if (silent)
                on_downloadUpdateButton_clicked();
        }
        downloader.reOpenHid(0);
        return;
    }
    const QString message = FirmwareCheck::uploadFailureMessage(code);
    // Codes without a message, whatever they are, change no page and send no result.
    if (!message.isEmpty()) {
        showFailurePage(FirmwareCheck::uploadFailurePage(code));
        if (code == UiFwUpdateProcess::CODE_FILE_NOT_CORRECT)
            ui->warningLabel->hide();
        emit updateMsg(message);
        // No restart follows a failed upload, so the wait for one is called off.
        emit ispReboot(false);
        if (code == UiFwUpdateProcess::CODE_USB_NOT_FOUND)
            emit NotifyVideoChangeEvent();
    }
    downloader.reOpenHid(0);
}

void UiFirmwareUpdateDialog::onReprogramTimerTimeout()
{
    if (!downloader.isDeviceConnected()) {
        ++deviceMissingTicks;
        // Stopped so that it cannot start a restart wait while the device is missing.
        reprogramPowerTimer.stop();
        qCDebug(lcFwDialog) << "FW_UPDATE_ABNORMAL USB disconnect";
        // Six ticks in a row without the device are needed, since a tick that finds it resets the
        // count. A short dropout therefore does not end the update.
        if (deviceMissingTicks == 6) {
            reprogramTimer.stop();
            state = StateFailed;
            // The device may still be writing on its own power: the
            // countdown tells the user how long to wait before replugging.
            abnormalSince = clock();
            abNormalTimer.start();
            emit updateMsg(QStringLiteral("FAILED"));
            emit ispReboot(false);
            emit NotifyVideoChangeEvent();
        }
        return;
    }
    dots = advanceDots(dots);
    deviceMissingTicks = 0;
    // The status is asked for by writing a zero command first and is then read back; the write
    // alone returns nothing.
    downloader.setIspStatus(0);
    int status = 0;
    int lastByte = 0;
    char text[58] = {};
    // The device is listed but does not answer. The upload's failure path then shows the page,
    // sends the result and reopens the HID.
    if (downloader.getIspStatus(status, text, lastByte) != 0) {
        qCDebug(lcFwDialog) << "Hid disconnect!";
        reprogramTimer.stop();
        onUploadFinish(UiFwUpdateProcess::CODE_USB_NOT_FOUND);
        return;
    }
    const bool videoHid = downloader.getHidDeviceType() == 0;
    switch (status) {
    case 6: { // error
        const int reason = refusalReason(text);
        downloader.reOpenHid(0);
        // 3 stands for a wrong model and 2 for a downgrade. With any other reason the poll goes on
        // and the next tick asks again.
        if (reason == 3 || reason == 2) {
            reprogramTimer.stop();
            showFailurePage(reason == 3 ? tr("This firmware is incompatible with the selected device!")
                                        : tr("Firmware version cannot be downgraded!"));
            ui->warningLabel->hide();
            emit updateMsg(reason == 3 ? QStringLiteral("WRONG_FW") : QStringLiteral("CANT_DOWNGRADE"));
            // The device stays as it was and does not restart: the hub and
            // the executor take device changes again.
            emit ispReboot(false);
        }
        break;
    }
    case 3:
        ui->promptLabel->setText(tr("Reprogramming device") + dots);
        break;
    case 4: {
        // The window of the bar that this stage fills. Models flashed in two stages get a separate
        // range for each, so the bar does not fall back: with set S9 the video stage covers 40 to
        // 50 and the other 70 to 90.
        int low = 0, high = 90;
        if (FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S5)) {
            low = 50;
        } else if (FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S6)) {
            low = FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S7) && videoHid ? 40 : 70;
            // Follows from the line above: the video stage ends at 50, the other at 90.
            high = low == 40 ? 50 : 90;
        } else if (FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S8)) {
            low = 40;
        } else if (FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S9)) {
            low = videoHid ? 40 : 70;
            high = videoHid ? 50 : 90;
        }
        const int percent = reprogramPercent(text, lastByte, low, high);
        ui->promptLabel->setText(tr("Reprogramming device") + dots);
        ui->fwProgressBar->setValue(percent);
        // The comma marks a progress report; results carry none.
        emit updateMsg(QStringLiteral("UPDATING,%1").arg(percent));
        ui->percentageLabel->setText(QStringLiteral("%1%").arg(percent));
        emit ispReboot(true);
        break;
    }
    case 5: {
        qCDebug(lcFwDialog) << "rev ST_REBOOT";
        // One restart and one result: the power phase ends here as well.
        reprogramPowerTimer.stop();
        // A model with a second component has finished just its video part at this point.
        const bool twoPart = (FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S10) || FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S9)) && videoHid;
        if (twoPart) {
            reprogramTimer.stop();
            const QString component = FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S9) ? QStringLiteral("RLA46") : QStringLiteral("RLA35+");
            // Uploads the second component from the installed parts folder, for example
            // "1.2.3.audio.dat". Its own onUploadFinish carries on from there, so no restart wait
            // begins yet.
            emit firmwareUpload(component, newVersion + QStringLiteral(".audio.dat"), Paths::firmwarePartsDir() + QLatin1Char('/'),
                                serialNumber, cameraIndex);
            break;
        }
        // Counted before the reboot commands below, while the device is still listed.
        deviceCount = downloader.countDevices(deviceName);
        if (FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S11))
            downloader.setIspReboot(true);
        ui->promptLabel->setText(tr("Device is restarting") + dots);
        // Flashing ends at 90; the rest of the bar stands for the restart.
        ui->fwProgressBar->setValue(90);
        emit updateMsg(QStringLiteral("UPDATING,90"));
        ui->percentageLabel->setText(QStringLiteral("90%"));
        reprogramTimer.stop();
        // The first matching set decides the wait. Sets S12 and S13 restart without their HID
        // being opened again; the others reopen it, because S14 and S15 still have to receive a
        // reboot command through it.
        int wait = intervals.restartShortMs;
        if (FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S12)) {
            wait = intervals.restartSpeakerMs;
        } else if (FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S13)) {
            wait = intervals.restartLongMs;
        } else {
            downloader.reOpenHid(0);
            if (FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S14)) {
                downloader.setIspReboot(false);
                wait = intervals.restartRebootMs;
            } else if (FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S15)) {
                downloader.rebootDevice();
                wait = intervals.restartRebootMs;
            }
        }
        startRestartWait(wait);
        break;
    }
    case 7: {
        // Restarted by every report of this status, so it fires just when the reports have stopped
        // for a whole interval, which is taken as the restart. The first report does nothing more
        // than arm it.
        reprogramPowerTimer.start();
        if (reprogramStatusCount == 0) {
            reprogramStatusCount = 1;
            break;
        }
        reprogramPowerTimer.stop();
        // Scales the whole range to 0 to 90, leaving room for the restart: 50 becomes 45 and 100
        // becomes 90.
        const int percent = reprogramPercent(text, lastByte, 0, 100) * 9 / 10;
        ui->promptLabel->setText(tr("Reprogramming device") + dots);
        ui->fwProgressBar->setValue(percent);
        emit updateMsg(QStringLiteral("UPDATING,%1").arg(percent));
        ui->percentageLabel->setText(QStringLiteral("%1%").arg(percent));
        reprogramPowerTimer.start();
        // Reached from a raw value of 99 on (99 * 9 / 10 = 89). The poll ends and the power timer
        // started above leads on to the restart wait.
        if (percent > 88)
            reprogramTimer.stop();
        // Renewed with each report, so the last count before the device vanishes is the one to
        // wait for.
        deviceCount = downloader.countDevices(deviceName);
        qCDebug(lcFwDialog) << "ST_POWERISP " << deviceCount;
        ++reprogramStatusCount;
        break;
    }
    default:
        break;
    }
}

void UiFirmwareUpdateDialog::onReprogramPowerTimerTimeout()
{
    ui->promptLabel->setText(tr("Device is restarting") + dots);
    ui->fwProgressBar->setValue(90);
    ui->percentageLabel->setText(QStringLiteral("90%"));
    // Both timers stop, so a late status cannot start a second restart wait.
    reprogramTimer.stop();
    reprogramPowerTimer.stop();
    startRestartWait(FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S12) ? intervals.restartSpeakerMs
                                                                              : intervals.restartShortMs);
}

void UiFirmwareUpdateDialog::onRestartTimerTimeout()
{
    const int now = downloader.countDevices(deviceName);
    qCDebug(lcFwDialog) << "curDeviceCount  " << deviceCount << "    getDeviceCount   " << now;
    // A count of 0 means that no device was seen before the restart, so an equal count would prove
    // nothing.
    if (deviceCount != 0 && now == deviceCount) {
        restoreWindowFlags();
        showDialog();
        if (wideLayout)
            ui->promptLabel->setGeometry(33, 0, 607, 135);
        ui->promptLabel->setText(tr("Your device has latest firmware now."));
        ui->fwProgressBar->hide();
        ui->percentageLabel->hide();
        ui->warningLabel->hide();
        ui->okButton->show();
        restartTimer.stop();
        // Reset so that the next update starts with the full number of looks.
        restartTicks = 0;
        emit ispReboot(false);
        emit updateMsg(QStringLiteral("SUCCESS"));
        emit updateFirmwareVersion();
        emit ispCompleted();
        state = StateIdle;
        return;
    }
    // Stays 0 after a failure: then one look has to find the device, and no repetition is started.
    int limit = 0;
    if (state != StateFailed) {
        // The first look comes from the single shot; from here on the repeating timer goes on.
        if (!restartTimer.isActive())
            restartTimer.start();
        limit = restartLimit(deviceName);
    }
    // With a limit of 50 the first 50 looks return here and the 51st reports the device as
    // missing.
    if (restartTicks++ < limit)
        return;
    restoreWindowFlags();
    showDialog();
    restartTimer.stop();
    restartTicks = 0;
    ui->promptLabel->setText(tr("Restarted, but device not found..."));
    ui->fwProgressBar->hide();
    ui->percentageLabel->hide();
    ui->warningLabel->hide();
    ui->okButton->show();
    qCDebug(lcFwDialog) << "Restarted, but device not found...";
    emit updateMsg(QStringLiteral("FAILED"));
    emit ispReboot(false);
    emit NotifyVideoChangeEvent();
    // Idle, so that OK closes the dialog instead of looking once more.
    state = StateIdle;
}

QString UiFirmwareUpdateDialog::resultWithReason(const QString &word, const QString &reason)
{
    // Joins word and reason with a colon and turns commas into semicolons: "FAILED" with "a, b"
    // becomes "FAILED:a; b". An empty reason leaves the bare word.
    if (reason.isEmpty())
        return word;
    // The executor tells a result from a progress report by its comma.
    return word + QLatin1Char(':') + QString(reason).replace(QLatin1Char(','), QLatin1Char(';'));
}

void UiFirmwareUpdateDialog::onSendPercentage(int percentage)
{
    // Download, worker and library all report here, so the range is enforced once for the bar, the
    // label and the message.
    percentage = qBound(0, percentage, 100);
    const QString shown = QStringLiteral("%1%").arg(percentage);
    ui->fwProgressBar->setValue(percentage);
    // An unchanged percentage gets a trailing space, or loses it again, so the label's text
    // differs from the last one each time.
    ui->percentageLabel->setText(ui->percentageLabel->text() == shown ? shown + QLatin1Char(' ') : shown);
    const char *word = state == StateDownloading ? "DOWNLOADING"
                       : state == StateUploading ? "UPLOADING"
                       : state == StateUpdating  ? "UPDATING"
                                                 : nullptr;
    // In the other states the bar moves but nothing is reported.
    if (word)
        emit updateMsg(QStringLiteral("%1,%2").arg(QLatin1String(word)).arg(percentage));
}

// ------------------------------------------------------- professional line

void UiFirmwareUpdateDialog::onFirmwareCheckResult(bool isValid)
{
    // The library has one check and every dialog hears its result: only
    // the dialog that asked goes on.
    if (!awaitingCheck)
        return;
    awaitingCheck = false;
    if (!isValid) {
        qCDebug(lcFwDialog) << "Firmware check failed: File is not valid";
        state = StateFailed;
        // A package refused for what it holds is no firmware of another model.
        const QString reason = fwUpdater->getRefusalReason();
        // With a reason given, the result is "FAILED:" and that reason; without one the file
        // counts as firmware for another model.
        emit updateMsg(reason.isEmpty() ? QStringLiteral("WRONG_FW") : resultWithReason(QStringLiteral("FAILED"), reason));
        return;
    }
    downloader.cameraIndex = cameraIndex;
    // The device has to leave its normal mode before the library can write to it, so a failure
    // here ends the update before anything is flashed.
    if (downloader.switchToSerialPort() != 0) {
        qCDebug(lcFwDialog) << "Switch to Serial Port Failed.";
        state = StateFailed;
        emit updateMsg(QStringLiteral("FAILED"));
        return;
    }
    const QString path = fwFilePath + fwFileName;
    qCDebug(lcFwDialog) << "fwFileName :" << path;
    if (!fwUpdater->startUpdateFirmware(path)) {
        qCDebug(lcFwDialog) << "Start firmware update failed";
        state = StateFailed;
        emit updateMsg(QStringLiteral("FAILED"));
        return;
    }
    // Counted after the start was accepted and before the poll begins, for comparison after the
    // restart.
    deviceCount = downloader.countDevices(deviceName);
    statusThread.start(QThread::InheritPriority);
}

void UiFirmwareUpdateDialog::finishKespaPoll()
{
    UVCZirRegistry::instance()->firmwareUpdating = false;
    // Ends the thread's event loop and with it the ticks. It does not wait for the thread; the
    // destructor does.
    statusThread.quit();
}

void UiFirmwareUpdateDialog::onKespaZirUpdateStatusTimerTimeout()
{
    // Uses the id stored by startUpload, since the device cannot be asked during the update.
    if (!fwUpdater->isKespaDevice(productId))
        return;
    applyLibraryStatus(fwUpdater->getStatus(), fwUpdater->getProgress());
}

void UiFirmwareUpdateDialog::applyLibraryStatus(int status, int progress)
{
    qCDebug(lcFwDialog) << "Status : " << status << "   Progress : " << progress;
    switch (status) {
    case KespaZirFWUpdater::Updating:
        // Set before the percentage is passed on, so that it is reported as "UPDATING".
        state = StateUpdating;
        // The library's 100 becomes 90, the same share that the other models leave for the
        // restart.
        onSendPercentage(int(progress * 0.9));
        break;
    // Both mean that the writing is done. Success is not reported here: the restart wait does that
    // when the device is back.
    case KespaZirFWUpdater::RebootWaiting:
    case KespaZirFWUpdater::Completed:
        startRestartWait(intervals.restartKespaMs);
        finishKespaPoll();
        break;
    case KespaZirFWUpdater::Failed:
        emit updateMsg(QStringLiteral("FAILED"));
        // Idle lets OK close the dialog, and the percentages stop being reported.
        state = StateIdle;
        finishKespaPoll();
        break;
    case KespaZirFWUpdater::WriteFailed:
    case KespaZirFWUpdater::VerifyFailed:
        emit updateMsg(QStringLiteral("WRITE_FAILED"));
        state = StateIdle;
        finishKespaPoll();
        break;
    default:
        break;
    }
}

// ------------------------------------------------------------ buttons

void UiFirmwareUpdateDialog::stopEverything()
{
    // Runs for cancel and for close, whatever the state: it stops the download, asks the worker to
    // stop and sends the device an abort, so each of these has to bear being called with nothing
    // in progress.
    emit cancelDownloading();
    if (uploadWorker)
        uploadWorker->requestStop();
    const char record[60] = {};
    downloader.setIspAbort(record);
    downloader.getIspAbort();
    UVCZirRegistry::instance()->firmwareUpdating = false;
    emit updateFWing(false);
    dotTimer.stop();
}

void UiFirmwareUpdateDialog::on_cancelButton_clicked()
{
    stopEverything();
    reject();
}

void UiFirmwareUpdateDialog::on_okButton_clicked()
{
    // Normally OK just closes. After a failure it means that the user has replugged the device.
    if (state != StateFailed) {
        accept();
        return;
    }
    // The device was given up: look for it once more, the dialog stays.
    abNormalTimer.stop();
    // The state stays StateFailed, so the look that follows has a limit of 0: it either finds the
    // device or reports it missing at once.
    startRestartWait(intervals.okRestartMs);
    ui->replugLabel->hide();
    ui->okButton->hide();
}

void UiFirmwareUpdateDialog::on_remindCheck_toggled(bool checked)
{
    // The folder has to be set before the value is written. The stored answer is the reverse of
    // the box: checked means "No", do not remind.
    settings.setFolderName(QStringLiteral("Zolt_Tevo"));
    settings.setValue(QLatin1String(kIniFile), QStringLiteral("CONFIG"), QStringLiteral("remind"),
                      checked ? QStringLiteral("No") : QStringLiteral("Yes"));
}

void UiFirmwareUpdateDialog::onDotTimerTimeout()
{
    // The dots advance in every state, because the reprogram and restart texts use them too; the
    // text itself is repainted just in the three states below.
    dots = advanceDots(dots);
    if (state == StateChecked)
        showCheckingMessage();
    else if (state == StateDownloading)
        ui->promptLabel->setText(tr("Downloading") + dots);
    else if (state == StateUploading)
        ui->promptLabel->setText((FirmwareModels::showsUpdatingDots(deviceName) ? tr("Updating the device.")
                                                                              : tr("Uploading to device"))
                                 + dots);
}

void UiFirmwareUpdateDialog::onNetworkIdle()
{
    // Keeps later percentages from being reported as a download, and makes OK look for the device
    // again.
    state = StateFailed;
    emit updateMsg(QStringLiteral("DOWNLOAD_FAILED"));
}

void UiFirmwareUpdateDialog::onNetworkNoResponding()
{
    networkReachable = false;
}

void UiFirmwareUpdateDialog::onResetStyleSheet()
{
    // Just switches the layout; widgets move when place or applyResetGeometry next runs.
    wideLayout = true;
}

void UiFirmwareUpdateDialog::applyResetGeometry()
{
    if (!wideLayout)
        return;
    ui->promptLabel->setGeometry(33, 6, 607, 135);
    ui->cancelButton->setGeometry(259, 209, 180, 47);
}

void UiFirmwareUpdateDialog::place(QWidget *widget, const QRect &normal, const QRect &wide)
{
    // Every caller gives both rectangles, so a widget placed this way follows the layout chosen at
    // that moment.
    widget->setGeometry(wideLayout ? wide : normal);
}

void UiFirmwareUpdateDialog::placeButton(QWidget *button, bool right)
{
    if (right)
        place(button, QRect(341, 155, 134, 35), QRect(460, 209, 180, 47));
    else
        place(button, QRect(192, 155, 134, 35), QRect(259, 209, 180, 47));
}

void UiFirmwareUpdateDialog::restoreWindowFlags()
{
    // Compared first because setting flags hides the window; callers show it again afterwards.
    if (windowFlags() != kWindowFlags)
        setWindowFlags(kWindowFlags);
}

void UiFirmwareUpdateDialog::onAbNormalTimeout()
{
    // Whole seconds since the device was lost. A negative start means that no wait was begun,
    // which counts as one already over.
    const qint64 elapsed = abnormalSince < 0 ? kAbnormalWaitSeconds : (clock() - abnormalSince) / 1000;
    ui->promptLabel->clear();
    ui->fwProgressBar->setTextVisible(false);
    ui->percentageLabel->show();
    ui->warningLabel->hide();
    place(ui->promptLabel, QRect(25, 5, 450, 80), QRect(33, 5, 607, 108));
    place(ui->fwProgressBar, QRect(25, 90, 450, 23), QRect(33, 121, 607, 31));
    place(ui->percentageLabel, QRect(341, 115, 150, 23), QRect(460, 155, 202, 31));
    if (elapsed < kAbnormalWaitSeconds) {
        ui->promptLabel->setText(tr("An unexpected error has occured!<br><font color = 'red'>Make sure your Power cable "
                                    "of the Camera is connected.</font><br>To continue with the update, please wait 10 "
                                    "mins."));
        // 600 seconds fill the bar to 100, so each percent takes 6 seconds: 300 seconds give 50.
        ui->fwProgressBar->setValue(int(elapsed / 6));
        // Minutes are rounded down and one is added, so the last minute shows 1 and not 0. After
        // 90 seconds: 510 / 60 = 8, shown as 9.
        ui->percentageLabel->setText(
            QStringLiteral("Time remaining: %1 mins").arg((kAbnormalWaitSeconds - elapsed) / 60 + 1));
        return;
    }
    downloader.reOpenHid(0);
    // The wait is over, so the countdown must not repaint the replug page set up below.
    abNormalTimer.stop();
    restoreWindowFlags();
    // Shown even for a silent update, since from here on the user has to replug the cable and
    // confirm.
    show();
    place(ui->fwProgressBar, QRect(25, 50, 450, 23), QRect(33, 67, 641, 31));
    placeButton(ui->okButton, true);
    place(ui->replugLabel, QRect(25, 68, 270, 123), QRect(33, 91, 364, 166));
    // Created once and owned by the dialog; later failures reuse it. The resources are loaded
    // first, because the picture's path points into them.
    if (!replugMovie) {
        FormResources::load();
        replugMovie = new QMovie(QStringLiteral(":/images/bin/images/replug.gif"), QByteArray(), this);
    }
    // The picture fills the label in the wide layout too.
    ui->replugLabel->setScaledContents(true);
    ui->replugLabel->setMovie(replugMovie);
    replugMovie->start();
    ui->replugLabel->show();
    ui->promptLabel->setText(tr("Replug in your USB cable and click ") + QStringLiteral("\"%1\"").arg(tr("OK")));
    ui->fwProgressBar->setTextVisible(true);
    ui->fwProgressBar->hide();
    ui->percentageLabel->hide();
    // The state is StateFailed since the device was lost, so this button starts another look for
    // it.
    ui->okButton->show();
}

void UiFirmwareUpdateDialog::closeEvent(QCloseEvent *event)
{
    // Closing the window stops the same things as the cancel button, before the base class handles
    // the event.
    stopEverything();
    QDialog::closeEvent(event);
}
