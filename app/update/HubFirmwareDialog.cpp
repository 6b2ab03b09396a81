/*
 * Builds the dialog and its HubFirmwareCheck and connects them with the hub and its executor, when
 * there is one.
 */
#include "HubFirmwareDialog.h"

#include "DeviceFirmwareFacts.h"
#include "HubFirmwareCheck.h"
#include "UiCMSManager.h"
#include "UiCamera.h"
#include "UiFirmwareUpdateDialog.h"

UiFirmwareUpdateDialog *installHubFirmwareDialog(UiCamera *hub, bool backgroundMode)
{
    auto *dialog = new UiFirmwareUpdateDialog(hub);
    dialog->setObjectName(QStringLiteral("hubFirmwareDialog"));
    hub->setFirmwareFacts(std::make_unique<DeviceFirmwareFacts>(dialog));
    hub->setFirmwareDialog(dialog);
    // The dialog is the parent, so the check, its downloader and their connections end with it.
    auto *check = new HubFirmwareCheck(hub, dialog, dialog);
    check->setObjectName(QStringLiteral("hubFirmwareCheck"));
    // The executor's application and keystone package updates.
    if (UiCMSManager *executor = hub->executor()) {
        QObject::connect(executor, &UiCMSManager::appUpdate, check, &HubFirmwareCheck::onAppUpdate);
        QObject::connect(executor, &UiCMSManager::cancelUpdate, check, &HubFirmwareCheck::onCancelUpdate);
        QObject::connect(&check->configDownloader(), &IfFirmwareDownloader::sendPercentage, executor,
                         &UiCMSManager::onUpdateAppPercentage);
    }
    // Background mode skips only the start-up check; the executor's package updates work in both
    // modes.
    if (!backgroundMode)
        check->start();
    return dialog;
}
