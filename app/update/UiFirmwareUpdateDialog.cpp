#include "UiFirmwareUpdateDialog.h"

#include "FirmwareCheck.h"
#include "FirmwareModels.h"
#include "FirmwareUpdateTool.h"
#include "KespaZirFWUpdater.h"
#include "UVCZirRegistry.h"
#include "UiFwUpdateProcess.h"
#include "system/Paths.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

Q_LOGGING_CATEGORY(lcFwDialog, "orbicon.update.dialog")

namespace {

const char *const kIniFile = "tevo_app_info";
constexpr int kUnzipWaitMs = 120000;

QString advanceDots(const QString &dots) { return dots.size() % 3 == 0 ? QStringLiteral(".") : dots + QLatin1Char('.'); }

// A member of a package that unpacks inside its folder.
bool plainMember(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    for (const QString &part : name.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            return false;
    }
    return true;
}

} // namespace

void FirmwareDialogUser::warn(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

QString FirmwareDialogUser::chooseFile(QWidget *parent, const QString &title, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, title, QDir::currentPath(), filter);
}

UiFirmwareUpdateDialog::UiFirmwareUpdateDialog(QWidget *parent)
    : QDialog(parent)
    , user(new FirmwareDialogUser)
{
    uploadWorker = new UiFwUpdateProcess;
    setObjectName(QStringLiteral("UiFirmwareUpdateDialog"));
    resize(500, 210);
    setStyleSheet(QStringLiteral("QDialog#UiFirmwareUpdateDialog{background-color:rgb(255,255,255);}"));
    const auto label = [this](const char *name, const QRect &r) {
        auto *l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(r);
        return l;
    };
    const auto button = [this](const char *name, const QRect &r, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(r);
        return b;
    };
    promptLabel = label("promptLabel", QRect(25, 25, 450, 41));
    cancelButton = button("cancelButton", QRect(25, 155, 134, 35), tr("Cancel"));
    downloadUpdateButton = button("downloadUpdateButton", QRect(341, 155, 134, 35), tr("Auto Update"));
    okButton = button("okButton", QRect(341, 115, 134, 35), tr("OK"));
    fwProgressBar = new QProgressBar(this);
    fwProgressBar->setObjectName(QStringLiteral("fwProgressBar"));
    fwProgressBar->setGeometry(25, 50, 475, 23);
    manualUpdateButton = button("manualUpdateButton", QRect(192, 155, 134, 35), tr("Manual Update"));
    warningLabel = label("warningLabel", QRect(25, 90, 450, 21));
    warningLabel->setText(tr("<font color = 'red'>Please make sure USB & Power are connected!</font>"));
    remindCheck = new QCheckBox(tr("Do not remind me for this version, please."), this);
    remindCheck->setObjectName(QStringLiteral("remindCheck"));
    remindCheck->setGeometry(192, 187, 311, 24);
    percentageLabel = label("percentageLabel", QRect(430, 50, 59, 16));
    QMetaObject::connectSlotsByName(this);

    setWindowTitle(tr("Firmware Upgrade"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setModal(true);
    okButton->hide();
    fwProgressBar->hide();
    warningLabel->hide();
    percentageLabel->hide();
    cancelButton->setEnabled(true);
    downloadUpdateButton->setEnabled(false);

    setIntervals(intervals);
    restartShot.setSingleShot(true);
    kespaStatusTimer.moveToThread(&statusThread);

    connect(&dotTimer, &QTimer::timeout, this, &UiFirmwareUpdateDialog::onDotTimerTimeout);
    connect(&reprogramTimer, &QTimer::timeout, this, &UiFirmwareUpdateDialog::onReprogramTimerTimeout);
    connect(&reprogramPowerTimer, &QTimer::timeout, this, &UiFirmwareUpdateDialog::onReprogramPowerTimerTimeout);
    connect(&restartTimer, &QTimer::timeout, this, &UiFirmwareUpdateDialog::onRestartTimerTimeout);
    connect(&restartShot, &QTimer::timeout, this, &UiFirmwareUpdateDialog::onRestartTimerTimeout);
    connect(&kespaStatusTimer, &QTimer::timeout, this, &UiFirmwareUpdateDialog::onKespaZirUpdateStatusTimerTimeout);
    connect(&statusThread, &QThread::started, &kespaStatusTimer, QOverload<>::of(&QTimer::start));
    connect(&downloader, &IfFirmwareDownloader::sendPercentage, this, &UiFirmwareUpdateDialog::onSendPercentage);
    connect(&downloader, &IfFirmwareDownloader::networkIdle, this, &UiFirmwareUpdateDialog::onNetworkIdle);
    connect(this, &UiFirmwareUpdateDialog::cancelDownloading, &downloader, &IfFirmwareDownloader::onCancelDownloading);
    connect(&downloader, &IfFirmwareDownloader::saveFileToDisk, this, &UiFirmwareUpdateDialog::onSaveFileToDisk);
    connect(this, &UiFirmwareUpdateDialog::firmwareUpload, uploadWorker, &UiFwUpdateProcess::onFirmwareUpload,
            Qt::QueuedConnection);
    connect(uploadWorker, &UiFwUpdateProcess::uploadFinish, this, &UiFirmwareUpdateDialog::onUploadFinish,
            Qt::QueuedConnection);
    connect(uploadWorker, &UiFwUpdateProcess::sendPercentage, this, &UiFirmwareUpdateDialog::onSendPercentage,
            Qt::QueuedConnection);

    fwUpdater = KespaZirFWUpdater::getInstance();
    connect(fwUpdater, &KespaZirFWUpdater::firmwareCheckResult, this, &UiFirmwareUpdateDialog::onFirmwareCheckResult);
}

UiFirmwareUpdateDialog::~UiFirmwareUpdateDialog()
{
    // The poll's thread ends before its timer goes.
    statusThread.quit();
    statusThread.wait();
    delete uploadWorker;
    delete user;
}

void UiFirmwareUpdateDialog::setIntervals(const FirmwareDialogIntervals &values)
{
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

void UiFirmwareUpdateDialog::setUser(FirmwareDialogUser *newUser)
{
    delete user;
    user = newUser ? newUser : new FirmwareDialogUser;
}

// ------------------------------------------------------------------ check

bool UiFirmwareUpdateDialog::kespaDevice()
{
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

QString UiFirmwareUpdateDialog::readConfig(const QString &key)
{
    const QString path = configFileName();
    char version[32] = {};
    if (downloader.getFirmwareVersion(version, cameraIndex) == 0)
        currentVersion = QString::fromLatin1(version, int(qstrnlen(version, sizeof version)));
    else
        currentVersion.clear();
    const QString section = kespaDevice() ? fwUpdater->getFirmwareType(downloader.getProductId())
                                          : getSectionCode(FirmwareCheck::firmwareType(currentVersion));
    if (!QFile::exists(path))
        qCDebug(lcFwDialog) << "Can't open the file!";
    const QString value = FirmwareCheck::readValue(path, section, key);
    qCDebug(lcFwDialog) << "readConfig" << value;
    return value;
}

QString UiFirmwareUpdateDialog::readExpansionConfig(const QString &key)
{
    return FirmwareCheck::readValue(IfFirmwareDownloader::dataFolder() + QStringLiteral("TevoUpdate.cfg"),
                                    QStringLiteral("EW132"), key);
}

void UiFirmwareUpdateDialog::prepareCheck()
{
    char version[32] = {};
    if (downloader.getFirmwareVersion(version, cameraIndex) == 0)
        currentVersion = QString::fromLatin1(version, int(qstrnlen(version, sizeof version)));
    okButton->hide();
    fwProgressBar->hide();
    percentageLabel->hide();
    fwProgressBar->setFixedWidth(400);
    cancelButton->move(25, 155);
    cancelButton->show();
    manualUpdateButton->move(192, 155);
    manualUpdateButton->show();
    downloadUpdateButton->move(341, 155);
    downloadUpdateButton->setText(tr("Auto Update"));
    downloadUpdateButton->show();
    downloadUpdateButton->setEnabled(false);
    percentageLabel->setGeometry(430, 50, 59, 16);
    cancelButton->setEnabled(true);
    dotTimer.start();
    state = StateChecked;
    networkReachable = true;
    reprogramStatusCount = 0;
    deviceMissingTicks = 0;
    deviceCount = 0;
    deviceName.clear();
    packageSource.clear();
    silent = false;
    warningLabel->hide();
    remindCheck->hide();
}

void UiFirmwareUpdateDialog::showCheckingMessage()
{
    promptLabel->setText(networkReachable ? tr("Current firmware version:") + currentVersion + QLatin1Char('\n')
                                                + tr("Checking latest firmware") + dots
                                          : tr("No Internet connection or not able to locate server,\nplease check back later."));
}

void UiFirmwareUpdateDialog::showDeviceNotFound()
{
    dotTimer.stop();
    promptLabel->setText(tr("Can not find the device, please make sure the device is\nconnected."));
    fwProgressBar->hide();
    percentageLabel->hide();
    cancelButton->hide();
    manualUpdateButton->hide();
    downloadUpdateButton->hide();
    okButton->move(341, 155);
    okButton->show();
}

void UiFirmwareUpdateDialog::showCheckResult()
{
    const QString latest = readConfig(QStringLiteral("Version"));
    setFixedSize(500, 210);
    promptLabel->setText(tr("New firmware is available.\nCurrent firmware version:") + currentVersion + QLatin1Char('\n')
                         + tr("Latest version: ") + latest + QLatin1Char('\n'));
    cancelButton->move(192, 155);
    okButton->hide();
    fwProgressBar->hide();
    percentageLabel->hide();
    manualUpdateButton->hide();
    cancelButton->show();
    cancelButton->setEnabled(true);
    downloadUpdateButton->setText(tr("Update"));
    downloadUpdateButton->show();
    downloadUpdateButton->setEnabled(true);
    state = StateChecked;
    networkReachable = true;
    silent = false;
    warningLabel->hide();
}

void UiFirmwareUpdateDialog::onSaveFileToDisk(bool status, int phase)
{
    if (!status) {
        emit updateMsg(state == StateDownloading ? QStringLiteral("DOWNLOAD_FAILED") : QStringLiteral("FAILED"));
        return;
    }
    if (phase == 2) {
        packageReady();
        return;
    }
    if (phase != 1)
        return;
    const QString latest = readConfig(QStringLiteral("Version"));
    dotTimer.stop();
    setFixedSize(500, 210);
    if (!FirmwareCheck::offersUpdate(deviceName, currentVersion, latest)) {
        promptLabel->setText(tr("No new firmware is available.\nCurrent firmware version:") + currentVersion
                             + QLatin1Char('\n') + tr("Latest version: ") + latest + QLatin1Char('\n'));
        setFixedSize(500, 245);
        return;
    }
    promptLabel->setText(tr("New firmware is available.\nCurrent firmware version:") + currentVersion + QLatin1Char('\n')
                         + tr("Latest version: ") + latest + QLatin1Char('\n')
                         + tr("Select Auto Update to use latest firmware."));
    downloadUpdateButton->setEnabled(true);
    cancelButton->setEnabled(true);
}

// ------------------------------------------------------------ silent road

void UiFirmwareUpdateDialog::onSilentUpdate(QString zirName, QString Url, int ZirId)
{
    deviceName = zirName;
    cameraIndex = ZirId;
    downloader.cameraIndex = ZirId;
    state = StateIdle;
    if (!downloader.isDeviceConnected()) {
        emit updateMsg(QStringLiteral("FAILED"));
        return;
    }
    if (Url.isEmpty()) {
        downloader.setPackageDownload(false);
        const QString host = IfFirmwareDownloader::downloadHost();
        QString path = QStringLiteral("/USBZir/check4Update/TevoUpdate.cfg");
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
        bool failed = false;
        const auto watch = connect(&downloader, &IfFirmwareDownloader::saveFileToDisk, this,
                                   [&failed](bool ok, int) { failed = !ok; });
        downloader.startDownload(QUrl(host + path), true, false);
        disconnect(watch);
        if (failed)
            return; // reported as "FAILED" by the download's end
    }
    const QString latest = readConfig(QStringLiteral("Version"));
    if (Url.isEmpty()) {
        // Without a configuration or a version there is nothing to compare.
        if (latest.isEmpty() || currentVersion.isEmpty()) {
            emit updateMsg(QStringLiteral("FAILED"));
            return;
        }
        if (!FirmwareCheck::sortsBefore(currentVersion, latest)) {
            emit updateMsg(QStringLiteral("LATEST"));
            return;
        }
    }
    state = StateChecked;
    packageSource = Url;
    silent = true;
    if (!Url.isEmpty() && !Url.contains(QLatin1String("http")))
        on_manualUpdateButton_clicked();
    else
        on_downloadUpdateButton_clicked();
}

QString UiFirmwareUpdateDialog::modelForWarning(bool manual) const
{
    QString model = deviceName.section(QLatin1Char('('), 0, 0);
    return manual ? FirmwareModels::manualWarningModel(model) : model;
}

bool UiFirmwareUpdateDialog::warnWhenInUse(bool manual)
{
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
    if (!silent)
        show();
}

void UiFirmwareUpdateDialog::on_downloadUpdateButton_clicked()
{
    if (state == StateChecked || state == StateDownloading) {
        state = StateDownloading;
        if (warnWhenInUse(false))
            return;
        promptLabel->setText(tr("Downloading"));
        fwProgressBar->setValue(0);
        fwProgressBar->setFixedWidth(400);
        fwProgressBar->show();
        percentageLabel->setText(QStringLiteral("0%"));
        percentageLabel->show();
        cancelButton->move(341, 155);
        manualUpdateButton->hide();
        downloadUpdateButton->hide();
        remindCheck->hide();
        downloader.setPackageDownload(true);
        downloader.setPackageReport(true);
        emit updateFWing(true);
        const QString source = packageSource.isEmpty() ? readConfig(QStringLiteral("Path")) : packageSource;
        downloader.startDownload(QUrl(source), false, false);
        dotTimer.start();
        return;
    }
    // The reprogram road, after an upload.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    showDialog();
    state = StateUpdating;
    promptLabel->setText(tr("Reprogramming device"));
    fwProgressBar->setValue(0);
    fwProgressBar->show();
    percentageLabel->setText(QStringLiteral("0%"));
    percentageLabel->show();
    warningLabel->setGeometry(25, 90, 341, 21);
    warningLabel->show();
    cancelButton->hide();
    downloadUpdateButton->hide();
    dotTimer.stop();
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
        path = QString(packageSource).replace(QLatin1Char('\\'), QLatin1Char('/'));
        packageSource.clear();
    }
    const int cut = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = path.left(cut + 1);
    const QString name = path.mid(cut + 1);
    if (!folder.isEmpty())
        QDir::setCurrent(folder);
    if (!name.isEmpty() && !FirmwareCheck::versionOfFileName(name).isEmpty()) {
        startUpload(name, folder);
        return;
    }
    // A silent road always ends with a result.
    if (silent)
        emit updateMsg(QStringLiteral("FAILED"));
}

bool UiFirmwareUpdateDialog::unpackPackage(const QString &package)
{
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (unzip.isEmpty())
        return false;
    QProcess list;
    list.start(unzip, {QStringLiteral("-Z1"), package});
    if (!list.waitForFinished(kUnzipWaitMs) || list.exitStatus() != QProcess::NormalExit || list.exitCode() != 0)
        return false;
    const QStringList members = QString::fromLocal8Bit(list.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (members.isEmpty())
        return false;
    for (const QString &member : members) {
        if (!plainMember(member.trimmed())) {
            qCDebug(lcFwDialog) << "package member refused:" << member;
            return false;
        }
    }
    const QString folder = IfFirmwareDownloader::dataFolder() + QStringLiteral("fwpackage");
    QDir(folder).removeRecursively();
    if (!Paths::ensurePrivateDir(folder))
        return false;
    QProcess run;
    run.start(unzip, {QStringLiteral("-d"), folder, QStringLiteral("-o"), package});
    return run.waitForFinished(kUnzipWaitMs) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
}

bool UiFirmwareUpdateDialog::enterUploadPage()
{
    if (!downloader.isDeviceConnected()) {
        showDeviceNotFound();
        if (silent)
            emit updateMsg(QStringLiteral("FAILED"));
        return false;
    }
    state = StateUploading;
    if (FirmwareModels::showsUpdatingPage(deviceName)) {
        setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
        showDialog();
        promptLabel->setText(tr("Updating the device."));
        warningLabel->show();
        cancelButton->hide();
    } else {
        promptLabel->setText(tr("Uploading to device."));
    }
    fwProgressBar->setValue(0);
    return true;
}

void UiFirmwareUpdateDialog::packageReady()
{
    const QString dataFolder = IfFirmwareDownloader::dataFolder();
    if (!packageSource.isEmpty()) {
        const QString name = QUrl(packageSource).fileName(QUrl::FullyDecoded);
        state = StateUploading;
        packageSource.clear();
        startUpload(name, dataFolder);
        return;
    }
    qCDebug(lcFwDialog) << "settingFilePath : " << dataFolder;
    const QString packageName = readConfig(QStringLiteral("Path")).section(QLatin1Char('/'), -1);
    const QString package = dataFolder + packageName;
    // The CRC first: nothing of a damaged package is unpacked.
    const QString crc = readConfig(QStringLiteral("CRC"));
    if (!crc.isEmpty()) {
        const bool same = calcCRC32(package, crc);
        qCDebug(lcFwDialog) << "calcFileCRC32" << (same ? "true" : "false");
        if (!same) {
            QFile::remove(package);
            emit updateMsg(QStringLiteral("DOWNLOAD_FAILED"));
            return;
        }
    }
    const bool unpacked = !packageName.isEmpty() && unpackPackage(package);
    QFile::remove(package);
    if (!unpacked) {
        emit updateMsg(QStringLiteral("DOWNLOAD_FAILED"));
        return;
    }
    promptLabel->clear();
    if (!enterUploadPage())
        return;
    percentageLabel->setText(QStringLiteral("0%"));
    const QString version = readConfig(QStringLiteral("Version"));
    const QString folder = dataFolder + QStringLiteral("fwpackage/");
    if (kespaDevice()) {
        const QString name = version + QStringLiteral(".dat");
        if (!QFile::exists(folder + name))
            qCDebug(lcFwDialog) << "OTA ISP file does not exist:" << name;
        startUpload(name, folder);
        return;
    }
    if (version.isEmpty()) {
        emit updateMsg(QStringLiteral("FAILED"));
        return;
    }
    newVersion = version;
    serialNumber = downloader.getSerialNumber();
    qCDebug(lcFwDialog) << "FW_UPDATE_UPLOAD updateVersion" << newVersion;
    emit firmwareUpload(deviceName, newVersion + QStringLiteral(".dat"), folder, serialNumber, cameraIndex);
}

void UiFirmwareUpdateDialog::startUpload(const QString &name, const QString &folder)
{
    fwFileName = name;
    fwFilePath = folder;
    productId = downloader.getProductId();
    qCDebug(lcFwDialog) << "DevicePID : " << productId;
    if (fwUpdater->isKespaDevice(productId)) {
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
        fwUpdater->checkFirmwareFile(path);
        emit updateFWing(true);
        UVCZirRegistry::instance()->firmwareUpdating = true;
        state = StateUpdating;
        return;
    }
    dotTimer.stop();
    newVersion = name.left(name.size() - 4);
    qCDebug(lcFwDialog).noquote() << "uploadFirmware updateVersion from old(" + currentVersion + ") to new(" + newVersion + ")";
    promptLabel->clear();
    switch (FirmwareCheck::uploadVerdict(deviceName, currentVersion, newVersion)) {
    case FirmwareCheck::UploadVerdict::WrongFirmware:
        promptLabel->setText(tr("This firmware is incompatible with the selected device!"));
        emit updateMsg(QStringLiteral("WRONG_FW"));
        return;
    case FirmwareCheck::UploadVerdict::CantDowngrade:
        promptLabel->setText(tr("Firmware version cannot be downgraded!"));
        qCDebug(lcFwDialog) << "Firmware version cannot be downgraded!";
        emit updateMsg(QStringLiteral("CANT_DOWNGRADE"));
        return;
    case FirmwareCheck::UploadVerdict::Start:
        break;
    }
    dotTimer.start();
    fwProgressBar->show();
    percentageLabel->show();
    cancelButton->move(341, 155);
    manualUpdateButton->hide();
    downloadUpdateButton->hide();
    if (!enterUploadPage())
        return;
    serialNumber = downloader.getSerialNumber();
    percentageLabel->setText(QStringLiteral("0%"));
    downloader.setPackageDownload(true);
    downloader.setPackageReport(false);
    emit updateFWing(true);
    emit ispReboot(true);
    emit firmwareUpload(deviceName, fwFileName, fwFilePath, serialNumber, cameraIndex);
}

// ---------------------------------------------------------- flashing phases

int UiFirmwareUpdateDialog::reprogramPercent(const char *text, int lastByte, int low, int high)
{
    const int p = text[0] - '0';
    const int t = text[2] - '0';
    // Without a part count there is nothing to divide by.
    if (p < 1 || t < 1 || t > 9)
        return 0;
    return low + ((p * 100 + lastByte - 100) / t) * (high - low) / 100;
}

int UiFirmwareUpdateDialog::restartLimit(const QString &name)
{
    return FirmwareModels::inDialogSet(name, FirmwareModels::DialogSet::S0) ? 100 : 50;
}

void UiFirmwareUpdateDialog::showFailurePage(const QString &text)
{
    promptLabel->setText(text);
    fwProgressBar->hide();
    percentageLabel->hide();
    cancelButton->hide();
    okButton->move(341, 155);
    okButton->show();
}

void UiFirmwareUpdateDialog::startRestartWait(int ms)
{
    restartShot.start(ms);
}

void UiFirmwareUpdateDialog::onUploadFinish(int code)
{
    UVCZirRegistry::instance()->firmwareUpdating = false;
    dotTimer.stop();
    promptLabel->clear();
    if (code == UiFwUpdateProcess::CODE_SUCCESS) {
        if (FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S1) || (FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S2) && !FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S3))) {
            emit ispReboot(true);
            deviceCount = downloader.countDevices(deviceName);
            promptLabel->setText(tr("Device is restarting") + dots);
            startRestartWait(intervals.restartShortMs);
        } else if (FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S4)) {
            char record[60] = {};
            downloader.setIspReprogram(record);
            downloader.getIspReprogram();
            reprogramTimer.start();
        } else {
            promptLabel->setText(tr("<font color = 'red'>Please make sure USB & Power are connected!</font><br>During "
                                    "firmware update process, please do not disconnect<br>power and cables of computer "
                                    "and Zolt peripherals.<br>Any interruption may cause device malfunction."));
            fwProgressBar->hide();
            percentageLabel->hide();
            cancelButton->move(192, 155);
            downloadUpdateButton->setText(tr("Continue"));
            downloadUpdateButton->setEnabled(true);
            downloadUpdateButton->show();
            if (silent)
                on_downloadUpdateButton_clicked();
        }
        downloader.reOpenHid(0);
        return;
    }
    const QString message = FirmwareCheck::uploadFailureMessage(code);
    if (!message.isEmpty()) {
        showFailurePage(FirmwareCheck::uploadFailurePage(code));
        emit updateMsg(message);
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
        reprogramPowerTimer.stop();
        qCDebug(lcFwDialog) << "FW_UPDATE_ABNORMAL USB disconnect";
        if (deviceMissingTicks == 6) {
            reprogramTimer.stop();
            state = StateFailed;
            emit updateMsg(QStringLiteral("FAILED"));
            emit ispReboot(false);
            emit NotifyVideoChangeEvent();
        }
        return;
    }
    dots = advanceDots(dots);
    deviceMissingTicks = 0;
    downloader.setIspStatus(0);
    int status = 0;
    int lastByte = 0;
    char text[58] = {};
    if (downloader.getIspStatus(status, text, lastByte) != 0) {
        qCDebug(lcFwDialog) << "Hid disconnect!";
        reprogramTimer.stop();
        onUploadFinish(UiFwUpdateProcess::CODE_USB_NOT_FOUND);
        return;
    }
    const bool videoHid = downloader.getHidDeviceType() == 0;
    switch (status) {
    case 6: { // error
        const int reason = text[0] - '0';
        downloader.reOpenHid(0);
        if (reason == 3 || reason == 2) {
            reprogramTimer.stop();
            showFailurePage(reason == 3 ? tr("This firmware is incompatible with the selected device!")
                                        : tr("Firmware version cannot be downgraded!"));
            warningLabel->hide();
            emit updateMsg(reason == 3 ? QStringLiteral("WRONG_FW") : QStringLiteral("CANT_DOWNGRADE"));
        }
        break;
    }
    case 3:
        promptLabel->setText(tr("Reprogramming device") + dots);
        break;
    case 4: {
        int low = 0, high = 90;
        if (FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S5)) {
            low = 50;
        } else if (FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S6)) {
            low = FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S7) && videoHid ? 40 : 70;
            high = low == 40 ? 50 : 90;
        } else if (FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S8)) {
            low = 40;
        } else if (FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S9)) {
            low = videoHid ? 40 : 70;
            high = videoHid ? 50 : 90;
        }
        const int percent = reprogramPercent(text, lastByte, low, high);
        promptLabel->setText(tr("Reprogramming device") + dots);
        fwProgressBar->setValue(percent);
        emit updateMsg(QStringLiteral("UPDATING,%1").arg(percent));
        percentageLabel->setText(QStringLiteral("%1%").arg(percent));
        emit ispReboot(true);
        break;
    }
    case 5: {
        qCDebug(lcFwDialog) << "rev ST_REBOOT";
        // One restart and one result: the power phase ends here as well.
        reprogramPowerTimer.stop();
        const bool twoPart = (FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S10) || FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S9)) && videoHid;
        if (twoPart) {
            reprogramTimer.stop();
            const QString component = FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S9) ? QStringLiteral("RLA46") : QStringLiteral("RLA35+");
            emit firmwareUpload(component, newVersion + QStringLiteral(".audio.dat"), Paths::firmwarePartsDir() + QLatin1Char('/'),
                                serialNumber, cameraIndex);
            break;
        }
        deviceCount = downloader.countDevices(deviceName);
        if (FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S11))
            downloader.setIspReboot(true);
        promptLabel->setText(tr("Device is restarting") + dots);
        fwProgressBar->setValue(90);
        emit updateMsg(QStringLiteral("UPDATING,90"));
        percentageLabel->setText(QStringLiteral("90%"));
        reprogramTimer.stop();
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
        reprogramPowerTimer.start();
        if (reprogramStatusCount == 0) {
            reprogramStatusCount = 1;
            break;
        }
        reprogramPowerTimer.stop();
        const int percent = reprogramPercent(text, lastByte, 0, 100) * 9 / 10;
        promptLabel->setText(tr("Reprogramming device") + dots);
        fwProgressBar->setValue(percent);
        emit updateMsg(QStringLiteral("UPDATING,%1").arg(percent));
        percentageLabel->setText(QStringLiteral("%1%").arg(percent));
        reprogramPowerTimer.start();
        if (percent > 88)
            reprogramTimer.stop();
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
    promptLabel->setText(tr("Device is restarting") + dots);
    fwProgressBar->setValue(90);
    percentageLabel->setText(QStringLiteral("90%"));
    reprogramTimer.stop();
    reprogramPowerTimer.stop();
    startRestartWait(FirmwareModels::inDialogSet(deviceName, FirmwareModels::DialogSet::S12) ? intervals.restartSpeakerMs
                                                                              : intervals.restartShortMs);
}

void UiFirmwareUpdateDialog::onRestartTimerTimeout()
{
    const int now = downloader.countDevices(deviceName);
    qCDebug(lcFwDialog) << "curDeviceCount  " << deviceCount << "    getDeviceCount   " << now;
    if (deviceCount != 0 && now == deviceCount) {
        showDialog();
        promptLabel->setText(tr("Your device has latest firmware now."));
        fwProgressBar->hide();
        percentageLabel->hide();
        warningLabel->hide();
        okButton->show();
        restartTimer.stop();
        restartTicks = 0;
        emit ispReboot(false);
        emit updateMsg(QStringLiteral("SUCCESS"));
        emit updateFirmwareVersion();
        emit ispCompleted();
        state = StateIdle;
        return;
    }
    int limit = 0;
    if (state != StateFailed) {
        if (!restartTimer.isActive())
            restartTimer.start();
        limit = restartLimit(deviceName);
    }
    if (restartTicks++ < limit)
        return;
    showDialog();
    restartTimer.stop();
    restartTicks = 0;
    promptLabel->setText(tr("Restarted, but device not found..."));
    fwProgressBar->hide();
    percentageLabel->hide();
    warningLabel->hide();
    okButton->show();
    qCDebug(lcFwDialog) << "Restarted, but device not found...";
    emit updateMsg(QStringLiteral("FAILED"));
    emit ispReboot(false);
    emit NotifyVideoChangeEvent();
    state = StateIdle;
}

void UiFirmwareUpdateDialog::onSendPercentage(int percentage)
{
    const QString shown = QStringLiteral("%1%").arg(percentage);
    fwProgressBar->setValue(percentage);
    percentageLabel->setText(percentageLabel->text() == shown ? shown + QLatin1Char(' ') : shown);
    const char *word = state == StateDownloading ? "DOWNLOADING"
                       : state == StateUploading ? "UPLOADING"
                       : state == StateUpdating  ? "UPDATING"
                                                 : nullptr;
    if (word)
        emit updateMsg(QStringLiteral("%1,%2").arg(QLatin1String(word)).arg(percentage));
}

// ------------------------------------------------------- professional line

void UiFirmwareUpdateDialog::onFirmwareCheckResult(bool isValid)
{
    if (!isValid) {
        qCDebug(lcFwDialog) << "Firmware check failed: File is not valid";
        state = StateFailed;
        emit updateMsg(QStringLiteral("WRONG_FW"));
        return;
    }
    downloader.cameraIndex = cameraIndex;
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
    deviceCount = downloader.countDevices(deviceName);
    statusThread.start(QThread::InheritPriority);
}

void UiFirmwareUpdateDialog::finishKespaPoll()
{
    UVCZirRegistry::instance()->firmwareUpdating = false;
    statusThread.quit();
}

void UiFirmwareUpdateDialog::onKespaZirUpdateStatusTimerTimeout()
{
    if (!fwUpdater->isKespaDevice(productId))
        return;
    const int status = fwUpdater->getStatus();
    const int progress = fwUpdater->getProgress();
    qCDebug(lcFwDialog) << "Status : " << status << "   Progress : " << progress;
    switch (status) {
    case KespaZirFWUpdater::Updating:
        state = StateUpdating;
        onSendPercentage(int(progress * 0.9));
        break;
    case KespaZirFWUpdater::RebootWaiting:
    case KespaZirFWUpdater::Completed:
        startRestartWait(intervals.restartKespaMs);
        finishKespaPoll();
        break;
    case KespaZirFWUpdater::Failed:
        emit updateMsg(QStringLiteral("FAILED"));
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

void UiFirmwareUpdateDialog::on_cancelButton_clicked()
{
    emit cancelDownloading();
    emit updateFWing(false);
    dotTimer.stop();
    reject();
}

void UiFirmwareUpdateDialog::on_okButton_clicked()
{
    if (state == StateFailed)
        startRestartWait(0);
    accept();
}

void UiFirmwareUpdateDialog::on_remindCheck_toggled(bool checked)
{
    settings.setFolderName(QStringLiteral("Zolt_Tevo"));
    settings.setValue(QLatin1String(kIniFile), QStringLiteral("CONFIG"), QStringLiteral("remind"),
                      checked ? QStringLiteral("No") : QStringLiteral("Yes"));
}

void UiFirmwareUpdateDialog::onDotTimerTimeout()
{
    dots = advanceDots(dots);
    if (state == StateChecked)
        showCheckingMessage();
    else if (state == StateDownloading)
        promptLabel->setText(tr("Downloading") + dots);
    else if (state == StateUploading)
        promptLabel->setText(tr("Uploading to device") + dots);
}

void UiFirmwareUpdateDialog::onNetworkIdle()
{
    state = StateFailed;
}

void UiFirmwareUpdateDialog::closeEvent(QCloseEvent *event)
{
    emit cancelDownloading();
    emit updateFWing(false);
    dotTimer.stop();
    QDialog::closeEvent(event);
}
