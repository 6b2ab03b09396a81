/*
 * Reads and sets volume and mute through the shared AudioObjectSystem, either on the system's
 * default devices or on those whose UID contains a serial number. Nothing is cached: each call
 * looks its device up again, and ID 0 stands for no device. Volumes run from 0 to 1, and requests
 * below 0.001 become a mute. Setting the volume by either route ends in writeVolumeOrMute. Most
 * failures are logged and turned into a plain return value, so callers see no error codes.
 */
#include "KNVolumeControl.h"
#include "LogCategories.h"

#include "audio/AudioObjectSystem.h"

#include <QDebug>

using namespace AudioCodes;

namespace {

AudioObjectSystem *hal() { return AudioObjectSystem::shared(); }

AudioPropertyAddress volumeAddress(quint32 scope) { return {VirtualMainVolume, scope, ElementMain}; }
AudioPropertyAddress muteAddress(quint32 scope) { return {Mute, scope, ElementMain}; }

// Words a status like an NSError description: -50 gives Error Domain=NSOSStatusErrorDomain
// Code=-50 "(null)".
QString statusError(OSStatus status)
{
    return QStringLiteral("Error Domain=NSOSStatusErrorDomain Code=%1 \"(null)\"").arg(status);
}

AudioObjectID readDefault(quint32 selector)
{
    QVariant v;
    const OSStatus status = hal()->getPropertyData(SystemObject, {selector, ScopeGlobal, ElementMain}, &v);
    // A failed read becomes 0, the ID the other methods treat as no device.
    if (status != NoError)
        return 0;
    return AudioObjectID(v.toUInt());
}

bool isSettable(AudioObjectID device, const AudioPropertyAddress &a)
{
    // Starts false, so the property must exist, the query must succeed and the answer must be yes.
    bool settable = false;
    return hal()->hasProperty(device, a) && hal()->isPropertySettable(device, a, &settable) == NoError && settable;
}

} // namespace

AudioObjectID KNVolumeControl::defaultOutputDeviceID()
{
    const AudioObjectID id = readDefault(DefaultOutputDevice);
    if (id == 0)
        qCDebug(lcMedia, "Cannot find default output device!");
    return id;
}

AudioObjectID KNVolumeControl::defaultInputDeviceID() { return readDefault(DefaultInputDevice); }

// 0 is returned for a silent device and also for no device, a missing property, a failed read or a
// value outside 0 to 1. deviceVolumeWith keeps these cases apart with -1.
float KNVolumeControl::defaultDeviceVolume(AudioObjectID device, quint32 scope)
{
    if (device == 0) {
        qCDebug(lcMedia, "Unknown device");
        return 0;
    }
    const AudioPropertyAddress a = volumeAddress(scope);
    QVariant v;
    if (hal()->hasProperty(device, a) && hal()->getPropertyData(device, a, &v) == NoError) {
        const float value = v.toFloat();
        return value < 0 || value > 1 ? 0 : value;
    }
    qCDebug(lcMedia, "No volume returned for device 0x%0x", device);
    return 0;
}

float KNVolumeControl::volume() { return defaultDeviceVolume(defaultOutputDeviceID(), ScopeOutput); }
float KNVolumeControl::micVolume() { return defaultDeviceVolume(defaultInputDeviceID(), ScopeInput); }

// Muting writes only the mute switch and leaves the volume level as it was. Setting a volume
// writes the level and then clears the switch, because a muted device would stay silent at the new
// level.
bool KNVolumeControl::writeVolumeOrMute(AudioObjectID device, float volume, bool mute)
{
    if (device == 0) {
        qCDebug(lcMedia, "Unknown device");
        return false;
    }
    // Only the property about to be written first has to be settable, so a device can be muted
    // without a settable volume.
    const AudioPropertyAddress chosen = mute ? muteAddress(ScopeOutput) : volumeAddress(ScopeOutput);
    if (!isSettable(device, chosen)) {
        qCDebug(lcMedia, "Device 0x%0x does not support volume control", device);
        return false;
    }
    if (mute) {
        if (hal()->setPropertyData(device, chosen, QVariant(uint(1))) != NoError) {
            qCDebug(lcMedia, "Unable to set volume for device 0x%0x", device);
            return false;
        }
        return true;
    }
    if (hal()->setPropertyData(device, chosen, QVariant(volume)) != NoError)
        qCDebug(lcMedia, "Unable to set volume for device 0x%0x", device);
    const AudioPropertyAddress m = muteAddress(ScopeOutput);
    if (!isSettable(device, m)) {
        qCDebug(lcMedia, "Device 0x%0x does not support muting", device);
        return false;
    }
    if (hal()->setPropertyData(device, m, QVariant(uint(0))) != NoError) {
        qCDebug(lcMedia, "Unable to set volume for device 0x%0x", device);
        return false;
    }
    return true;
}

void KNVolumeControl::setVolume(float v)
{
    if (v < 0 || v > 1) {
        qCDebug(lcMedia, "Requested volume out of range (%.2f)", double(v));
        return;
    }
    // 0.0005 turns the mute switch on; 0.5 is written as a level and turns the switch off; 1.2 was
    // refused above.
    const bool mute = v < 0.001f;
    if (mute)
        qCDebug(lcMedia, "Requested mute");
    else
        qCDebug(lcMedia, "Requested volume %.2f", double(v));
    writeVolumeOrMute(defaultOutputDeviceID(), v, mute);
}

// 0 means not muted, but also no device, no mute property or a failed read.
int KNVolumeControl::getMuteStateWithScope(quint32 scope, AudioObjectID device)
{
    if (device == 0) {
        qCDebug(lcMedia, "Unknown device");
        return 0;
    }
    const AudioPropertyAddress a = muteAddress(scope);
    if (!hal()->hasProperty(device, a)) {
        qCDebug(lcMedia, "No mute property for device 0x%0x", device);
        return 0;
    }
    QVariant v;
    const OSStatus status = hal()->getPropertyData(device, a, &v);
    if (status != NoError) {
        qCDebug(lcMedia, "Get device mute property fail with error: %s", qPrintable(statusError(status)));
        return 0;
    }
    return int(v.toUInt());
}

int KNVolumeControl::getSpeakerMuteState() { return getMuteStateWithScope(ScopeOutput, defaultOutputDeviceID()); }
int KNVolumeControl::getMicMuteState() { return getMuteStateWithScope(ScopeInput, defaultInputDeviceID()); }

// Returns 1 once the mute value has been written to the default input device and 0 when any step
// before that fails.
int KNVolumeControl::setMicMute(int mute)
{
    const AudioObjectID device = defaultInputDeviceID();
    const AudioPropertyAddress a = muteAddress(ScopeInput);
    if (!hal()->hasProperty(device, a)) {
        qCDebug(lcMedia, "Not found mute property of device 0x%0x", device);
        return 0;
    }
    bool settable = false;
    const OSStatus asked = hal()->isPropertySettable(device, a, &settable);
    if (asked != NoError) {
        qCDebug(lcMedia, "Not settable property of mute with error %s", qPrintable(statusError(asked)));
        return 0;
    }
    const OSStatus status = hal()->setPropertyData(device, a, QVariant(uint(mute)));
    if (status != NoError) {
        qCDebug(lcMedia, "Set mic mute state to %d was failed error code: %s", mute, qPrintable(statusError(status)));
        return 0;
    }
    return 1;
}

// No value means the device list could not be read; an empty list means that nothing matched. The
// callers here treat both as no devices. Several IDs can match one serial, and an empty serial
// matches every device whose UID can be read.
std::optional<QList<AudioObjectID>> KNVolumeControl::getDeviceIdWithSn(const QString &serial)
{
    const AudioPropertyAddress devices{Devices, ScopeGlobal, ElementWildcard};
    quint32 size = 0;
    // Only the status of the size query matters; the list itself arrives in a QVariant.
    if (hal()->getPropertyDataSize(SystemObject, devices, &size) != NoError)
        return std::nullopt;
    QVariant list;
    if (hal()->getPropertyData(SystemObject, devices, &list) != NoError)
        return std::nullopt;
    QList<AudioObjectID> found;
    for (const QVariant &idValue : list.toList()) {
        const AudioObjectID id = AudioObjectID(idValue.toUInt());
        QVariant uid;
        const OSStatus status = hal()->getPropertyData(id, {DeviceUID, ScopeGlobal, ElementMain}, &uid);
        qCDebug(lcMedia, "in loop: uidString: %s", qPrintable(uid.toString()));
        if (status == NoError && uid.toString().contains(serial))
            found.append(id);
    }
    return found;
}

// -1 marks a volume that is missing, unreadable or out of range. It cannot be confused with a real
// one, which lies between 0 and 1.
float KNVolumeControl::deviceVolumeWith(AudioObjectID device, quint32 scope)
{
    const AudioPropertyAddress a = volumeAddress(scope);
    if (!hal()->hasProperty(device, a)) {
        qCDebug(lcMedia, "None had property found");
        return -1;
    }
    QVariant v;
    if (hal()->getPropertyData(device, a, &v) != NoError)
        return -1;
    const float value = v.toFloat();
    return value < 0 || value > 1 ? -1 : value;
}

// The last readable match wins: with 0.3, an unreadable device and 0.7 the result is 0.7. The
// input counterpart returns the first, 0.3. Both give 0 when no match is readable.
float KNVolumeControl::outputVolumeWithSerialNumber(const QString &serial)
{
    float last = 0;
    for (AudioObjectID id : getDeviceIdWithSn(serial).value_or(QList<AudioObjectID>())) {
        const float v = deviceVolumeWith(id, ScopeOutput);
        if (v != -1) {
            qCDebug(lcMedia, "device ID: %u with volume: %lf", id, double(v));
            last = v;
        }
    }
    return last;
}

float KNVolumeControl::inputVolumeWithSerialNumber(const QString &serial)
{
    for (AudioObjectID id : getDeviceIdWithSn(serial).value_or(QList<AudioObjectID>())) {
        const float v = deviceVolumeWith(id, ScopeInput);
        if (v != -1) {
            qCDebug(lcMedia, "device ID: %u with volume: %lf", id, double(v));
            return v;
        }
    }
    return 0;
}

// Uses the same range and mute threshold as setVolume, but applies them to the matching devices in
// turn.
void KNVolumeControl::setVolumeWithSN(float v, const QString &serial)
{
    if (v < 0 || v > 1) {
        qCDebug(lcMedia, "Requested volume out of range (%.2f)", double(v));
        return;
    }
    const bool mute = v < 0.001f;
    if (mute)
        qCDebug(lcMedia, "Requested mute");
    else
        qCDebug(lcMedia, "Requested volume %.2f", double(v));
    const QList<AudioObjectID> ids = getDeviceIdWithSn(serial).value_or(QList<AudioObjectID>());
    for (AudioObjectID id : ids) {
        // A serial can also match a device that only records; it is passed over so that the loop
        // reaches the ones with output.
        if (!deviceSupportsOutput(id)) {
            qCDebug(lcMedia, "The deviceID %u not support output control", id);
            continue;
        }
        // A false result ends the loop, so matches further down the list are left as they are.
        if (!writeVolumeOrMute(id, v, mute))
            return;
        qCDebug(lcMedia, "Success to modify the volume to %f", double(v));
    }
}

// 0 lies below the mute threshold, so this sets the mute switch and keeps the volume level.
void KNVolumeControl::muteSpeakerVolumeWithSerialNumber(const QString &serial) { setVolumeWithSN(0, serial); }

// Sets or reads the input mute of the first matching device only. mute is the input when set is
// true, where any non-zero value is written as 1, and the output otherwise, changed only when the
// read succeeds. Returns 1 on success and 0 on failure, including a null mute.
int KNVolumeControl::processMicMute(const QString &serial, bool set, int *mute)
{
    const QList<AudioObjectID> ids = getDeviceIdWithSn(serial).value_or(QList<AudioObjectID>());
    const AudioObjectID device = ids.isEmpty() ? 0 : ids.first();
    qCDebug(lcMedia, "processMicMute device ID = %d", int(device));
    if (device == 0 || !mute)
        return 0;
    const AudioPropertyAddress a = muteAddress(ScopeInput);
    if (set) {
        const OSStatus status = hal()->setPropertyData(device, a, QVariant(uint(*mute != 0 ? 1 : 0)));
        qCDebug(lcMedia, "processMicMute set state: 0x%08x", uint(status));
        if (status != NoError)
            return 0;
        qCDebug(lcMedia, "processMicMute set success");
        return 1;
    }
    QVariant v;
    const OSStatus status = hal()->getPropertyData(device, a, &v);
    qCDebug(lcMedia, "processMicMute get state: 0x%08x", uint(status));
    if (status != NoError)
        return 0;
    *mute = int(v.toUInt());
    qCDebug(lcMedia, "processMicMute mic mute: %d", *mute);
    return 1;
}

// A device counts as supporting a direction when its stream configuration there lists at least one
// buffer; a failed query counts as no support.
bool KNVolumeControl::deviceHasBuffersInScope(AudioObjectID device, quint32 scope)
{
    if (device == 0)
        return false;
    const AudioPropertyAddress a{StreamConfiguration, scope, ElementWildcard};
    quint32 size = 0;
    if (hal()->getPropertyDataSize(device, a, &size) != NoError)
        return false;
    QVariant layout;
    if (hal()->getPropertyData(device, a, &layout) != NoError)
        return false;
    return !layout.toList().isEmpty();
}

bool KNVolumeControl::deviceSupportsInput(AudioObjectID device) { return deviceHasBuffersInScope(device, ScopeInput); }
bool KNVolumeControl::deviceSupportsOutput(AudioObjectID device) { return deviceHasBuffersInScope(device, ScopeOutput); }
