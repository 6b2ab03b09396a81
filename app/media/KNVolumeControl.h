#pragma once

#include "audio/AudioTypes.h"

#include <QList>
#include <QString>

#include <optional>

// Volume and mute of the default output and input devices, and of the audio
// devices of one product, found by the serial number in their identifier.
// A volume below 0.001 means mute. Class methods only; no state.
class KNVolumeControl
{
public:
    KNVolumeControl() = delete;

    static float volume();
    static float micVolume();
    static void setVolume(float volume);
    static int getSpeakerMuteState();
    static int getMicMuteState();
    static int getMuteStateWithScope(quint32 scope, AudioObjectID device);
    static int setMicMute(int mute);
    static AudioObjectID defaultOutputDeviceID();
    static AudioObjectID defaultInputDeviceID();

    // The ids whose identifier contains the serial; none when the device list cannot be read.
    static std::optional<QList<AudioObjectID>> getDeviceIdWithSn(const QString &serial);
    static float outputVolumeWithSerialNumber(const QString &serial);
    static float inputVolumeWithSerialNumber(const QString &serial);
    static float deviceVolumeWith(AudioObjectID device, quint32 scope);
    static void setVolumeWithSN(float volume, const QString &serial);
    static void muteSpeakerVolumeWithSerialNumber(const QString &serial);
    static int processMicMute(const QString &serial, bool set, int *mute);
    static bool deviceSupportsInput(AudioObjectID device);
    static bool deviceSupportsOutput(AudioObjectID device);
    static bool deviceHasBuffersInScope(AudioObjectID device, quint32 scope);

private:
    static float defaultDeviceVolume(AudioObjectID device, quint32 scope);
    // The property checks and writes of setVolume on one device; false stops a walk.
    static bool writeVolumeOrMute(AudioObjectID device, float volume, bool mute);
};
