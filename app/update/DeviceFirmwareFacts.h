#pragma once

#include "CameraFirmwareFacts.h"

// The camera list's firmware facts read from the devices: the version
// record of each camera and the default section code of its firmware type.
// The professional line stays with the built-in answers until the
// firmware-update library provides them.
class DeviceFirmwareFacts : public CameraFirmwareFacts
{
public:
    QString sectionCode(int firmwareType) const override;
    int firmwareVersion(char buffer[32], int cameraIndex) override;
};
