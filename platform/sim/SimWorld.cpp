/*
 * Builds simulated devices from JSON and keeps the attached ones, a clock and a state file that
 * mirrors them. An entry goes through createDevice(), where applyFactories() turns its keys into
 * facets, and then through attach(), which signals the arrival and refreshes the file by
 * notifyChanged(). m_lock guards the devices, factories, sections and elapsed time, and is
 * released before signals, factories and section functions run. notifyChanged() takes m_stateLock
 * first and m_lock inside it, so it must not be called with m_lock held.
 */
#include "SimWorld.h"

#include "SimUvcFacet.h"
#include "SimFirmwareFacet.h"
#include "SimBluetoothFacet.h"
#include "SimPresentFacet.h"
#include "SimSpeakerphoneFacet.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include <mutex>

namespace {

// Both the timer's interval and the time added at each tick, so a change alters the step size and
// not the speed.
constexpr int kClockTickMs = 100;

// A JSON number or a "0x"/decimal text.
bool readNumber(const QJsonValue &v, quint32 *out)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Checked before the conversion, which is undefined outside the range of quint32. A
        // fraction is cut off: 258.7 gives 258.
        if (d < 0 || d > 4294967295.0)
            return false;
        *out = quint32(d);
        return true;
    }
    if (v.isString()) {
        bool ok = false;
        const QString s = v.toString().trimmed();
        // Only the prefix selects base 16: "0x0102" gives 258, while "0102" is read as decimal
        // 102. An empty text or one with stray letters leaves ok false.
        const quint32 n = s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? s.mid(2).toUInt(&ok, 16)
                                                                                   : s.toUInt(&ok, 10);
        if (ok)
            *out = n;
        return ok;
    }
    // The undefined value of an absent key ends here too, which lets createDevice() tell a
    // left-out number from a zero.
    return false;
}

// "ownVirtualCamera": true stands for the camera that the program's own
// plug-in publishes (not a USB device); what the entry leaves out is filled
// with that camera's identity.
QJsonObject expandOwnVirtualCamera(QJsonObject d)
{
    if (!d.value(QStringLiteral("ownVirtualCamera")).toBool())
        return d;
    // Only the key's presence is tested, so an entry's own value wins even when it is null or
    // empty.
    auto fill = [&d](const QString &key, const QJsonValue &value) {
        if (!d.contains(key))
            d.insert(key, value);
    };
    fill(QStringLiteral("uniqueId"), QStringLiteral("Zolt Device"));
    fill(QStringLiteral("name"), QStringLiteral("Zolt USB VZir"));
    fill(QStringLiteral("vendorId"), QStringLiteral("0x0000"));
    fill(QStringLiteral("productId"), QStringLiteral("0x0000"));
    // Zero is a readable location, so createDevice() takes it and uses up no value of
    // m_nextLocation.
    fill(QStringLiteral("locationId"), QStringLiteral("0x0"));
    const QJsonObject format {{QStringLiteral("width"), 1920}, {QStringLiteral("height"), 1080},
                              {QStringLiteral("subtype"), QStringLiteral("420v")}};
    // Filled in as a whole: an entry whose "video" holds only a "modelId" gets no "formats" from
    // here.
    fill(QStringLiteral("video"), QJsonObject {{QStringLiteral("modelId"), QStringLiteral("Zolt Model")},
                                               {QStringLiteral("formats"), QJsonArray {format}}});
    return d;
}

} // namespace

// Concurrent first callers wait in std::call_once until the environment is loaded. Code run by
// that loading, such as a facet factory, must not call instance(), because it would wait for the
// call it is part of.
SimWorld *SimWorld::instance()
{
    static SimWorld *world = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        // A queued connection has to copy the signal's argument, which needs the type registered
        // before a receiver on another thread can get it.
        qRegisterMetaType<SimDevicePtr>("SimDevicePtr");
        world = new SimWorld;
        if (QCoreApplication *app = QCoreApplication::instance()) {
            // The first caller may be a worker thread. The move comes before
            // loadFromEnvironment(), because setManualClock() compares threads and the clock's
            // timer needs the application's event loop.
            if (world->thread() != app->thread())
                world->moveToThread(app->thread());
        }
        world->loadFromEnvironment();
    });
    return world;
}

SimWorld::SimWorld()
{
    registerFacetType(QStringLiteral("uvc"), [](const QJsonValue &config, SimDevice &device) {
        QString error;
        std::unique_ptr<SimFacet> f = SimUvcFacet::fromJson(config, &error);
        // The null facet is still returned: applyFactories() then adds nothing, and
        // resetFromJson() reports the entry as invalid.
        if (!f)
            qWarning("[sim] device %s: uvc: %s", qPrintable(device.uniqueId()), qPrintable(error));
        return f;
    });
    SimFirmwareFacet::registerWith(this);
    SimSpeakerphoneFacet::registerWith(this);
    SimBluetoothFacet::registerWith(this);
    SimPresentFacet::registerWith(this);
}

void SimWorld::loadFromEnvironment()
{
    // A named file that cannot be read or is not valid leaves the world empty; the default world
    // stands in only when the variable is unset or empty.
    const QString devicesPath = qEnvironmentVariable("ORBICON_SIM_DEVICES");
    if (!devicesPath.isEmpty()) {
        QFile f(devicesPath);
        QString error;
        if (!f.open(QIODevice::ReadOnly))
            qWarning("[sim] cannot read ORBICON_SIM_DEVICES file %s", qPrintable(devicesPath));
        else if (!resetFromJson(f.readAll(), &error))
            qWarning("[sim] ORBICON_SIM_DEVICES file %s: %s", qPrintable(devicesPath), qPrintable(error));
    } else {
        resetToDefault();
    }
    // Set after the devices are loaded, so the first state file shows the complete world instead
    // of being rewritten at each arrival.
    setStateFile(qEnvironmentVariable("ORBICON_SIM_STATE"));
    setManualClock(qEnvironmentVariable("ORBICON_SIM_CLOCK") == QLatin1String("manual"));
}

void SimWorld::registerFacetType(const QString &key, FacetFactory factory)
{
    QList<SimDevicePtr> devices;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_factories.count(key))
            return;
        m_factories[key] = std::move(factory);
        devices = m_devices;
    }
    for (const SimDevicePtr &d : devices)
        applyFactories(*d);
    notifyChanged();
}

void SimWorld::applyFactories(SimDevice &device)
{
    std::map<QString, FacetFactory> factories;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        factories = m_factories;
    }
    const QJsonObject config = device.config();
    for (const auto &entry : factories) {
        // A device comes through here at its creation and again at later registrations, so a facet
        // it already has must be skipped.
        if (!config.contains(entry.first) || device.hasFacetKey(entry.first))
            continue;
        std::unique_ptr<SimFacet> f = entry.second(config.value(entry.first), device);
        if (f) {
            // Taken beforehand because the order of evaluating arguments is not fixed: typeid(*f)
            // beside std::move(f) could read an emptied pointer.
            SimFacet *raw = f.get();
            device.addFacet(std::type_index(typeid(*raw)), std::move(f));
        }
    }
}

QList<SimDevicePtr> SimWorld::devices() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_devices;
}

SimDevicePtr SimWorld::deviceByUniqueId(const QString &uniqueId) const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (const SimDevicePtr &d : m_devices) {
        if (d->uniqueId() == uniqueId)
            return d;
    }
    return nullptr;
}

SimDevicePtr SimWorld::createDevice(const QJsonObject &entry)
{
    const QJsonObject description = expandOwnVirtualCamera(entry);
    SimDevice::Identity id;
    quint32 n = 0;
    // A missing or unreadable number leaves the default of Identity. Only the low 16 bits are
    // kept: 0x134a1 becomes 0x34a1.
    if (readNumber(description.value(QStringLiteral("vendorId")), &n))
        id.vendorId = quint16(n);
    if (readNumber(description.value(QStringLiteral("productId")), &n))
        id.productId = quint16(n);
    id.serialNumber = description.value(QStringLiteral("serialNumber")).toString();
    id.modelName = description.value(QStringLiteral("modelName")).toString();
    id.name = description.value(QStringLiteral("name")).toString();
    id.uniqueId = description.value(QStringLiteral("uniqueId")).toString();
    if (readNumber(description.value(QStringLiteral("locationId")), &n)) {
        id.locationId = n;
    } else {
        // Only entries without a readable location use up a counter value. Value 1 adds 1 << 20 =
        // 0x100000 to the base.
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Distinct locations on one simulated bus: 0x14100000, 0x14200000, ...
        id.locationId = 0x14100000u + (quint32(m_nextLocation++) << 20);
    }
    auto device = std::make_shared<SimDevice>(id, description);
    applyFactories(*device);
    return device;
}

void SimWorld::attach(const SimDevicePtr &device)
{
    if (!device)
        return;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_devices.contains(device))
            return;
        m_devices.append(device);
        device->setAttached(true);
    }
    // Emitted with the lock released, since a directly connected slot runs here and may wait for a
    // thread that needs the world.
    emit deviceAttached(device);
    notifyChanged();
}

bool SimWorld::detach(const QString &uniqueId)
{
    SimDevicePtr device;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        for (int i = 0; i < m_devices.size(); ++i) {
            if (m_devices.at(i)->uniqueId() == uniqueId) {
                // The local pointer keeps the device alive for setAttached() and the signal after
                // the list has let go of it.
                device = m_devices.takeAt(i);
                break;
            }
        }
        if (!device)
            return false;
        device->setAttached(false);
    }
    emit deviceDetached(device);
    notifyChanged();
    return true;
}

bool SimWorld::resetFromJson(const QByteArray &json, QString *error)
{
    // devices() returns a copy, so detach() can shorten the real list meanwhile. Each call removes
    // the first match, so two devices sharing an id are gone after two calls.
    for (const SimDevicePtr &d : devices())
        detach(d->uniqueId());
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Counting from zero again gives the same text the same locations at each load.
        m_nextLocation = 0;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    QJsonArray list;
    if (doc.isArray())
        list = doc.array();
    else if (doc.isObject() && doc.object().value(QStringLiteral("devices")).isArray())
        list = doc.object().value(QStringLiteral("devices")).toArray();
    else {
        if (error)
            *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                    : QStringLiteral("no \"devices\" list");
        return false;
    }
    // A bare list carries no "system", so an earlier section is replaced by an empty one. This
    // happens before the arrivals, so their slots already read the new section.
    setSystemSection(doc.isObject() ? doc.object().value(QStringLiteral("system")).toObject() : QJsonObject());
    // Attached only after the last entry has passed, so a bad entry leaves none of those before it
    // in the world.
    QList<SimDevicePtr> created;
    for (const QJsonValue &entry : list) {
        if (!entry.isObject()) {
            if (error)
                *error = QStringLiteral("a device entry is not an object");
            return false;
        }
        const QJsonObject description = entry.toObject();
        SimDevicePtr d = createDevice(description);
        for (auto it = description.begin(); it != description.end(); ++it) {
            bool known = false;
            {
                std::lock_guard<std::recursive_mutex> guard(m_lock);
                known = m_factories.count(it.key()) > 0;
            }
            // A known key without its facet means that the factory refused the value. Keys without
            // a factory are passed over.
            if (known && !d->hasFacetKey(it.key())) {
                if (error)
                    *error = QStringLiteral("device %1: invalid \"%2\"").arg(d->uniqueId(), it.key());
                return false;
            }
        }
        if (description.value(QStringLiteral("attached")).toBool(true))
            created.append(d);
    }
    for (const SimDevicePtr &d : created)
        attach(d);
    return true;
}

QByteArray SimWorld::defaultWorldJson()
{
    // Own copy of the model profiles, kept apart from the program's model table (ModelTraits) as an independent check.
    // One OPT47 PTZ camera of the maker (vendor 0x34a1, product 0x0102) with
    // the maker's control table and JSON options, and the program's own
    // virtual camera.
    return QByteArrayLiteral(R"({
  "devices": [
    {
      "vendorId": "0x34a1",
      "productId": "0x0102",
      "serialNumber": "4701000001",
      "modelName": "OPT47",
      "name": "Zolt OPT47",
      "locationId": "0x14100000",
      "uvc": { "profile": "maker", "xuBase": 1 },
      "hid": { "options": { "sys_keystone_en": 0, "sys_keystone_position": "", "sys_sg_mode": 0 } },
      "firmware": { "version": "1.0.12" }
    },
    { "ownVirtualCamera": true }
  ],
  "system": { "audioDriver": true }
})");
}

void SimWorld::resetToDefault()
{
    resetFromJson(defaultWorldJson());
}

void SimWorld::setStateFile(const QString &path)
{
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_statePath = path;
        // Forgetting the last text makes notifyChanged() write the new path at once, even if the
        // world has not changed.
        m_lastState.clear();
    }
    notifyChanged();
}

void SimWorld::setStateSection(const QString &key, const void *owner, std::function<QJsonValue()> section)
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        auto it = m_stateSections.find(key);
        // Setting a key replaces its section and owner. A later removal by the former owner then
        // does nothing, so it cannot take away its successor's section.
        if (section)
            m_stateSections[key] = {owner, std::move(section)};
        else if (it != m_stateSections.end() && it->second.first == owner)
            m_stateSections.erase(it);
    }
    notifyChanged();
}

QString SimWorld::stateFile() const
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    return m_statePath;
}

QJsonObject SimWorld::stateJson() const
{
    QJsonArray list;
    for (const SimDevicePtr &d : devices())
        list.append(d->stateJson());
    QJsonObject o;
    o.insert(QStringLiteral("devices"), list);
    // Copied so that the functions run with m_lock free. Under notifyChanged() m_stateLock is
    // still held, so a section function must not call notifyChanged(), setStateFile() or
    // stateFile().
    std::map<QString, std::pair<const void *, std::function<QJsonValue()>>> sections;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        sections = m_stateSections;
    }
    for (const auto &section : sections) {
        const QJsonValue value = section.second.second();
        if (!value.isNull() && !value.isUndefined())
            o.insert(section.first, value);
    }
    return o;
}

void SimWorld::notifyChanged()
{
    // Held from building the text to writing it, so a thread with an older text cannot overwrite a
    // newer one.
    std::lock_guard<std::mutex> guard(m_stateLock);
    if (m_statePath.isEmpty())
        return;
    const QByteArray text = QJsonDocument(stateJson()).toJson(QJsonDocument::Indented);
    if (text == m_lastState)
        return;
    // QSaveFile writes a temporary file and renames it on commit(), so a reader finds the old text
    // or the new one.
    QSaveFile file(m_statePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        qWarning("[sim] cannot write the state file %s", qPrintable(m_statePath));
        return;
    }
    // Remembered only after a successful write, so after a failure the next call tries again with
    // the same content.
    m_lastState = text;
}

void SimWorld::setManualClock(bool manual)
{
    // A QTimer has to be started and deleted on its own thread, so the change is packed up to run
    // there. From another thread it is queued and may not have happened when setManualClock()
    // returns.
    auto apply = [this, manual] {
        if (manual) {
            delete m_clock;
            m_clock = nullptr;
        } else if (!m_clock) {
            m_clock = new QTimer(this);
            m_clock->setInterval(kClockTickMs);
            connect(m_clock, &QTimer::timeout, this, [this] { advanceTime(kClockTickMs); });
            m_clock->start();
        }
    };
    if (!QCoreApplication::instance())
        return;
    if (QThread::currentThread() == thread())
        apply();
    else
        QMetaObject::invokeMethod(this, apply, Qt::QueuedConnection);
}

void SimWorld::advanceTime(int ms)
{
    // Steps of zero or less are dropped, so elapsedMs() does not run backwards.
    if (ms <= 0)
        return;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_elapsedMs += ms;
    }
    // The devices get the step from a copy of the list, without m_lock; one that another thread
    // detaches meanwhile may still get it.
    for (const SimDevicePtr &d : devices())
        d->advanceTime(ms);
}

qint64 SimWorld::elapsedMs() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_elapsedMs;
}

QJsonObject SimWorld::systemSection() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_system;
}

void SimWorld::setSystemSection(const QJsonObject &section)
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Equal content gives no signal, so a reset that brings the same section does not disturb
        // the listeners.
        if (m_system == section)
            return;
        m_system = section;
    }
    emit systemSectionChanged();
}
