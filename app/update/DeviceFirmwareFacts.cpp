#include "DeviceFirmwareFacts.h"

#include "IfFirmwareDownloader.h"

#include <cstring>

QString DeviceFirmwareFacts::sectionCode(int firmwareType) const
{
    switch (firmwareType) {
    case 20: return QStringLiteral("Q7M0");
    case 10: return QStringLiteral("Q7N0E");
    default: return QStringLiteral("Q7N0");
    }
}

int DeviceFirmwareFacts::firmwareVersion(char buffer[32], int cameraIndex)
{
    IfFirmwareDownloader downloader;
    char version[32] = {};
    if (downloader.getFirmwareVersion(version, cameraIndex) != 0)
        return -1;
    std::memcpy(buffer, version, sizeof version);
    return 0;
}
