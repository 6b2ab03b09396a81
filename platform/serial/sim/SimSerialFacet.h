#pragma once

#include "SimSerialDevice.h"
#include "serial/SerialPortCatalogue.h"
#include "sim/SimFacet.h"

#include <QJsonValue>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class SimDevice;
class SimWorld;

// The USB serial port of a simulated camera of the professional line
// ("serial" in the devices file). A 4-byte read of the camera's ISP
// selector 5 switches it to its serial port: a pseudo-terminal listed with
// the camera's identifiers (after "portDelayMs" of world time). Once it has
// flashed, the camera reboots after "rebootMs" of world time: the port goes
// and the camera's version record (ISP selector 20, 32 bytes, on its UVC
// facet) holds "newVersion".
//   "serial": { "ispUnit": 5, "packetSize": 256,
//               "progress": [0, 25, 50, 75, 100],
//               "md5": "right" | "upper" | "wrong" | "missing",
//               "silentAfterProgress": 60, "unplugAtDataPacket": 10,
//               "unplugAtProgressRequest": 2,
//               "portDelayMs": 0, "rebootMs": 3000,
//               "newVersion": "0.1.0000.61" }
// State: { "mode": "camera" | "serial" | "rebooting" }.
class SimSerialFacet : public SimFacet
{
public:
    static const QString Key;
    static constexpr int kSwitchSelector = 5;
    static constexpr int kSwitchLength = 4;
    static constexpr int kVersionSelector = 20;
    static constexpr int kVersionLength = 32;

    static std::unique_ptr<SimSerialFacet> fromJson(const QJsonValue &config, QString *error);
    // Registers the facet type and binds the cameras; once per process.
    static void registerWith(SimWorld *world);

    ~SimSerialFacet() override;

    QString key() const override { return Key; }
    QJsonValue state() const override;
    void advanceTime(int ms) override;

    // The port as the catalogue lists it, when the camera shows it now.
    bool listedPort(SerialPortEntry *entry) const;
    // The device end of the port the camera has now (null in camera mode).
    std::shared_ptr<SimSerialDevice> serialDevice() const;
    // The camera's ISP unit, where the switching read goes.
    int ispUnit() const { return m_ispUnit; }
    // The same as the switching read: test set-up without a UVC request.
    void switchToSerialPort();
    // Hooks the switching read on the camera's UVC facet (once it has one).
    void bindCamera();

private:
    enum class Mode { Camera, Serial, Rebooting };

    SimSerialFacet() = default;
    static void registerOnce(SimWorld *world);
    void reboot();
    bool switchMode();
    static QString modeText(Mode mode);

    SimSerialDevice::Script m_script;
    int m_ispUnit = 5;
    int m_portDelayMs = 0;
    int m_rebootMs = 3000;
    QString m_newVersion;

    mutable std::mutex m_lock;
    Mode m_mode = Mode::Camera;
    std::shared_ptr<SimSerialDevice> m_serial;
    int m_untilListedMs = 0;
    int m_untilRebootedMs = 0;
    // Set by the device thread; shared so a late callback finds it alive.
    std::shared_ptr<std::atomic<bool>> m_flashed = std::make_shared<std::atomic<bool>>(false);
    // A switch made inside a UVC request reaches the state file with the
    // next tick: the world must not be told while that facet is locked.
    bool m_unreported = false;
    bool m_bound = false;
};
