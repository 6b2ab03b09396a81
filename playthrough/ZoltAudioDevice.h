#pragma once

#include "audio/CAHALAudioDevice.h"

// A device handle with the lookups and copies the play-through needs. A
// device that went away reads as no control, so nothing here fails loudly.
class ZoltAudioDevice : public CAHALAudioDevice
{
public:
    static const QString HALDriverUID;        // "ZoltHALDevice"
    static const QString BuiltInOutputUID;    // first fallback
    static const QString BuiltInSpeakerUID;   // second fallback
    static const QString BuiltInOutputName;   // "Built-in Output"

    using CAHALAudioDevice::CAHALAudioDevice;

    // The device with that UID, else the built-in output, else the built-in speaker.
    static ZoltAudioDevice GetDeviceByUID(const QString &uid);
    // The first device of exactly that name, else GetDeviceByUID("unspecified").
    static ZoltAudioDevice getDeviceByName(const QString &name);
    static ZoltAudioDevice GetDefaultOutputDevice();
    static ZoltAudioDevice GetHALDriverDevice();

    OSStatus SetAsDefaultAudioOutput();
    // Gives the default output back to the origin only while it is this device.
    void UnsetAsDefaultAudioOutput(AudioObjectID origin);

    void CopyVolumeFrom(const ZoltAudioDevice &source, quint32 scope);
    void CopyMuteFrom(const ZoltAudioDevice &source, quint32 scope);
    bool SetVirtualMasterVolume(quint32 scope, float value);
};
