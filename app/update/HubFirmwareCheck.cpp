/*
 * Runs the start-up firmware check and the executor's package updates through one downloader,
 * whose completions all reach onSaveFileToDisk. The field kind tells them apart: a package goes to
 * packageArrived, anything else to firmwareReminder. A package passes through twice, first for
 * itself and then for its signature, and only a signature that holds leads to an install. kind
 * goes back to NoPackage when the install begins or the package fails or is cancelled; while an
 * install runs, isInstalling keeps a second package out.
 */
#include "HubFirmwareCheck.h"

#include "FirmwareCheck.h"
#include "IniKeys.h"
#include "LogCategories.h"
#include "UiCMSManager.h"
#include "ModelTraits.h"
#include "UVCZir.h"
#include "UVCZirRegistry.h"
#include "UiCamera.h"
#include "UiFirmwareUpdateDialog.h"

#include "system/AppInstaller.h"
#include "system/AppRelauncher.h"
#include "system/PackageSignature.h"
#include "system/Paths.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent>

Q_LOGGING_CATEGORY(lcFwReminder, "orbicon.update.reminder")

namespace {

using namespace IniKeys;

} // namespace

HubFirmwareCheck::HubFirmwareCheck(UiCamera *hubWidget, UiFirmwareUpdateDialog *updateDialog, QObject *parent)
    : QObject(parent)
    , hub(hubWidget)
    , dialog(updateDialog)
{
    // Sender and receiver share the GUI thread, so the slot runs inside the downloader's own emit,
    // also for an address startDownload refuses at once.
    connect(&downloader, &IfFirmwareDownloader::saveFileToDisk, this, &HubFirmwareCheck::onSaveFileToDisk);
}

void HubFirmwareCheck::start()
{
    const QString host = IfFirmwareDownloader::downloadHost();
    if (host.isEmpty())
        return;
    // Without the package flag startDownload sets phase 1, the phase firmwareReminder requires.
    downloader.setPackageDownload(false);
    downloader.startDownload(QUrl(host + QStringLiteral("/USBZir/check4Update/TevoUpdate.cfg")), false, false);
}

QString HubFirmwareCheck::installPrefix() const
{
    // Cleaning the override drops a trailing slash: "/opt/app/" becomes "/opt/app", so the
    // appended "/bin/Orbicon" gives no double slash.
    return installPrefixOverride.isEmpty() ? Paths::installPrefix() : QDir::cleanPath(installPrefixOverride);
}

QString HubFirmwareCheck::signingKeyPath() const
{
    return installPrefix() + QStringLiteral("/Resources/etc/update-signing.pub");
}

bool HubFirmwareCheck::isInstalling() const
{
    // Covers the time after kind was reset: the keystone install is known to libraryHelper, the
    // application install by the watcher, which exists from its start until its result is taken.
    return libraryHelper.isInstallingPackage() || appInstall;
}

void HubFirmwareCheck::onAppUpdate(const QString &url, int ISPType)
{
    if (url.isEmpty())
        return;
    // One package at a time: a second request (the page asked twice) would
    // restart the download under the first one's completion.
    if (kind != NoPackage || isInstalling()) {
        qCDebug(lcFwReminder) << "package download, kind" << ISPType << "ignored: one runs";
        return;
    }
    const QUrl address(url);
    QUrl signature = address;
    // The suffix goes onto the path, so a query stays behind it: "/a/pkg.tgz?x=1" becomes
    // "/a/pkg.tgz.sig?x=1".
    signature.setPath(address.path() + QStringLiteral(".sig"));
    packageUrl = address;
    // Where the downloader saves them (empty for a name it refuses).
    packagePath = IfFirmwareDownloader::targetPath(address);
    signaturePath = IfFirmwareDownloader::targetPath(signature);
    awaitingSignature = false;
    // Must be set before startDownload: a refused address is reported during that call, and with
    // kind still NoPackage the failure would go to firmwareReminder and the requester would hear
    // nothing.
    kind = ISPType;
    qCDebug(lcFwReminder) << "package download, kind" << kind << "to" << packagePath;
    downloader.setPackageDownload(false);
    downloader.startDownload(address, false, false);
}

void HubFirmwareCheck::onCancelUpdate()
{
    downloader.onCancelDownloading();
    // A cancelled download reports nothing: the next completion is the
    // configuration check's.
    kind = NoPackage;
    // Also stops a signature download that is still queued in packageArrived.
    awaitingSignature = false;
}

void HubFirmwareCheck::onSaveFileToDisk(bool status, int phase)
{
    if (kind == KeystonePackage || kind == ApplicationPackage) {
        packageArrived(status);
        return;
    }
    firmwareReminder(status, phase);
}

void HubFirmwareCheck::packageArrived(bool status)
{
    // Stands for both passes: without its signature the package is given up too, and its file
    // removed.
    if (!status || packagePath.isEmpty() || signaturePath.isEmpty()) {
        packageFailed();
        return;
    }
    if (!awaitingSignature) {
        awaitingSignature = true;
        QUrl signature = packageUrl;
        signature.setPath(packageUrl.path() + QStringLiteral(".sig"));
        // Out of the downloader's own completion, which is still running.
        QTimer::singleShot(0, this, [this, signature] {
            // A cancel between the post and this call clears the flag, and nothing is fetched.
            if (awaitingSignature)
                downloader.startDownload(signature, false, false);
        });
        return;
    }
    awaitingSignature = false;
    if (!signatureHolds()) {
        packageFailed();
        return;
    }
    if (kind == KeystonePackage)
        installKeystonePackage();
    else
        installApplicationPackage();
}

bool HubFirmwareCheck::signatureHolds()
{
    QString why;
    if (PackageSignature::verify(packagePath, signaturePath, signingKeyPath(), &why))
        return true;
    qCWarning(lcUpdate).noquote() << "package refused:" << why;
    return false;
}

void HubFirmwareCheck::packageFailed()
{
    // The two kinds have different failure reports: -2 as the keystone percentage, -1 as the
    // application percentage. kind is read here, so it is reset only at the end.
    if (kind == KeystonePackage) {
        if (hub)
            emit hub->UpdateKSCPercentage(-2);
    } else if (hub && hub->executor()) {
        hub->executor()->onUpdateAppPercentage(-1);
    }
    removePackageFiles();
    // Also after a failed download: the next completion (the configuration
    // check's) must not be taken for a package.
    kind = NoPackage;
    awaitingSignature = false;
}

void HubFirmwareCheck::removePackageFiles()
{
    if (!packagePath.isEmpty())
        QFile::remove(packagePath);
    if (!signaturePath.isEmpty())
        QFile::remove(signaturePath);
}

void HubFirmwareCheck::installKeystonePackage()
{
    kind = NoPackage;
    // The callback holds copies and a guarded pointer instead of this, so a hub destroyed during
    // the install is just skipped.
    const QPointer<UiCamera> reportTo = hub;
    const QString signature = signaturePath;
    // With the defaults of 500 polls and 500 ms the install is followed for about 250 seconds.
    libraryHelper.startPackageInstall(packagePath, LibraryHelper::packageFolder(),
                                      [reportTo, signature](int percentage) {
                                          if (reportTo)
                                              emit reportTo->UpdateKSCPercentage(percentage);
                                          if (percentage < 0)
                                              QFile::remove(signature);
                                      },
                                      installPolls, installPollMs);
}

void HubFirmwareCheck::installApplicationPackage()
{
    kind = NoPackage;
    // Read here on the GUI thread: the pool thread gets copies and touches no member.
    const QString prefix = installPrefix();
    const QString archive = packagePath;
    const QString work = Paths::updaterDir();
    appInstall = new QFutureWatcher<AppInstallOutcome>(this);
    // Connected before setFuture, so that the end of a quick install is not missed. The pointer is
    // cleared before applicationInstalled runs, so the watcher no longer counts in isInstalling()
    // there.
    connect(appInstall, &QFutureWatcher<AppInstallOutcome>::finished, this, [this] {
        const AppInstallOutcome outcome = appInstall->result();
        appInstall->deleteLater();
        appInstall = nullptr;
        applicationInstalled(outcome.ok, outcome.unpackCommand, outcome.error);
    });
    // Unpacking and copying take a while: the window and the web page go on.
    appInstall->setFuture(QtConcurrent::run([prefix, archive, work] {
        AppInstaller installer(prefix);
        installer.setWorkFolder(work);
        AppInstallOutcome outcome;
        outcome.ok = installer.install(archive);
        outcome.unpackCommand = installer.unpackCommand();
        outcome.error = installer.errorString();
        return outcome;
    }));
}

void HubFirmwareCheck::applicationInstalled(bool ok, const QString &unpackCommand, const QString &error)
{
    if (!unpackCommand.isEmpty())
        qCDebug(lcUpdate).noquote() << "tarCmd: " + unpackCommand;
    removePackageFiles();
    const QString program = installPrefix() + QStringLiteral("/bin/Orbicon");
    if (!ok) {
        qCWarning(lcUpdate).noquote() << "application package not installed:" << error;
        if (hub && hub->executor())
            hub->executor()->onUpdateAppPercentage(-1);
        return;
    }
    qCDebug(lcUpdate).noquote() << "installCmd: " + program;
    // Quitting comes only after a started relaunch; otherwise the running application stays open.
    if (!AppRelauncher::relaunch(program)) {
        // Installed: the new version starts with the next start.
        qCWarning(lcUpdate) << "cannot start the relaunch";
        return;
    }
    AppRelauncher::quitApplication(1000);
}

void HubFirmwareCheck::firmwareReminder(bool status, int phase)
{
    if (!status || phase != 1 || !dialog || !hub)
        return;
    FirmwareCheck::ReminderFacts facts;
    facts.latestKnown = ini.value(AppInfo::File, AppInfo::Config, AppInfo::LatestKnown, QStringLiteral("0")).toString();
    facts.remind = ini.value(AppInfo::File, AppInfo::Config, AppInfo::Remind, Unset).toString();
    char version[255] = {};
    downloader.cameraIndex = 255;
    // Without a readable version nothing is compared and the stored reminder state stays as it is.
    if (downloader.getFirmwareVersion(version, 255) != 0)
        return;
    // At most 32 characters count, fewer when a zero byte comes first.
    facts.current = QString::fromLatin1(version, int(qstrnlen(version, 32)));
    facts.deviceName = hub->currentName();
    // Before a camera is chosen the check is about the default camera, whose
    // version was just read; without its name the offer would be lost.
    if (facts.deviceName.isEmpty()) {
        if (UVCZirPtr master = getUVCZirInstance(255)) {
            const UVCZirDeviceInfo info = master->getDeviceInfo();
            facts.deviceName = ModelTraits::comboVariant(info.name, info.uniqueId);
        }
    }
    dialog->deviceName = facts.deviceName;
    facts.latest = dialog->readConfig(QStringLiteral("Version"));
    if (FirmwareCheck::hasExpansionUnits(facts.deviceName)) {
        facts.latestKnownExp =
            ini.value(AppInfo::File, AppInfo::Config, AppInfo::LatestKnownExp, QStringLiteral("0")).toString();
        downloader.getExpansionVersions(facts.expansion[0], facts.expansion[1], facts.expansion[2]);
        facts.latestExp = dialog->readExpansionConfig(QStringLiteral("Version"));
    }
    const FirmwareCheck::Reminder reminder = FirmwareCheck::reminderFor(facts);
    // Stored before the offer is looked at, so the state is kept also when there is none.
    ini.setValue(AppInfo::File, AppInfo::Config, AppInfo::LatestKnown, reminder.latestKnown);
    // Null and empty differ here: an empty, non-null text would still be stored.
    if (!reminder.latestKnownExp.isNull())
        ini.setValue(AppInfo::File, AppInfo::Config, AppInfo::LatestKnownExp, reminder.latestKnownExp);
    if (reminder.remindYes)
        ini.setValue(AppInfo::File, AppInfo::Config, AppInfo::Remind, Yes);
    qCDebug(lcFwReminder) << "device" << facts.deviceName << "current" << facts.current << "latest" << facts.latest
                          << "offer" << reminder.offer;
    if (reminder.offer == FirmwareCheck::Reminder::None)
        return;
    if (QWidget *window = hub->QWidget::parentWidget())
        window->show();
    dialog->showCheckResult();
    if (reminder.offer == FirmwareCheck::Reminder::Now) {
        hub->showAutoUpdateDialog();
        return;
    }
    // The hub as context drops the offer when it is destroyed within the delay, 1000 ms unless
    // set.
    QTimer::singleShot(offerDelayMs, hub.data(), &UiCamera::showAutoUpdateDialog);
}
