/*
 * Finds audio devices by UID, name or role and carries volume and mute from one device to another.
 * Lookups return a handle by value, and one that found nothing holds UnknownObject, so callers
 * test GetObjectID. The volume copy tries the main control, then the virtual main volume, then the
 * single channels. Both copy methods return nothing, so a failed copy is not reported to the
 * caller.
 */
#include "ZoltAudioDevice.h"

#include "PlayThroughLog.h"

#include <cfloat>

using namespace AudioCodes;

const QString ZoltAudioDevice::HALDriverUID = QStringLiteral("ZoltHALDevice");
const QString ZoltAudioDevice::BuiltInOutputUID = QStringLiteral("AppleHDAEngineOutput:1B,0,1,1:0");
const QString ZoltAudioDevice::BuiltInSpeakerUID = QStringLiteral("BuiltInSpeakerDevice");
const QString ZoltAudioDevice::BuiltInOutputName = QStringLiteral("Built-in Output");

// Both fallbacks may be absent too, and then the result still holds UnknownObject. An unmatched
// UID usually yields a built-in device, not an error, so compare the UID if the exact device
// matters.
ZoltAudioDevice ZoltAudioDevice::GetDeviceByUID(const QString &uid)
{
    ZoltAudioDevice device(uid);
    if (device.GetObjectID() != UnknownObject)
        return device;
    qCDebug(lcPlayThrough, "%s: not found device by assigned UID: %s", "GetDeviceByUID", qPrintable(uid));
    device = ZoltAudioDevice(BuiltInOutputUID);
    if (device.GetObjectID() == UnknownObject)
        device = ZoltAudioDevice(BuiltInSpeakerUID);
    qCDebug(lcPlayThrough, "%s: builtinDevice id: %d, name: %s, uid: %s", "GetDeviceByUID", int(device.GetObjectID()),
            qPrintable(device.CopyName()), qPrintable(device.CopyDeviceUID()));
    return device;
}

// The match is case-sensitive, and among devices of equal name the system's list order decides.
ZoltAudioDevice ZoltAudioDevice::getDeviceByName(const QString &name)
{
    for (AudioObjectID id : CAHALAudioSystemObject().GetAudioDevices()) {
        const ZoltAudioDevice device(id);
        const QString deviceName = device.CopyName();
        qCDebug(lcPlayThrough, "When getDeviceByName: %s", qPrintable(deviceName));
        if (deviceName == name)
            return device;
    }
    return GetDeviceByUID(QStringLiteral("unspecified"));
}

ZoltAudioDevice ZoltAudioDevice::GetDefaultOutputDevice()
{
    return ZoltAudioDevice(CAHALAudioSystemObject().GetDefaultAudioDevice(false));
}

ZoltAudioDevice ZoltAudioDevice::GetHALDriverDevice()
{
    return ZoltAudioDevice(HALDriverUID);
}

OSStatus ZoltAudioDevice::SetAsDefaultAudioOutput()
{
    return CAHALAudioSystemObject().SetDefaultAudioDevice(false, GetObjectID());
}

// If another device has become the default in the meantime, that choice is kept and the origin is
// ignored.
void ZoltAudioDevice::UnsetAsDefaultAudioOutput(AudioObjectID origin)
{
    CAHALAudioSystemObject system;
    if (system.GetDefaultAudioDevice(false) != GetObjectID())
        return;
    qCDebug(lcPlayThrough, "ZoltAudioDevice::UnsetAsDefaultAudioOutput: Setting the system's default output back to device %d",
            int(origin));
    system.SetDefaultAudioDevice(false, origin);
}

// Needs a settable mute here and a mute control on the source; if either is missing or the read
// fails, this device's mute stays as it was.
void ZoltAudioDevice::CopyMuteFrom(const ZoltAudioDevice &source, quint32 scope)
{
    if (!HasMuteControl(scope, ElementMain) || !MuteControlIsSettable(scope, ElementMain)
        || !source.HasMuteControl(scope, ElementMain))
        return;
    bool mute = false;
    if (source.GetMuteControlValue(scope, ElementMain, &mute) == NoError)
        SetMuteControlValue(scope, ElementMain, mute);
}

void ZoltAudioDevice::CopyVolumeFrom(const ZoltAudioDevice &source, quint32 scope)
{
    const bool input = scope == ScopeInput;
    float volume = 0;
    if (source.HasVolumeControl(scope, ElementMain)) {
        if (source.GetVolumeControlScalarValue(scope, ElementMain, &volume) != NoError)
            return;
    } else {
        // The sum over the channels that have a control, divided by all of them.
        const quint32 channels = source.GetTotalNumberChannels(input);
        float sum = 0;
        bool any = false;
        for (quint32 c = 1; c <= channels; ++c) {
            float v = 0;
            if (source.HasVolumeControl(scope, c) && source.GetVolumeControlScalarValue(scope, c, &v) == NoError) {
                sum += v;
                any = true;
            }
        }
        if (!any)
            return;
        // For example, channels at 0.8 and 0.4 sum to 1.2, and over two channels give 0.6.
        volume = sum / float(channels ? channels : 1);
    }
    if (volume == FLT_MIN)
        return;

    if (HasVolumeControl(scope, ElementMain) && VolumeControlIsSettable(scope, ElementMain)) {
        const OSStatus status = SetVolumeControlScalarValue(scope, ElementMain, volume);
        if (status == NoError)
            return;
        qCDebug(lcPlayThrough, "CopyVolumeFrom: CAException '%s' trying to set master volume of %s",
                qPrintable(codeText(quint32(status))), qPrintable(CopyDeviceUID()));
    }

    // Reached when there is no settable main control or its write failed. It copies the source's
    // own virtual volume, not the value worked out above, so a source without that property goes
    // on to the channel loop.
    AudioObjectSystem *sys = system();
    const AudioPropertyAddress virtualMain{VirtualMainVolume, scope, ElementMain};
    QVariant sourceVirtual;
    if (sys->hasProperty(source.GetObjectID(), virtualMain)
        && sys->getPropertyData(source.GetObjectID(), virtualMain, &sourceVirtual) == NoError
        && SetVirtualMasterVolume(scope, sourceVirtual.toFloat()))
        return;

    // Counts this device's channels, which may differ from the source's. Each settable one gets
    // the same value, so source channels at 0.8 and 0.4 both become 0.6 here.
    const quint32 channels = GetTotalNumberChannels(input);
    for (quint32 c = 1; c <= channels; ++c) {
        if (HasVolumeControl(scope, c) && VolumeControlIsSettable(scope, c))
            SetVolumeControlScalarValue(scope, c, volume);
    }
}

// The balance is read before the volume is written and put back afterwards, in case the write
// shifts it. The result tells only of the volume; a failed balance write still returns true.
bool ZoltAudioDevice::SetVirtualMasterVolume(quint32 scope, float value)
{
    AudioObjectSystem *sys = system();
    const AudioPropertyAddress volume{VirtualMainVolume, scope, ElementMain};
    const AudioPropertyAddress balance{VirtualMainBalance, scope, ElementMain};
    if (GetObjectID() == UnknownObject || !sys->hasProperty(GetObjectID(), volume) || !settable(volume))
        return false;
    QVariant keptBalance;
    const bool balanceRead = sys->hasProperty(GetObjectID(), balance)
        && sys->getPropertyData(GetObjectID(), balance, &keptBalance) == NoError;
    const bool set = sys->setPropertyData(GetObjectID(), volume, value) == NoError;
    if (set && balanceRead && settable(balance))
        sys->setPropertyData(GetObjectID(), balance, keptBalance.toFloat());
    return set;
}
