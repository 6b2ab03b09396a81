/*
 * Fixed answers that need no firmware library and keep no state; only sectionCode uses its
 * argument, turning 7 into the text "7".
 */
#include "CameraFirmwareFacts.h"

bool CameraFirmwareFacts::isKespaDevice(int productId) const
{
    Q_UNUSED(productId)
    return false;
}

QString CameraFirmwareFacts::firmwareType(int productId) const
{
    Q_UNUSED(productId)
    return QStringLiteral("Unknown");
}

QString CameraFirmwareFacts::sectionCode(int n) const
{
    return QString::number(n);
}

int CameraFirmwareFacts::firmwareVersion(char buffer[32], int cameraIndex)
{
    Q_UNUSED(buffer) Q_UNUSED(cameraIndex)
    return -1;
}
