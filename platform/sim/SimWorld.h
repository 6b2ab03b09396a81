#pragma once

#include "SimDevice.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

class QTimer;

// The one simulated device world that every simulated back end shares: which
// devices are attached, their arrival and removal, the world's clock and the
// state file.
//
// Devices file (ORBICON_SIM_DEVICES names it; without it the default world
// holds one OPT47 PTZ camera, the program's own virtual camera and the
// virtual audio driver, "system": { "audioDriver": true }):
//   { "devices": [ { "vendorId": "0x34a1", "productId": 258,
//                    "serialNumber": "...", "modelName": "OPT47",
//                    "name": "Zolt OPT47", "uniqueId": "...",
//                    "locationId": "0x14100000", "attached": true,
//                    "uvc": { ... }, "<other facet key>": { ... } } ] }
// Numbers may be JSON numbers or "0x" texts. Each facet key is handed to the
// factory registered for it. { "ownVirtualCamera": true } is the camera the
// program's plug-in publishes: its unique id, name and "video" entry (model
// id, one 1920x1080 "420v" format) are filled in where the entry leaves them
// out, and it is no USB device.
//
// State file (ORBICON_SIM_STATE names it): { "devices": [ { ids, facet
// states } ] } of the attached devices in attach order, rewritten whenever its
// content changes and only then.
//
// Clock: by default a timer on the application thread advances the world's
// time every 100 ms; tests call setManualClock(true) (or set
// ORBICON_SIM_CLOCK=manual) and drive it with advanceTime().
class SimWorld : public QObject
{
    Q_OBJECT
public:
    using FacetFactory = std::function<std::unique_ptr<SimFacet>(const QJsonValue &config, SimDevice &device)>;

    // The process's world; loads ORBICON_SIM_DEVICES (or the default world)
    // and ORBICON_SIM_STATE on first use.
    static SimWorld *instance();

    // Registers the facet type behind a devices-file key. Devices already in
    // the world that carry the key get their facet now, later ones when they
    // are loaded. Registering a key twice keeps the first factory.
    void registerFacetType(const QString &key, FacetFactory factory);

    // Attached devices, in attach order.
    QList<SimDevicePtr> devices() const;
    SimDevicePtr deviceByUniqueId(const QString &uniqueId) const;

    // Builds a device from one devices-file entry (facets included); not attached.
    SimDevicePtr createDevice(const QJsonObject &description);

    // Arrival and removal: the signal follows on the calling thread once the
    // list has changed. Attaching an attached device or detaching an absent
    // one does nothing.
    void attach(const SimDevicePtr &device);
    bool detach(const QString &uniqueId);

    // Replaces the whole world with the devices of a devices file's text /
    // the default world: every device leaves, then the new ones arrive (with
    // their signals). Answers false and leaves the world empty when the text
    // or one of its facet entries is not valid.
    bool resetFromJson(const QByteArray &json, QString *error = nullptr);
    void resetToDefault();
    static QByteArray defaultWorldJson();

    // The devices file's "system" section (network, running applications),
    // read by the simulated system services; a test may replace it.
    QJsonObject systemSection() const;
    void setSystemSection(const QJsonObject &section);

    // State file; an empty path stops writing.
    void setStateFile(const QString &path);
    QString stateFile() const;
    QJsonObject stateJson() const;
    // A section of the state file beside "devices" that a back end keeps
    // (the audio system's defaults); a null value leaves it out. An empty
    // function removes the section, when owner is the one that set it.
    void setStateSection(const QString &key, const void *owner, std::function<QJsonValue()> section);
    // Writes the state file when its content differs from the last written.
    void notifyChanged();

    // Clock.
    void setManualClock(bool manual);
    void advanceTime(int ms);
    qint64 elapsedMs() const;

signals:
    void deviceAttached(SimDevicePtr device);
    void deviceDetached(SimDevicePtr device);
    void systemSectionChanged();

private:
    SimWorld();
    void loadFromEnvironment();
    void applyFactories(SimDevice &device);

    mutable std::recursive_mutex m_lock;
    QList<SimDevicePtr> m_devices;
    QJsonObject m_system;
    std::map<QString, FacetFactory> m_factories;
    mutable std::mutex m_stateLock;
    QString m_statePath;
    std::map<QString, std::pair<const void *, std::function<QJsonValue()>>> m_stateSections;
    QByteArray m_lastState;
    qint64 m_elapsedMs = 0;
    QTimer *m_clock = nullptr;
    int m_nextLocation = 0;
};
