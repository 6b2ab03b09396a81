#include "SimAudioSystem.h"

#include "sim/SimWorld.h"

using namespace AudioCodes;

const QString SimAudioSystem::BuiltInOutputUid = QStringLiteral("BuiltInSpeakerDevice");
const QString SimAudioSystem::BuiltInInputUid = QStringLiteral("BuiltInMicrophoneDevice");

SimAudioSystem *SimAudioSystem::shared()
{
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
    m_ids.insert(BuiltInOutputUid, BuiltInOutput);
    m_ids.insert(BuiltInInputUid, BuiltInInput);
}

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

QList<AudioObjectID> SimAudioSystem::deviceIds() const
{
    QList<AudioObjectID> ids{BuiltInOutput, BuiltInInput};
    for (const SimDevicePtr &d : m_world->devices()) {
        if (SimAudioFacet *f = d->facet<SimAudioFacet>()) {
            for (const SimAudioFacet::Endpoint &e : f->endpoints())
                ids.append(idFor(e.uid));
        }
    }
    return ids;
}

AudioObjectID SimAudioSystem::idForUid(const QString &uid) const
{
    for (AudioObjectID id : deviceIds()) {
        SimAudioFacet::Endpoint e;
        if (endpointFor(id, &e) && e.uid == uid)
            return id;
    }
    return 0;
}

bool SimAudioSystem::locate(AudioObjectID id, Located *out) const
{
    if (id == BuiltInOutput || id == BuiltInInput) {
        out->facet = const_cast<SimAudioFacet *>(&m_builtIn);
        return m_builtIn.endpoint(id == BuiltInOutput ? BuiltInOutputUid : BuiltInInputUid, &out->endpoint);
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

void SimAudioSystem::setDefaultOutputDevice(AudioObjectID id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_defaultOutput = id;
}

void SimAudioSystem::setDefaultInputDevice(AudioObjectID id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_defaultInput = id;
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

namespace {
const SimAudioFacet::Direction *directionOf(const SimAudioFacet::Endpoint &e, quint32 scope)
{
    if (scope == ScopeInput)
        return e.input.channels ? &e.input : nullptr;
    if (scope == ScopeOutput)
        return e.output.channels ? &e.output : nullptr;
    return nullptr;
}
} // namespace

bool SimAudioSystem::hasProperty(AudioObjectID object, const AudioPropertyAddress &a) const
{
    if (object == SystemObject)
        return a.selector == DefaultOutputDevice || a.selector == DefaultInputDevice || a.selector == Devices;
    Located l;
    if (!locate(object, &l))
        return false;
    switch (a.selector) {
    case DeviceUID:
    case ObjectName:
        return true;
    case StreamConfiguration:
        return a.scope == ScopeInput || a.scope == ScopeOutput;
    case VirtualMainVolume:
        return l.endpoint.hasVolume && directionOf(l.endpoint, a.scope);
    case Mute:
        return l.endpoint.hasMute && directionOf(l.endpoint, a.scope);
    default:
        return false;
    }
}

OSStatus SimAudioSystem::isPropertySettable(AudioObjectID object, const AudioPropertyAddress &a, bool *settable) const
{
    if (!hasProperty(object, a))
        return UnknownPropertyError;
    Located l;
    bool can = false;
    if (object != SystemObject && locate(object, &l)) {
        if (a.selector == VirtualMainVolume)
            can = l.endpoint.volumeSettable;
        else if (a.selector == Mute)
            can = l.endpoint.muteSettable;
    }
    if (settable)
        *settable = can;
    return NoError;
}

OSStatus SimAudioSystem::getPropertyDataSize(AudioObjectID object, const AudioPropertyAddress &a, quint32 *size) const
{
    QVariant v;
    const OSStatus status = getPropertyData(object, a, &v);
    if (status != NoError)
        return status;
    if (size) {
        if (a.selector == Devices)
            *size = quint32(v.toList().size() * 4);
        else if (a.selector == StreamConfiguration)
            *size = quint32(4 + v.toList().size() * 16);
        else
            *size = a.selector == DeviceUID ? 8 : 4;
    }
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
        if (m_deviceListFails)
            return UnspecifiedError;
    }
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
    if (l.endpoint.readFails && a.selector != DeviceUID && a.selector != ObjectName)
        return UnspecifiedError;
    switch (a.selector) {
    case DeviceUID:
        *value = l.endpoint.uid;
        return NoError;
    case ObjectName:
        *value = l.endpoint.name;
        return NoError;
    case StreamConfiguration: {
        QVariantList buffers;
        if (const SimAudioFacet::Direction *d = directionOf(l.endpoint, a.scope))
            buffers.append(d->channels);
        *value = buffers;
        return NoError;
    }
    case VirtualMainVolume:
        *value = QVariant(directionOf(l.endpoint, a.scope)->volume);
        return NoError;
    case Mute:
        *value = QVariant(uint(directionOf(l.endpoint, a.scope)->mute ? 1 : 0));
        return NoError;
    default:
        return UnknownPropertyError;
    }
}

OSStatus SimAudioSystem::setPropertyData(AudioObjectID object, const AudioPropertyAddress &a, const QVariant &value)
{
    bool settable = false;
    const OSStatus status = isPropertySettable(object, a, &settable);
    if (status != NoError)
        return status;
    if (!settable)
        return IllegalOperationError;
    Located l;
    if (!locate(object, &l))
        return BadObjectError;
    const bool input = a.scope == ScopeInput;
    l.facet->update(l.endpoint.uid, [&](SimAudioFacet::Endpoint &e) {
        SimAudioFacet::Direction &d = input ? e.input : e.output;
        if (a.selector == VirtualMainVolume)
            d.volume = qBound(0.0f, value.toFloat(), 1.0f);
        else
            d.mute = value.toUInt() != 0;
    });
    std::lock_guard<std::mutex> guard(m_lock);
    m_writes << QStringLiteral("set %1 %2 %3 %4")
                    .arg(l.endpoint.uid, codeText(a.selector), codeText(a.scope),
                         a.selector == VirtualMainVolume ? QString::number(double(value.toFloat()), 'f', 4)
                                                         : QString::number(value.toUInt()));
    return NoError;
}
