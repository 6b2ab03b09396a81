#pragma once

#include "MacCamera.h"
#include "UVCZirDeviceInfo.h"

#include "MacCameraManager.h"
#include "MacHidDeviceManager.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

// The device one back end is bound to: how it finds, selects, adopts and
// pairs a camera and its HID interface (or a HID-only device), and the record
// of what it bound (name, unique id, serial number, product id, type).
//
// Selection replaces the pointers on one thread while operations on the GUI,
// PTZ and poller threads use them, so every reader takes a snapshot under the
// state lock; the flags are atomic.
class DeviceBinding
{
public:
    using CameraPtr = MacCameraManager::CameraPtr;
    using HidPtr = MacHidDeviceManager::DevicePtr;

    DeviceBinding(int deviceId, MacCameraManager *cameraManager, MacHidDeviceManager *hidDeviceManager);
    DeviceBinding(const DeviceBinding &) = delete;
    DeviceBinding &operator=(const DeviceBinding &) = delete;

    static QString modelNameForCamera(const MacCameraCapture &camera, const MacCamera *control);

    // At construction: the master looks for the virtual camera; any other
    // index takes the maker's camera at its position and pairs its HID.
    void bindVirtualCamera();
    void bindCameraAtIndex();

    // Identity and pairing
    std::string getDeviceUniqueId();
    void setCurrentHidDevice();

    // Selection, list and presence
    bool setDevice(const QString &path);
    QString getSerialNumber();
    QList<UVCZirDeviceInfo> getDeviceList();
    bool findVendorDevice();
    void connectNewDevice();
    bool isDevicePresent();
    // Lets the camera and HID device go after a removal; a HID-only device
    // pairs again with whichever one is left.
    void releaseDevices(const UVCZirDeviceInfo &removed);
    // Moves to the video (0) or audio (1) HID interface of the same device.
    void reOpenHid(int type);
    void clearVirtualCamera();

    // Snapshots
    CameraPtr currentCamera() const;
    std::shared_ptr<MacCamera> currentControl() const;
    HidPtr currentHid() const;
    UVCZirDeviceInfo deviceRecord() const;
    QString nameValue() const;
    QString serialNumberValue() const;
    std::string uniqueIdValue() const;
    QString hidUniqueIdValue() const;
    bool hasCamera() const;
    bool hasHidDevice() const;

    int deviceIdValue() const { return deviceId; }
    void setDeviceIdValue(int id) { deviceId = id; }
    bool isMaster() const { return master; }
    bool isInitialized() const { return initialized; }
    void markInitialized() { initialized = true; }
    void markReleased() { initialized = false; }
    int hidDeviceTypeValue() const { return hidDeviceType; }

private:
    void setHid(HidPtr hid);
    void adoptCamera(const CameraPtr &camera, const QString &model);
    void adoptHidOnlyDevice(const HidPtr &hid, const QString &modelName);

    std::atomic<int> deviceId;
    const bool master;
    MacCameraManager *const cameraManager;
    MacHidDeviceManager *const hidDeviceManager;

    mutable std::recursive_mutex stateLock;
    // Guarded by stateLock
    CameraPtr camera;
    std::shared_ptr<MacCamera> control; // the UVC request side of camera
    CameraPtr virtualCamera;
    HidPtr hidDevice;
    qint32 productId = -1;
    qint32 deviceType = 0;
    QString name;
    QString uniqueId;
    QString serialNumber;
    QString hidUniqueId;

    std::atomic<unsigned> cameraCount{0};
    std::atomic<bool> initialized{false};
    std::atomic<bool> hidPaired{false};
    std::atomic<int> hidDeviceType{0};
};
