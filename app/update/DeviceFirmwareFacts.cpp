/*
 * Answers firmware questions by passing them on: product questions to the shared
 * KespaZirFWUpdater, section codes to the dialog while it exists, and version records to a
 * downloader made for each call.
 */
#include "DeviceFirmwareFacts.h"

#include "FirmwareModels.h"
#include "IfFirmwareDownloader.h"
#include "KespaZirFWUpdater.h"
#include "UiFirmwareUpdateDialog.h"

#include <cstring>

DeviceFirmwareFacts::DeviceFirmwareFacts(UiFirmwareUpdateDialog *updateDialog)
    : dialog(updateDialog)
{
}

bool DeviceFirmwareFacts::isKespaDevice(int productId) const
{
    return KespaZirFWUpdater::getInstance()->isKespaDevice(productId);
}

QString DeviceFirmwareFacts::firmwareType(int productId) const
{
    return KespaZirFWUpdater::getInstance()->getFirmwareType(productId);
}

QString DeviceFirmwareFacts::sectionCode(int firmwareType) const
{
    // The dialog's device name is not set for the list: the type decides
    // unless a check has named a device.
    return dialog ? dialog->getSectionCode(firmwareType) : FirmwareModels::sectionCode(QString(), firmwareType);
}

int DeviceFirmwareFacts::firmwareVersion(char buffer[32], int cameraIndex)
{
    IfFirmwareDownloader downloader;
    char version[32] = {};
    // Only 0 counts as success. On failure the caller's buffer stays untouched; on success all 32
    // bytes are written, so it must have that much room.
    if (downloader.getFirmwareVersion(version, cameraIndex) != 0)
        return -1;
    std::memcpy(buffer, version, sizeof version);
    return 0;
}
