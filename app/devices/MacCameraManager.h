#pragma once

#include "MacCameraCapture.h"
#include "capture/CaptureDeviceProvider.h"

#include <QList>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// Optional observer of the manager; a missing function counts as a method
// the delegate does not respond to.
struct MacCameraManagerDelegate
{
    std::function<void(MacCameraCapture *)> cameraDidConnected;
    std::function<void(MacCameraCapture *)> cameraDidRemoved;
};

// The one place that learns which video capture devices exist: the physical
// cameras (built-in ones left out at the first scan) and, apart from them, the
// program's own virtual camera; kept current from the hot-plug notifications,
// which are reported to plain C callbacks. Lives on the GUI thread, which
// alone changes the lists; other threads (the poller, the wide view) read
// them through the snapshot accessors.
class MacCameraManager : public QObject
{
    Q_OBJECT
public:
    using CameraPtr = std::shared_ptr<MacCameraCapture>;
    using DeviceCallback = void (*)(const char *uniqueId);
    using FormatChangedBlock = std::function<void(const CaptureFormat &)>;
    // Makes the camera object of a device; the camera side of the USB layer installs its own.
    using CameraFactory = std::function<CameraPtr(const CaptureDeviceInfo &, int channelId)>;

    // The process's manager over the process's capture provider, made on first use.
    static MacCameraManager *sharedInstance();
    // A manager of its own over another provider (the first scan runs here).
    explicit MacCameraManager(CaptureDeviceProvider *provider, CameraFactory factory = CameraFactory(),
                              QObject *parent = nullptr);
    ~MacCameraManager() override;

    // Null for a device without video; else a camera with that channel id.
    CameraPtr createCameraWithCaptureDevice(const CaptureDeviceInfo &device, int channelId = 0);

    // Snapshots taken under the list lock, safe on any thread: iterate the
    // copy, the cameras in it stay alive while it is held.
    QList<CameraPtr> macCameraList() const;
    QList<CameraPtr> virtualCameraList() const;

    DeviceCallback deviceConnected() const { return m_deviceConnected; }
    void setDeviceConnected(DeviceCallback cb) { m_deviceConnected = cb; }
    DeviceCallback deviceDisconnected() const { return m_deviceDisconnected; }
    void setDeviceDisconnected(DeviceCallback cb) { m_deviceDisconnected = cb; }
    FormatChangedBlock deviceFormatChanged() const { return m_deviceFormatChanged; }
    void setDeviceFormatChanged(FormatChangedBlock block) { m_deviceFormatChanged = std::move(block); }
    std::shared_ptr<MacCameraManagerDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::shared_ptr<MacCameraManagerDelegate> d) { m_delegate = std::move(d); }

    // Sets the factory of the process's manager before its first use.
    static void setDefaultCameraFactory(CameraFactory factory);

    // The handlers of the three notifications.
    void onDeviceConnected(const CaptureDeviceInfo &device);
    void onDeviceDisconnected(const CaptureDeviceInfo &device);
    void onFormatChanged(const CaptureFormat &format);

private:
    void privateInit();

    CaptureDeviceProvider *m_provider;
    CameraFactory m_factory;
    // Guards the two lists; written on the GUI thread only, never held
    // across a callback.
    mutable std::mutex m_listMutex;
    QList<CameraPtr> m_macCameraList;
    QList<CameraPtr> m_virtualCameraList;
    // Set by the camera back end on its own thread, called on the GUI thread.
    std::atomic<DeviceCallback> m_deviceConnected {nullptr};
    std::atomic<DeviceCallback> m_deviceDisconnected {nullptr};
    FormatChangedBlock m_deviceFormatChanged;
    std::shared_ptr<MacCameraManagerDelegate> m_delegate;
};
