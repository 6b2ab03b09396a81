#pragma once

#include "MacHidDevice.h"
#include "hid/HidManagerBackend.h"

#include <QList>
#include <QObject>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// Watches every HID device of the maker: opens each on arrival, keeps the
// list of open devices and reports arrivals and removals through two plain
// functions and four handler blocks. All of it runs on the thread that made
// the manager (the GUI thread), which alone changes the list; other threads
// read it through the snapshot accessor.
class MacHidDeviceManager : public QObject
{
    Q_OBJECT
public:
    using DevicePtr = std::shared_ptr<MacHidDevice>;
    using ReadyCallback = void (*)();
    using RemoveCallback = void (*)(const char *uniqueId);
    using NameBlock = std::function<void(const QString &name)>;     // name may be a null text
    using LocationBlock = std::function<void(const QVariant &location)>; // null when missing

    static MacHidDeviceManager *sharedInstance();
    // A manager over another HID back end; it starts at once.
    explicit MacHidDeviceManager(HidManagerBackend *backend, QObject *parent = nullptr);
    ~MacHidDeviceManager() override;

    qint64 count() const { return m_count; }
    // A snapshot taken under the list lock, safe on any thread.
    QList<DevicePtr> macHidDeviceList() const;
    HidManagerBackend *hidManager() const { return m_hidManager; }

    ReadyCallback hidDeviceReady() const { return m_hidDeviceReady; }
    void setHidDeviceReady(ReadyCallback cb) { m_hidDeviceReady = cb; }
    RemoveCallback hidDeviceRemove() const { return m_hidDeviceRemove; }
    void setHidDeviceRemove(RemoveCallback cb) { m_hidDeviceRemove = cb; }
    void setOnNotifyPlayThroguhDeviceConnected(NameBlock b) { m_onNotifyPlayThroguhDeviceConnected = std::move(b); }
    void setOnNotifyPlayThroughDeviceDisconnected(NameBlock b) { m_onNotifyPlayThroughDeviceDisconnected = std::move(b); }
    void setOnNotifyDeviceAdded(LocationBlock b) { m_onNotifyDeviceAdded = std::move(b); }
    void setOnNotifyDeviceRemoved(LocationBlock b) { m_onNotifyDeviceRemoved = std::move(b); }

    // The HID manager's callbacks.
    void deviceMatchingCallback(const HidDevicePtr &device);
    void deviceRemovalCallback(const HidDevicePtr &device);
    // The list check, with the removed device's location and name (null for an arrival).
    void printDeviceList(const QVariant &removedLocation, const QString &removedDevName);

private:
    void start();

    HidManagerBackend *m_hidManager;
    std::atomic<qint64> m_count {0};
    // Guards the list; never held across a callback.
    mutable std::mutex m_listMutex;
    QList<DevicePtr> m_macHidDeviceList;
    // Set by the camera back end on its own thread, called on the GUI thread.
    std::atomic<ReadyCallback> m_hidDeviceReady {nullptr};
    std::atomic<RemoveCallback> m_hidDeviceRemove {nullptr};
    NameBlock m_onNotifyPlayThroguhDeviceConnected;
    NameBlock m_onNotifyPlayThroughDeviceDisconnected;
    LocationBlock m_onNotifyDeviceAdded;
    LocationBlock m_onNotifyDeviceRemoved;
};
