/*
 * Turns a simulated camera into a serial port and back again after flashing. registerWith()
 * installs the JSON factory and binds the cameras; the hook set by bindCamera() then runs
 * switchMode() on the switching read, which opens a SimSerialDevice. The device thread does no
 * more than set a shared flag, and advanceTime() picks it up, counts the reboot down in world time
 * and restores camera mode. m_lock guards the mode, the port and the timers; notifyChanged() is
 * called after it is released.
 */
#include "SimSerialFacet.h"

#include "sim/SimFirmwareFacet.h"

#include "sim/SimDevice.h"
#include "sim/SimUvcFacet.h"
#include "sim/SimWorld.h"

#include <QJsonArray>
#include <QJsonObject>

const QString SimSerialFacet::Key = QStringLiteral("serial");

// Absent keys take their defaults. Returns null, with the reason in *error if given, for a config
// that is no object, a packet size other than 128 or 256, or an unknown md5 word.
std::unique_ptr<SimSerialFacet> SimSerialFacet::fromJson(const QJsonValue &config, QString *error)
{
    if (!config.isObject()) {
        if (error)
            *error = QStringLiteral("not an object");
        return nullptr;
    }
    const QJsonObject o = config.toObject();
    std::unique_ptr<SimSerialFacet> f(new SimSerialFacet);
    f->m_ispUnit = o.value("ispUnit").toInt(5);
    f->m_script.packetSize = o.value("packetSize").toInt(256);
    if (f->m_script.packetSize != 128 && f->m_script.packetSize != 256) {
        if (error)
            *error = QStringLiteral("packetSize must be 128 or 256");
        return nullptr;
    }
    // A "progress" that is present but empty or not an array leaves an empty script, which the
    // device answers with 100 straight away.
    if (o.contains("progress")) {
        f->m_script.progress.clear();
        for (const QJsonValue &v : o.value("progress").toArray())
            f->m_script.progress.append(v.toInt());
    }
    static const QMap<QString, SimSerialDevice::Md5Reply> kMd5 = {
        {QStringLiteral("right"), SimSerialDevice::Md5Reply::Right},
        {QStringLiteral("upper"), SimSerialDevice::Md5Reply::UpperCase},
        {QStringLiteral("wrong"), SimSerialDevice::Md5Reply::Wrong},
        {QStringLiteral("missing"), SimSerialDevice::Md5Reply::Missing},
    };
    const QString md5 = o.value("md5").toString(QStringLiteral("right"));
    if (!kMd5.contains(md5)) {
        if (error)
            *error = QStringLiteral("unknown md5 reply \"%1\"").arg(md5);
        return nullptr;
    }
    f->m_script.md5 = kMd5.value(md5);
    f->m_script.silentAfterProgress = o.value("silentAfterProgress").toInt(-1);
    f->m_script.unplugAtDataPacket = o.value("unplugAtDataPacket").toInt(-1);
    f->m_script.unplugAtProgressRequest = o.value("unplugAtProgressRequest").toInt(-1);
    f->m_portDelayMs = o.value("portDelayMs").toInt(0);
    f->m_rebootMs = o.value("rebootMs").toInt(3000);
    f->m_newVersion = o.value("newVersion").toString();
    return f;
}

void SimSerialFacet::registerWith(SimWorld *world)
{
    // One world per process; later calls find it registered.
    static std::once_flag once;
    std::call_once(once, [world] { registerOnce(world); });
}

void SimSerialFacet::registerOnce(SimWorld *world)
{
    world->registerFacetType(Key, [](const QJsonValue &config, SimDevice &device) -> std::unique_ptr<SimFacet> {
        QString error;
        std::unique_ptr<SimSerialFacet> f = fromJson(config, &error);
        if (!f)
            qWarning("[sim] device %s: serial: %s", qPrintable(device.uniqueId()), qPrintable(error));
        return f;
    });
    // The UVC facet may come after this one; bind once the device is complete.
    const auto bind = [](const SimDevicePtr &device) {
        if (SimSerialFacet *f = device->facet<SimSerialFacet>())
            f->bindCamera();
    };
    // Connected before the loop, so no device falls between the two; one met by both is harmless,
    // as bindCamera() hooks a camera once. The direct connection binds the device before the
    // signal returns.
    QObject::connect(world, &SimWorld::deviceAttached, world, bind, Qt::DirectConnection);
    for (const SimDevicePtr &device : world->devices())
        bind(device);
}

// The port is moved out under the lock and released after it, so a join of the device thread does
// not happen while m_lock is held. Someone still holding serialDevice() keeps the port alive
// beyond the facet.
SimSerialFacet::~SimSerialFacet()
{
    std::shared_ptr<SimSerialDevice> serial;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        serial = std::move(m_serial);
    }
    if (serial)
        serial->setFinishedCallback(nullptr);
}

void SimSerialFacet::bindCamera()
{
    SimUvcFacet *uvc = device() ? device()->facet<SimUvcFacet>() : nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Without a UVC facet nothing is marked, so a later call can still bind.
        if (m_bound || !uvc)
            return;
        m_bound = true;
    }
    // A camera with a firmware facet answers the switching read there.
    if (SimFirmwareFacet *firmware = device()->facet<SimFirmwareFacet>()) {
        firmware->setSerialSwitchHandler([this] {
            std::lock_guard<std::mutex> guard(m_lock);
            // switchMode() must stand first: with the operands swapped, a pending report would
            // short-circuit the expression and skip the switch.
            m_unreported = switchMode() || m_unreported;
            return true;
        });
        return;
    }
    // Runs under the UVC facet's lock: takes only this facet's.
    uvc->setReadHook(m_ispUnit, kSwitchSelector, kSwitchLength, [this](bool, QByteArray &) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_unreported = switchMode() || m_unreported;
        return true;
    });
}

// No UVC request is under way here, so the change is reported at once instead of with the next
// tick.
void SimSerialFacet::switchToSerialPort()
{
    bool switched = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        switched = switchMode();
    }
    if (switched)
        notifyChanged();
}

// The caller holds m_lock. Returns true only when the mode really changed: a repeated switching
// read does nothing, and a port that fails to open leaves the camera in camera mode.
bool SimSerialFacet::switchMode()
{
    if (m_mode != Mode::Camera)
        return false;
    auto serial = std::make_shared<SimSerialDevice>(m_script);
    QString error;
    if (!serial->open(&error)) {
        qWarning("[sim] serial port: %s", qPrintable(error));
        return false;
    }
    // A new flag for each port, so a late callback from an earlier device cannot mark this one as
    // flashed.
    m_flashed = std::make_shared<std::atomic<bool>>(false);
    serial->setFinishedCallback([flag = m_flashed](bool flashed) {
        if (flashed)
            flag->store(true);
    });
    m_serial = std::move(serial);
    m_mode = Mode::Serial;
    m_untilListedMs = m_portDelayMs;
    return true;
}

void SimSerialFacet::advanceTime(int ms)
{
    bool rebooted = false;
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        changed = std::exchange(m_unreported, false);
        if (m_mode == Mode::Serial) {
            // With a delay of 1000 and ticks of 400 the rest goes 600, 200, 0, and the port is
            // listed from the third tick on.
            m_untilListedMs = qMax(0, m_untilListedMs - ms);
            // The countdown starts with the tick after this one. With rebootMs at 3000 and ticks
            // of 1000, the camera is back three ticks after the one that saw the flag; until then
            // the port stays listed if it is still plugged.
            if (m_flashed->load()) {
                m_mode = Mode::Rebooting;
                m_untilRebootedMs = m_rebootMs;
                changed = true;
            }
        } else if (m_mode == Mode::Rebooting) {
            m_untilRebootedMs -= ms;
            if (m_untilRebootedMs <= 0) {
                m_mode = Mode::Camera;
                // If this was the last owner, it joins the device thread under m_lock. That cannot
                // deadlock, because the callback touches only the atomic flag.
                m_serial.reset();
                rebooted = true;
            }
        }
    }
    if (rebooted)
        reboot();
    else if (changed)
        notifyChanged();
}

// Called without m_lock. An empty new version leaves the camera's version as it was; otherwise a
// firmware facet takes it, and only a camera without one has its UVC record written.
void SimSerialFacet::reboot()
{
    if (!m_newVersion.isEmpty()) {
        if (SimFirmwareFacet *firmware = device() ? device()->facet<SimFirmwareFacet>() : nullptr) {
            firmware->setVersion(m_newVersion);
            notifyChanged();
            return;
        }
        SimUvcFacet *uvc = device() ? device()->facet<SimUvcFacet>() : nullptr;
        // Exactly 32 bytes: "0.1.0000.61" is followed by 21 zeros, while a text of 32 characters
        // or more fills the record with no zero at the end.
        QByteArray record = m_newVersion.toLatin1().left(kVersionLength);
        record.append(QByteArray(kVersionLength - record.size(), '\0'));
        if (!uvc || !uvc->setControlBytes(m_ispUnit, kVersionSelector, record))
            qWarning("[sim] serial: the camera has no version record to write");
    }
    notifyChanged();
}

// A null entry just asks whether the port is listed. Serial number and location are left as the
// caller had them.
bool SimSerialFacet::listedPort(SerialPortEntry *entry) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_mode == Mode::Camera || !m_serial || !m_serial->isPlugged() || m_untilListedMs > 0)
        return false;
    if (entry) {
        const QString path = m_serial->portPath();
        // "/dev/pts/7" gives the port name "7".
        entry->portName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        entry->systemLocation = path;
        entry->hasVendorIdentifier = true;
        entry->vendorIdentifier = device() ? device()->vendorId() : 0;
        entry->hasProductIdentifier = true;
        entry->productIdentifier = device() ? device()->productId() : 0;
    }
    return true;
}

std::shared_ptr<SimSerialDevice> SimSerialFacet::serialDevice() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_serial;
}

QString SimSerialFacet::modeText(Mode mode)
{
    switch (mode) {
    case Mode::Camera: return QStringLiteral("camera");
    case Mode::Serial: return QStringLiteral("serial");
    case Mode::Rebooting: return QStringLiteral("rebooting");
    }
    return QString();
}

QJsonValue SimSerialFacet::state() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return QJsonObject{{"mode", modeText(m_mode)}};
}
