/*
 * Answers property reads, property writes and listener requests over a set of simulated audio
 * devices: two built-in ones, two of a driver that appear only while the world's settings mark it
 * as installed, and the audio endpoints of the world's devices. Reads and writes on a device first
 * resolve its id through locate, which also finds the facet that stores the endpoint. A write is
 * checked, applied, logged, and announced to property listeners if it changed a value. One mutex
 * guards the ids, the defaults and the write log; it is released before a method that locks it
 * again is called.
 */
#include "SimAudioSystem.h"

#include "sim/SimWorld.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace AudioCodes;

const QString SimAudioSystem::BuiltInOutputUid = QStringLiteral("BuiltInSpeakerDevice");
const QString SimAudioSystem::BuiltInInputUid = QStringLiteral("BuiltInMicrophoneDevice");
const QString SimAudioSystem::DriverDeviceUid = QStringLiteral("ZoltHALDevice");
const QString SimAudioSystem::DriverMicrophoneUid = QStringLiteral("ZoltVMicDevice");

namespace {


// Null stands both for a direction without channels and for a scope that is neither input nor
// output, so callers must test the result or have had hasProperty do it.
const SimAudioFacet::Direction *directionOf(const SimAudioFacet::Endpoint &e, quint32 scope)
{
    if (scope == ScopeInput)
        return e.input.channels ? &e.input : nullptr;
    if (scope == ScopeOutput)
        return e.output.channels ? &e.output : nullptr;
    return nullptr;
}

// Channel elements count from 1 and the list from 0: with volumes 0.5 and -1, element 1 has a
// control, element 2 has none, and element 3 lies past the end. The size test comes first so that
// at() stays in range.
bool hasChannelVolume(const SimAudioFacet::Direction &d, quint32 element)
{
    if (element == ElementMain)
        return d.mainVolume;
    return element <= quint32(d.channelVolumes.size()) && d.channelVolumes.at(int(element) - 1) >= 0;
}
} // namespace

SimAudioSystem *SimAudioSystem::shared()
{
    // Created on the first call and not destroyed at exit, so its destructor does not depend on
    // the world still being there.
    static SimAudioSystem *system = new SimAudioSystem(SimWorld::instance());
    return system;
}

SimAudioSystem::SimAudioSystem(SimWorld *world) : m_world(world)
{
    SimAudioFacet::registerWith(world);
    SimAudioFacet::Endpoint speaker;
    speaker.uid = BuiltInOutputUid;
    speaker.name = QStringLiteral("Built-in Output");
    speaker.output.channels = 2;
    SimAudioFacet::Endpoint mic;
    mic.uid = BuiltInInputUid;
    mic.name = QStringLiteral("Built-in Microphone");
    mic.input.channels = 1;
    m_builtIn.addEndpoint(speaker);
    m_builtIn.addEndpoint(mic);

    SimAudioFacet::Endpoint hal;
    hal.uid = DriverDeviceUid;
    hal.name = QStringLiteral("Zolt VSpk Device");
    hal.outputName = QStringLiteral("Virtual Speaker (Zolt VSpk Device)");
    hal.input.channels = 2;
    hal.output.channels = 2;
    hal.loopback = true;
    SimAudioFacet::Endpoint vmic;
    vmic.uid = DriverMicrophoneUid;
    vmic.name = QStringLiteral("Auxiliary kit (Zolt VMic Device)");
    vmic.input.channels = 1;
    vmic.output.channels = 1;
    vmic.loopback = true;
    m_driver.addEndpoint(hal);
    m_driver.addEndpoint(vmic);

    // These entries make idFor and uidOf agree with the constants that locate compares against.
    // Without them idFor would give the four uids fresh numbers.
    m_ids.insert(BuiltInOutputUid, BuiltInOutput);
    m_ids.insert(BuiltInInputUid, BuiltInInput);
    m_ids.insert(DriverDeviceUid, DriverDevice);
    m_ids.insert(DriverMicrophoneUid, DriverMicrophone);
    world->setStateSection(QStringLiteral("audioSystem"), this, [this] { return stateSection(); });
}

SimAudioSystem::~SimAudioSystem()
{
    // Listeners are stopped before the members go. The state callback set in the constructor
    // captures this, so it is replaced by an empty one.
    m_listeners.stop();
    m_world->setStateSection(QStringLiteral("audioSystem"), this, {});
}

bool SimAudioSystem::driverInstalled() const
{
    return m_world->systemSection().value(QStringLiteral("audioDriver")).toBool(false);
}

// Assigns an id the first time a uid is seen and keeps the pair, so a device that leaves and
// returns with the same uid has its old id again. It locks m_lock, so callers must not hold it.
AudioObjectID SimAudioSystem::idFor(const QString &uid) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_ids.find(uid);
    if (it != m_ids.end())
        return it.value();
    const AudioObjectID id = m_nextId++;
    m_ids.insert(uid, id);
    return id;
}

// Searches the map backwards, from value to key. An id that was never assigned gives an empty
// string, while one whose device has gone still gives its uid.
QString SimAudioSystem::uidOf(AudioObjectID id) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ids.key(id);
}

QList<AudioObjectID> SimAudioSystem::deviceIds() const
{
    QList<AudioObjectID> ids{BuiltInOutput, BuiltInInput};
    if (driverInstalled())
        ids << DriverDevice << DriverMicrophone;
    for (const SimDevicePtr &d : m_world->devices()) {
        if (SimAudioFacet *f = d->facet<SimAudioFacet>()) {
            // endpoints() returns a copy, so idFor takes the system lock while no facet lock is
            // held.
            for (const SimAudioFacet::Endpoint &e : f->endpoints())
                ids.append(idFor(e.uid));
        }
    }
    return ids;
}

// Searches the devices present now and returns 0 when none has the uid. Unlike idFor, it does not
// assign an id to a uid it cannot find.
AudioObjectID SimAudioSystem::idForUid(const QString &uid) const
{
    for (AudioObjectID id : deviceIds()) {
        SimAudioFacet::Endpoint e;
        if (endpointFor(id, &e) && e.uid == uid)
            return id;
    }
    return 0;
}

// The endpoint in the result is a copy, so a change has to go through the facet's update to last.
// Only the return value tells whether the result is usable: facet may be set even when the lookup
// fails. The const_cast lets setPropertyData write to what this const lookup finds.
bool SimAudioSystem::locate(AudioObjectID id, Located *out) const
{
    if (id == BuiltInOutput || id == BuiltInInput) {
        out->facet = const_cast<SimAudioFacet *>(&m_builtIn);
        return m_builtIn.endpoint(id == BuiltInOutput ? BuiltInOutputUid : BuiltInInputUid, &out->endpoint);
    }
    if (id == DriverDevice || id == DriverMicrophone) {
        out->facet = const_cast<SimAudioFacet *>(&m_driver);
        // While the driver is not installed its ids resolve to nothing, but m_driver keeps the
        // endpoints with their settings, which reappear once the flag is set.
        return driverInstalled()
            && m_driver.endpoint(id == DriverDevice ? DriverDeviceUid : DriverMicrophoneUid, &out->endpoint);
    }
    for (const SimDevicePtr &d : m_world->devices()) {
        SimAudioFacet *f = d->facet<SimAudioFacet>();
        if (!f)
            continue;
        for (const SimAudioFacet::Endpoint &e : f->endpoints()) {
            if (idFor(e.uid) == id) {
                out->facet = f;
                out->endpoint = e;
                return true;
            }
        }
    }
    return false;
}

bool SimAudioSystem::endpointFor(AudioObjectID id, SimAudioFacet::Endpoint *out) const
{
    Located l;
    if (!locate(id, &l))
        return false;
    *out = l.endpoint;
    return true;
}

// Stores the id unchecked; setPropertyData checks the device before it calls this. Setting the
// current default again returns early and notifies nobody. The inner block frees the mutex before
// the notifications, because methods such as stateSection lock it again.
void SimAudioSystem::setDefaultOutputDevice(AudioObjectID id)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_defaultOutput == id)
            return;
        m_defaultOutput = id;
    }
    notify(SystemObject, {{DefaultOutputDevice, ScopeGlobal, ElementMain}});
    m_world->notifyChanged();
}

void SimAudioSystem::setDefaultInputDevice(AudioObjectID id)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_defaultInput == id)
            return;
        m_defaultInput = id;
    }
    notify(SystemObject, {{DefaultInputDevice, ScopeGlobal, ElementMain}});
    m_world->notifyChanged();
}

QStringList SimAudioSystem::writeLog() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_writes;
}

void SimAudioSystem::clearWriteLog()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_writes.clear();
}

bool SimAudioSystem::hasProperty(AudioObjectID object, const AudioPropertyAddress &a) const
{
    // The system object is matched by selector alone; scope and element are ignored.
    if (object == SystemObject)
        return a.selector == DefaultOutputDevice || a.selector == DefaultInputDevice || a.selector == Devices;
    Located l;
    if (!locate(object, &l))
        return false;
    const SimAudioFacet::Direction *d = directionOf(l.endpoint, a.scope);
    switch (a.selector) {
    case DeviceUID:
    case ObjectName:
        return true;
    case StreamConfiguration:
        // Present even for a direction without channels, which getPropertyData then reports as an
        // empty list.
        return a.scope == ScopeInput || a.scope == ScopeOutput;
    case VirtualMainVolume:
        return l.endpoint.hasVolume && d;
    case VirtualMainBalance:
        return l.endpoint.hasVolume && d && d->hasBalance;
    // This goes by the direction's own controls and not by hasVolume, so an endpoint with
    // hasVolume false loses the two virtual controls but keeps this one.
    case VolumeScalar:
        return d && hasChannelVolume(*d, a.element);
    case Mute:
        return l.endpoint.hasMute && d;
    default:
        return false;
    }
}

// A property that exists but is read-only, such as DeviceUID, is a success with settable set to
// false. An error leaves settable untouched, and an unknown device id gives the same error as an
// unknown property.
OSStatus SimAudioSystem::isPropertySettable(AudioObjectID object, const AudioPropertyAddress &a, bool *settable) const
{
    if (!hasProperty(object, a))
        return UnknownPropertyError;
    Located l;
    bool can = false;
    if (object == SystemObject) {
        can = a.selector == DefaultOutputDevice || a.selector == DefaultInputDevice;
    } else if (locate(object, &l)) {
        if (a.selector == VirtualMainVolume || a.selector == VirtualMainBalance || a.selector == VolumeScalar)
            can = l.endpoint.volumeSettable;
        else if (a.selector == Mute)
            can = l.endpoint.muteSettable;
    }
    if (settable)
        *settable = can;
    return NoError;
}

OSStatus SimAudioSystem::getPropertyData(AudioObjectID object, const AudioPropertyAddress &a, QVariant *value) const
{
    if (object == SystemObject) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (a.selector == DefaultOutputDevice) {
            *value = QVariant(uint(m_defaultOutput));
            return NoError;
        }
        if (a.selector == DefaultInputDevice) {
            *value = QVariant(uint(m_defaultInput));
            return NoError;
        }
        if (a.selector != Devices)
            return UnknownPropertyError;
        // Only the device list fails under this flag; the two defaults have been answered above.
        if (m_deviceListFails)
            return UnspecifiedError;
    }
    // The object is tested a second time so that the lock above is released first: deviceIds calls
    // idFor, which locks the same non-recursive mutex and would deadlock.
    if (object == SystemObject) {
        QVariantList list;
        for (AudioObjectID id : deviceIds())
            list.append(uint(id));
        *value = list;
        return NoError;
    }
    Located l;
    if (!locate(object, &l))
        return BadObjectError;
    if (!hasProperty(object, a))
        return UnknownPropertyError;
    // The uid and the name stay readable, so the device can still be listed and found while its
    // other reads fail. Since this follows hasProperty, a missing property is still reported as
    // unknown.
    if (l.endpoint.readFails && a.selector != DeviceUID && a.selector != ObjectName)
        return UnspecifiedError;
    // Null for the global scope or an absent direction. The volume, balance and mute cases below
    // use it without a test because hasProperty has already required it.
    const SimAudioFacet::Direction *d = directionOf(l.endpoint, a.scope);
    switch (a.selector) {
    case DeviceUID:
        *value = l.endpoint.uid;
        return NoError;
    case ObjectName:
        *value = l.endpoint.name;
        return NoError;
    case StreamConfiguration: {
        QVariantList buffers;
        // The whole direction is one buffer, so a stereo output reads as a list holding the single
        // value 2.
        if (d)
            buffers.append(d->channels);
        *value = buffers;
        return NoError;
    }
    case VirtualMainVolume:
        *value = QVariant(d->volume);
        return NoError;
    case VirtualMainBalance:
        *value = QVariant(d->balance);
        return NoError;
    case VolumeScalar:
        *value = QVariant(a.element == ElementMain ? d->volume : d->channelVolumes.at(int(a.element) - 1));
        return NoError;
    case Mute:
        *value = QVariant(uint(d->mute ? 1 : 0));
        return NoError;
    default:
        return UnknownPropertyError;
    }
}

// The checks run in order: an unknown property returns its own error, then a read-only one is
// refused, and only then is anything stored or logged.
OSStatus SimAudioSystem::setPropertyData(AudioObjectID object, const AudioPropertyAddress &a, const QVariant &value)
{
    bool settable = false;
    const OSStatus status = isPropertySettable(object, a, &settable);
    if (status != NoError)
        return status;
    if (!settable)
        return IllegalOperationError;
    if (object == SystemObject) {
        const AudioObjectID device = value.toUInt();
        SimAudioFacet::Endpoint e;
        const bool input = a.selector == DefaultInputDevice;
        // A new default must be present and have channels in the requested direction. The built-in
        // microphone, with one input channel and no output, is therefore refused as default
        // output.
        if (!endpointFor(device, &e) || !(input ? e.input.channels : e.output.channels))
            return BadObjectError;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Logged before the setter runs, so choosing the device that is already the default
            // still leaves an entry.
            m_writes << QStringLiteral("set system %1 glob %2").arg(codeText(a.selector), e.uid);
        }
        if (input)
            setDefaultInputDevice(device);
        else
            setDefaultOutputDevice(device);
        return NoError;
    }
    Located l;
    if (!locate(object, &l))
        return BadObjectError;
    // Only volume, balance and mute get past the settable check on a device, and hasProperty has
    // required an existing direction for them, so a scope other than input means output here.
    const bool input = a.scope == ScopeInput;
    // A volume of 1.3 is stored as 1 and one of -0.2 as 0. Mute does not use this number; it reads
    // the value as an integer.
    const float scalar = qBound(0.0f, value.toFloat(), 1.0f);
    bool changed = false;
    l.facet->update(l.endpoint.uid, [&](SimAudioFacet::Endpoint &e) {
        SimAudioFacet::Direction &d = input ? e.input : e.output;
        // Compares before it stores, so writing 0.5 over 0.5 leaves changed false and calls no
        // property listener.
        auto put = [&changed](auto &field, auto v) {
            changed = changed || field != v;
            field = v;
        };
        if (a.selector == VirtualMainVolume || (a.selector == VolumeScalar && a.element == ElementMain))
            put(d.volume, scalar);
        else if (a.selector == VolumeScalar)
            put(d.channelVolumes[int(a.element) - 1], scalar);
        else if (a.selector == VirtualMainBalance)
            put(d.balance, scalar);
        else
            put(d.mute, value.toUInt() != 0);
    });
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The log records the write even if the value stayed the same. Volumes and balance appear
        // clamped, with four decimals, and a channel's number is added to the selector: 0.5 on
        // element 2 gives a selector ending in ":2" and the value 0.5000. Mute shows the integer
        // that was passed.
        const bool isVolume = a.selector == VirtualMainVolume || a.selector == VolumeScalar || a.selector == VirtualMainBalance;
        QString selector = codeText(a.selector);
        if (a.selector == VolumeScalar && a.element != ElementMain)
            selector += QLatin1Char(':') + QString::number(a.element);
        m_writes << QStringLiteral("set %1 %2 %3 %4")
                        .arg(l.endpoint.uid, selector, codeText(a.scope),
                             isVolume ? QString::number(double(scalar), 'f', 4) : QString::number(value.toUInt()));
    }
    if (changed) {
        // The main volume is one value seen through two controls.
        QVector<AudioPropertyAddress> addresses{{a.selector, a.scope, a.element}};
        if (a.selector == VirtualMainVolume)
            addresses.append({VolumeScalar, a.scope, ElementMain});
        else if (a.selector == VolumeScalar && a.element == ElementMain)
            addresses.append({VirtualMainVolume, a.scope, ElementMain});
        notify(object, addresses);
        // These two facets are members of this class and belong to none of the world's devices, so
        // the world is told directly.
        if (l.facet == &m_builtIn || l.facet == &m_driver)
            m_world->notifyChanged();
    }
    return NoError;
}

OSStatus SimAudioSystem::addPropertyListener(AudioObjectID object, const AudioPropertyAddress &address,
                                             AudioObjectPropertyListenerProc proc, void *clientData)
{
    if (!proc)
        return IllegalOperationError;
    // The device has to exist at this moment, but the property is not checked here against what
    // the device offers.
    if (object != SystemObject) {
        Located l;
        if (!locate(object, &l))
            return BadObjectError;
    }
    return m_listeners.add(object, address, proc, clientData);
}

OSStatus SimAudioSystem::removePropertyListener(AudioObjectID object, const AudioPropertyAddress &address,
                                                AudioObjectPropertyListenerProc proc, void *clientData)
{
    // The device is not looked up, so a listener can still be removed after its device has gone.
    return m_listeners.remove(object, address, proc, clientData);
}

int SimAudioSystem::listenerCount() const
{
    return m_listeners.count();
}

void SimAudioSystem::notify(AudioObjectID object, const QVector<AudioPropertyAddress> &addresses)
{
    m_listeners.notify(object, addresses);
}

void SimAudioSystem::waitForNotifications()
{
    m_listeners.waitUntilDelivered();
}


namespace {
// Has the same shape as the state a facet reports, except that the balance is left out. Channels
// without a control become null, which keeps the others in their positions.
QJsonObject endpointState(const SimAudioFacet::Endpoint &e)
{
    QJsonObject o;
    o.insert(QStringLiteral("uid"), e.uid);
    auto direction = [](const SimAudioFacet::Direction &d) {
        QJsonObject s{{QStringLiteral("volume"), double(d.volume)}, {QStringLiteral("mute"), d.mute}};
        if (!d.channelVolumes.isEmpty()) {
            QJsonArray channels;
            for (float v : d.channelVolumes)
                channels.append(v < 0 ? QJsonValue() : QJsonValue(double(v)));
            s.insert(QStringLiteral("channelVolumes"), channels);
        }
        return s;
    };
    if (e.input.channels)
        o.insert(QStringLiteral("input"), direction(e.input));
    if (e.output.channels)
        o.insert(QStringLiteral("output"), direction(e.output));
    return o;
}
} // namespace

QJsonValue SimAudioSystem::stateSection() const
{
    AudioObjectID out = 0;
    AudioObjectID in = 0;
    {
        // Only the ids are copied under the lock; uidOf locks the same mutex, so it has to run
        // after this block.
        std::lock_guard<std::mutex> guard(m_lock);
        out = m_defaultOutput;
        in = m_defaultInput;
    }
    QJsonArray devices;
    for (const SimAudioFacet::Endpoint &e : m_builtIn.endpoints())
        devices.append(endpointState(e));
    // The section covers just the endpoints held by this class. Those of the world's devices are
    // left out, and the driver's appear only while it is installed.
    if (driverInstalled()) {
        for (const SimAudioFacet::Endpoint &e : m_driver.endpoints())
            devices.append(endpointState(e));
    }
    return QJsonObject{{QStringLiteral("defaultOutput"), uidOf(out)},
                       {QStringLiteral("defaultInput"), uidOf(in)},
                       {QStringLiteral("devices"), devices}};
}
