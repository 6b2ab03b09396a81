#pragma once

#include <QString>

// What the camera-list reply needs of the firmware side: whether a product
// belongs to the professional line and its firmware type there, the update
// section code of the other devices, and a camera's firmware version. The
// firmware-update library and the update dialog provide the real answers;
// until they are set on the hub, the built-in answers below stand.
class CameraFirmwareFacts
{
public:
    virtual ~CameraFirmwareFacts() = default;

    virtual bool isKespaDevice(int productId) const;
    // Firmware type of a professional-line product; "Unknown" when not listed.
    virtual QString firmwareType(int productId) const;
    // Update section code of a device whose firmware version carries n.
    virtual QString sectionCode(int n) const;
    // The version text of camera index cameraIndex into a 32-byte buffer; 0 or -1.
    virtual int firmwareVersion(char buffer[32], int cameraIndex);
};
