#pragma once

#include "UVCCameraControl.h"
#include "UvcControlTable.h"

#include <QString>

#include <functional>
#include <memory>

// One capture device's standard controls: the request layer bound to the
// camera's USB device plus the control table of its family, with one getter
// and one setter per control. Getters answer kNoValue (-32768) and setters
// false, without a request, once the device is disconnected.
class MacCamera : public UVCCameraControl
{
public:
    // What the capture side knows of a device.
    struct CaptureDevice
    {
        QString uniqueId;
        QString modelId;
        QString localizedName;
        QString manufacturer;
        // Whether the device is still connected; unset: the bound USB device's state.
        std::function<bool()> isConnected;
    };

    // Null when the unique id cannot be read (dashed form with fewer than
    // five parts or an empty second part) or the USB ids never came.
    static std::unique_ptr<MacCamera> initWithCaptureDevice(const CaptureDevice &device, int channelId);

    // The program's own virtual camera publishes this unique id.
    static bool isVZirUniqueIdCorrect(const QString &uniqueId);

    void setChannelId(int channelId) { m_channelId = channelId; }

    int getExposure();
    bool setExposure(int value);
    int getBrightness();
    bool setBrightness(int value);
    int getContrast();
    bool setContrast(int value);
    int getSaturation();
    bool setSaturation(int value);
    int getSharpness();
    bool setSharpness(int value);
    int getWhiteBalance();
    bool setWhiteBalance(int value);
    bool getAutoWhiteBalance();
    bool setAutoWhiteBalance(int value);
    int getAbsoluteFocus();
    bool setAbsoluteFocus(int value);
    bool getAutoFocus();
    bool setAutoFocus(int value);
    int getPan();
    bool setPan(int value);
    int getTilt();
    bool setTilt(int value);
    int getZoom();
    bool setZoom(int value);
    int getPowerLineFrequency();
    bool setPowerLineFrequency(int value);
    int getBackLightCompensation();
    bool setBackLightCompensation(int value);
    int getLowLightCompensation();
    bool setLowLightCompensation(int value);

    const CaptureDevice &captureDevice() const { return m_captureDevice; }
    QString deviceName() const { return m_deviceName; }
    QString deviceUniqueID() const { return m_deviceUniqueID; }
    quint32 vendorId() const { return m_vendorId; }
    quint32 productId() const { return m_productId; }
    bool isZoltVirtualCamera() const { return m_isZoltVirtualCamera; }
    int channelType() const { return m_channelType; }
    int channelId() const { return m_channelId; }
    int streamNum() const { return m_streamNum; }
    int initialFramesToSkip() const { return m_initialFramesToSkip; }
    const UvcControlTable &controls() const { return dev_uvc_controls; }

private:
    MacCamera() = default;
    bool isConnected() const;
    int readRow(const UvcControlRow &row, const char *method, bool logDisconnected);
    bool writeRow(int value, const UvcControlRow &row, const char *method, bool logDisconnected);
    void finishInit();

    UvcControlTable dev_uvc_controls{};
    CaptureDevice m_captureDevice;
    QString m_deviceName;
    QString m_deviceUniqueID;
    quint32 m_vendorId = 0;
    quint32 m_productId = 0;
    bool m_isZoltVirtualCamera = false;
    int m_streamNum = 0;
    int m_channelType = 0;
    int m_channelId = 0;
    int m_initialFramesToSkip = 15;
};
