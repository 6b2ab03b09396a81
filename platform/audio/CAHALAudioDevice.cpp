/*
 * Wraps the shared audio system's property calls as typed reads and writes. Most reads pass
 * through the file-local read(), which checks the object id and the property before asking for
 * data; writes go to setPropertyData() directly. A device object holds only its id and caches no
 * values, so each call asks the system again. Finding a device by UID goes through
 * CAHALAudioSystemObject, which builds a temporary device per id to compare.
 */
#include "CAHALAudioDevice.h"

using namespace AudioCodes;

CAHALAudioDevice::CAHALAudioDevice(AudioObjectID objectId) : m_objectID(objectId) {}

CAHALAudioDevice::CAHALAudioDevice(const QString &uid)
    : m_objectID(CAHALAudioSystemObject().GetAudioDeviceForUID(uid))
{
}

CAHALAudioDevice::~CAHALAudioDevice() = default;

namespace {
// Object id 0 gives BadObjectError without touching the system, and an absent property gives
// UnknownPropertyError. On failure the QVariant is invalid, so the callers' toString(), toUInt()
// and toList() yield an empty text, 0 or an empty list.
QVariant read(AudioObjectID object, const AudioPropertyAddress &address, OSStatus *status = nullptr)
{
    QVariant value;
    OSStatus s = BadObjectError;
    if (object != UnknownObject) {
        AudioObjectSystem *sys = AudioObjectSystem::shared();
        s = sys->hasProperty(object, address) ? sys->getPropertyData(object, address, &value) : UnknownPropertyError;
    }
    if (status)
        *status = s;
    return s == NoError ? value : QVariant();
}
} // namespace

// Naming only the selector leaves the address at its defaults, global scope and main element.
QString CAHALAudioDevice::CopyName() const { return read(m_objectID, {ObjectName}).toString(); }

QString CAHALAudioDevice::CopyDeviceUID() const { return read(m_objectID, {DeviceUID}).toString(); }

quint32 CAHALAudioDevice::GetTotalNumberChannels(bool isInput) const
{
    quint32 total = 0;
    const QVariantList buffers =
        read(m_objectID, {StreamConfiguration, isInput ? ScopeInput : ScopeOutput, ElementWildcard}).toList();
    // Each entry is the channel count of one buffer: buffers of 2 and 6 channels add up to 8.
    for (const QVariant &b : buffers)
        total += b.toUInt();
    return total;
}

bool CAHALAudioDevice::settable(const AudioPropertyAddress &address) const
{
    bool can = false;
    // Both are needed: the query must succeed and its answer must be yes.
    return m_objectID != UnknownObject && system()->isPropertySettable(m_objectID, address, &can) == NoError && can;
}

bool CAHALAudioDevice::HasVolumeControl(quint32 scope, quint32 channel) const
{
    return m_objectID != UnknownObject && system()->hasProperty(m_objectID, {VolumeScalar, scope, channel});
}

bool CAHALAudioDevice::VolumeControlIsSettable(quint32 scope, quint32 channel) const
{
    return settable({VolumeScalar, scope, channel});
}

OSStatus CAHALAudioDevice::GetVolumeControlScalarValue(quint32 scope, quint32 channel, float *value) const
{
    OSStatus status = NoError;
    const QVariant v = read(m_objectID, {VolumeScalar, scope, channel}, &status);
    // *value is written only on success, so a default the caller put there survives a failed read.
    if (status == NoError && value)
        *value = v.toFloat();
    return status;
}

OSStatus CAHALAudioDevice::SetVolumeControlScalarValue(quint32 scope, quint32 channel, float value)
{
    if (m_objectID == UnknownObject)
        return BadObjectError;
    // Neither the range nor whether the control can be set is checked here;
    // VolumeControlIsSettable() answers the second.
    return system()->setPropertyData(m_objectID, {VolumeScalar, scope, channel}, value);
}

bool CAHALAudioDevice::HasMuteControl(quint32 scope, quint32 channel) const
{
    return m_objectID != UnknownObject && system()->hasProperty(m_objectID, {Mute, scope, channel});
}

bool CAHALAudioDevice::MuteControlIsSettable(quint32 scope, quint32 channel) const
{
    return settable({Mute, scope, channel});
}

OSStatus CAHALAudioDevice::GetMuteControlValue(quint32 scope, quint32 channel, bool *mute) const
{
    OSStatus status = NoError;
    const QVariant v = read(m_objectID, {Mute, scope, channel}, &status);
    // Any nonzero value counts as muted.
    if (status == NoError && mute)
        *mute = v.toUInt() != 0;
    return status;
}

OSStatus CAHALAudioDevice::SetMuteControlValue(quint32 scope, quint32 channel, bool mute)
{
    if (m_objectID == UnknownObject)
        return BadObjectError;
    // Sent as uint, the form the audio system uses for UInt32 values; a plain bool would make a
    // QVariant of another type.
    return system()->setPropertyData(m_objectID, {Mute, scope, channel}, uint(mute ? 1 : 0));
}

OSStatus CAHALAudioDevice::AddPropertyListener(const AudioPropertyAddress &address,
                                               AudioObjectPropertyListenerProc proc, void *clientData)
{
    // The id is passed on unchecked, unlike in the volume and mute calls.
    return system()->addPropertyListener(m_objectID, address, proc, clientData);
}

OSStatus CAHALAudioDevice::RemovePropertyListener(const AudioPropertyAddress &address,
                                                  AudioObjectPropertyListenerProc proc, void *clientData)
{
    // Removal has to name the same object as the add, so call it before SetObjectID() changes the
    // id.
    return system()->removePropertyListener(m_objectID, address, proc, clientData);
}

QList<AudioObjectID> CAHALAudioSystemObject::GetAudioDevices(OSStatus *status) const
{
    QList<AudioObjectID> ids;
    // A failed read also ends in an empty list; only status tells it from a system without
    // devices.
    for (const QVariant &v : read(SystemObject, {Devices, ScopeGlobal, ElementWildcard}, status).toList())
        ids.append(v.toUInt());
    return ids;
}

AudioObjectID CAHALAudioSystemObject::GetAudioDeviceForUID(const QString &uid) const
{
    for (AudioObjectID id : GetAudioDevices()) {
        // The first match wins, at the cost of one UID read for each device tried.
        if (CAHALAudioDevice(id).CopyDeviceUID() == uid)
            return id;
    }
    return UnknownObject;
}

AudioObjectID CAHALAudioSystemObject::GetDefaultAudioDevice(bool isInput) const
{
    // A failed read converts to 0, which is UnknownObject.
    return read(SystemObject, {isInput ? DefaultInputDevice : DefaultOutputDevice}).toUInt();
}

OSStatus CAHALAudioSystemObject::SetDefaultAudioDevice(bool isInput, AudioObjectID device)
{
    // The default is a property of the system object, with the device id as its value.
    return AudioObjectSystem::shared()->setPropertyData(
        SystemObject, {isInput ? DefaultInputDevice : DefaultOutputDevice}, uint(device));
}
