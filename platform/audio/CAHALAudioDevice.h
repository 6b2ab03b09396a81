#pragma once

#include "AudioObjectSystem.h"

#include <QList>
#include <QString>

// One audio device of the process's audio system, by object id, with the
// lookups and controls the play-through needs. Nothing throws: reads answer
// a status (or a neutral value where they say so) and a device that went
// away reads as BadObjectError. A channel of 0 is the main element.
class CAHALAudioDevice
{
public:
    explicit CAHALAudioDevice(AudioObjectID objectId = AudioCodes::UnknownObject);
    // The device with that UID; object id 0 when there is none.
    explicit CAHALAudioDevice(const QString &uid);
    virtual ~CAHALAudioDevice();

    AudioObjectID GetObjectID() const { return m_objectID; }
    void SetObjectID(AudioObjectID objectId) { m_objectID = objectId; }

    // Empty when the device cannot be read.
    QString CopyName() const;
    QString CopyDeviceUID() const;
    // All channels of the device's input or output streams; 0 when unknown.
    quint32 GetTotalNumberChannels(bool isInput) const;

    bool HasVolumeControl(quint32 scope, quint32 channel) const;
    bool VolumeControlIsSettable(quint32 scope, quint32 channel) const;
    OSStatus GetVolumeControlScalarValue(quint32 scope, quint32 channel, float *value) const;
    OSStatus SetVolumeControlScalarValue(quint32 scope, quint32 channel, float value);

    bool HasMuteControl(quint32 scope, quint32 channel) const;
    bool MuteControlIsSettable(quint32 scope, quint32 channel) const;
    OSStatus GetMuteControlValue(quint32 scope, quint32 channel, bool *mute) const;
    OSStatus SetMuteControlValue(quint32 scope, quint32 channel, bool mute);

    OSStatus AddPropertyListener(const AudioPropertyAddress &address, AudioObjectPropertyListenerProc proc,
                                 void *clientData);
    OSStatus RemovePropertyListener(const AudioPropertyAddress &address, AudioObjectPropertyListenerProc proc,
                                    void *clientData);

protected:
    static AudioObjectSystem *system() { return AudioObjectSystem::shared(); }
    bool settable(const AudioPropertyAddress &address) const;

    AudioObjectID m_objectID;
};

// The system object: the device list and the default devices.
class CAHALAudioSystemObject
{
public:
    QList<AudioObjectID> GetAudioDevices(OSStatus *status = nullptr) const;
    AudioObjectID GetAudioDeviceForUID(const QString &uid) const; // 0 when none
    AudioObjectID GetDefaultAudioDevice(bool isInput) const;      // 0 when unknown
    OSStatus SetDefaultAudioDevice(bool isInput, AudioObjectID device);
};
