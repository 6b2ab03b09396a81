#pragma once

#include "CameraFirmwareFacts.h"

#include <QPointer>

class UiFirmwareUpdateDialog;

// The camera list's firmware facts read from the devices: the version
// record of each camera, the section code the hub's update dialog gives a
// firmware type, and the professional line's answers from the
// firmware-update library.
class DeviceFirmwareFacts : public CameraFirmwareFacts
{
public:
    explicit DeviceFirmwareFacts(UiFirmwareUpdateDialog *dialog = nullptr);

    bool isKespaDevice(int productId) const override;
    QString firmwareType(int productId) const override;
    QString sectionCode(int firmwareType) const override;
    int firmwareVersion(char buffer[32], int cameraIndex) override;

private:
    QPointer<UiFirmwareUpdateDialog> dialog;
};
