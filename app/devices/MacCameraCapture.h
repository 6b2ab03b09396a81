#pragma once

#include "FrameCallbacks.h"
#include "capture/CaptureDelegate.h"
#include "capture/CaptureDeviceProvider.h"

#include <QByteArray>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>
#include <mutex>

// The capture side of one camera: the delegate of its capture session, which
// hands every frame to exactly one consumer (the virtual-camera callback for
// the program's own virtual camera, the relay while the smart director is on,
// else the video callback), plus session creation, format choice and the
// identity tests that discovery needs. The camera object of the USB side
// builds on it.
class MacCameraCapture : public CaptureDelegate
{
public:
    // Sends a relay frame with the device text (the camera's USB serial number).
    using RelayFrameSender = std::function<void(const QByteArray &frame, const QString &device)>;

    // Own virtual camera identity: the unique id the DAL plug-in publishes
    // (below version 14) and the device UUID of the camera extension (from 14 on).
    static const QString DalDeviceUniqueId;
    static const QString ExtensionDeviceUUID;
    static const QString VirtualModelId;
    static const QString VirtualName;

    MacCameraCapture(const CaptureDeviceInfo &device, int channelId, CaptureDeviceProvider *provider = nullptr);
    ~MacCameraCapture() override;

    const CaptureDeviceInfo &captureDevice() const { return m_device; }
    QString deviceName() const { return m_deviceName; }
    QString deviceUniqueID() const { return m_deviceUniqueID; }
    void setDeviceUniqueID(const QString &id) { m_deviceUniqueID = id; }
    QString serialNum() const { return m_serialNum; }
    void setSerialNum(const QString &serial) { m_serialNum = serial; }
    // The 7 characters of deviceUniqueID after its leading "0x": the leading
    // digits of the USB location, which a removed device's id carries too.
    QString removalKey() const { return m_deviceUniqueID.mid(2, 7); }

    bool isZoltVirtualCamera() const { return m_isZoltVirtualCamera; }
    int streamNum() const { return m_streamNum; }
    void setStreamNum(int n) { m_streamNum = n; }
    int channelId() const { return m_channelId; }
    void setChannelId(int id) { m_channelId = id; }
    int channelType() const { return m_channelType; }

    int initialFramesToSkip() const { return m_initialFramesToSkip; }
    void setInitialFramesToSkip(int n) { m_initialFramesToSkip = n; }
    VideoFrameCallback videoCallback() const { return m_videoCallback; }
    void setVideoCallback(VideoFrameCallback cb) { m_videoCallback = cb; }
    VZirFrameCallback vZirCallback() const { return m_vZirCallback; }
    void setVZirCallback(VZirFrameCallback cb) { m_vZirCallback = cb; }
    // The frame of the own virtual camera now being handled; null between frames.
    const CaptureFrame *pixelBuffer() const { return m_pixelBuffer; }
    void setPixelBuffer(const CaptureFrame *frame) { m_pixelBuffer = frame; }

    QByteArray noVideoImgData() const { return m_noVideoImgData; }
    QSizeF noVideoImgSize() const { return m_noVideoImgSize; }

    void captureOutputDidOutputSampleBuffer(const CaptureFrame &frame) override;
    void captureOutputDidDropSampleBuffer() override;

    // A new session (Photo preset) holding this device's input, or null. Owned by the caller.
    CaptureSession *createCaptureSession(QObject *parent = nullptr);
    QSize findAvailableResolution(int width, int height) const;
    // Makes the first format of exactly that size in Motion JPEG or bi-planar
    // 4:2:0 the active one, when the device can be locked; true when it did.
    bool assignSpecifyVideoFormat(int width, int height);
    // Sets the frame durations from the first range of the active format
    // that holds the rate, when the device can be locked; true when it did.
    bool assignFrameRate(int frameRate);
    // A copy of the latest frame's bytes that reached this camera; empty before the first.
    QByteArray latestFrame() const;
    bool isVZirUniqueIdCorrect() const;

    // "smart_director_enable" of "smart_director_setting" in the shared settings file, read anew.
    static bool isSmartDirectorEnable();
    static QString sharedSettingsPath();
    static void setRelayFrameSender(RelayFrameSender sender);

private:
    void keepLatest(const CaptureFrame &frame);
    void deliverI420(const CaptureFrame &frame);

    CaptureDeviceProvider *m_provider;
    CaptureDeviceInfo m_device;
    QString m_deviceName;
    QString m_deviceUniqueID;
    QString m_serialNum;
    bool m_isZoltVirtualCamera = false;
    int m_streamNum = 0;
    int m_channelId = 0;
    int m_channelType = 0;
    int m_initialFramesToSkip = 15;
    VideoFrameCallback m_videoCallback = nullptr;
    VZirFrameCallback m_vZirCallback = nullptr;
    const CaptureFrame *m_pixelBuffer = nullptr;
    QByteArray m_noVideoImgData;
    QSizeF m_noVideoImgSize;
    QByteArray m_chromaScratch;
    QByteArray m_strideScratch;
    int m_framesRefused = 0; // the first is logged
    mutable std::mutex m_latestLock;
    QByteArray m_latestFrame;
};
