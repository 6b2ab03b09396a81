#include "HubFirmwareCheck.h"

#include "FirmwareCheck.h"
#include "IniKeys.h"
#include "ModelTraits.h"
#include "UVCZir.h"
#include "UVCZirRegistry.h"
#include "UiCamera.h"
#include "UiFirmwareUpdateDialog.h"

#include <QLoggingCategory>
#include <QTimer>
#include <QUrl>

Q_LOGGING_CATEGORY(lcFwReminder, "orbicon.update.reminder")

namespace {

using namespace IniKeys;

} // namespace

HubFirmwareCheck::HubFirmwareCheck(UiCamera *hubWidget, UiFirmwareUpdateDialog *updateDialog, QObject *parent)
    : QObject(parent)
    , hub(hubWidget)
    , dialog(updateDialog)
{
    connect(&downloader, &IfFirmwareDownloader::saveFileToDisk, this, &HubFirmwareCheck::onSaveFileToDisk);
}

void HubFirmwareCheck::start()
{
    const QString host = IfFirmwareDownloader::downloadHost();
    if (host.isEmpty())
        return;
    downloader.setPackageDownload(false);
    downloader.startDownload(QUrl(host + QStringLiteral("/USBZir/check4Update/TevoUpdate.cfg")), false, false);
}

void HubFirmwareCheck::onAppUpdate(const QString &url, int ISPType)
{
    if (url.isEmpty())
        return;
    const QUrl address(url);
    // Where the downloader saves it (empty for a name it refuses).
    packagePath = IfFirmwareDownloader::targetPath(address);
    kind = ISPType;
    qCDebug(lcFwReminder) << "package download, kind" << kind << "to" << packagePath;
    downloader.setPackageDownload(false);
    downloader.startDownload(address, false, false);
}

void HubFirmwareCheck::onSaveFileToDisk(bool status, int phase)
{
    if (kind == KeystonePackage) {
        installKeystonePackage(status);
        return;
    }
    if (kind == ApplicationPackage) {
        // The desktop's installer package format has no installer here.
        qCWarning(lcFwReminder) << "application package not installed:" << packagePath;
        kind = NoPackage;
        return;
    }
    firmwareReminder(status, phase);
}

void HubFirmwareCheck::installKeystonePackage(bool status)
{
    const QPointer<UiCamera> reportTo = hub;
    libraryHelper.installPackage(packagePath, status, LibraryHelper::packageFolder(),
                                 [reportTo](int percentage) {
                                     if (reportTo)
                                         emit reportTo->UpdateKSCPercentage(percentage);
                                 },
                                 installPolls, installPollMs);
    // Also after a failed download: the next completion (the configuration
    // check's) must not be taken for a package.
    kind = NoPackage;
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
    if (downloader.getFirmwareVersion(version, 255) != 0)
        return;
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
    ini.setValue(AppInfo::File, AppInfo::Config, AppInfo::LatestKnown, reminder.latestKnown);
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
    QTimer::singleShot(offerDelayMs, hub.data(), &UiCamera::showAutoUpdateDialog);
}
