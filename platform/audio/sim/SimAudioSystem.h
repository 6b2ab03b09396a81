#pragma once

#include "audio/AudioObjectSystem.h"
#include "SimAudioFacet.h"

#include <QMap>
#include <QStringList>

#include <mutex>

class SimWorld;

// The simulated audio system: the computer's own speaker and microphone plus
// every audio endpoint of the simulated world's attached devices, each an
// audio object with a stable id. Records every property write.
class SimAudioSystem : public AudioObjectSystem
{
public:
    static constexpr AudioObjectID BuiltInOutput = 40;
    static constexpr AudioObjectID BuiltInInput = 41;
    static const QString BuiltInOutputUid;
    static const QString BuiltInInputUid;

    static SimAudioSystem *shared();
    explicit SimAudioSystem(SimWorld *world);

    bool hasProperty(AudioObjectID object, const AudioPropertyAddress &address) const override;
    OSStatus isPropertySettable(AudioObjectID object, const AudioPropertyAddress &address, bool *settable) const override;
    OSStatus getPropertyDataSize(AudioObjectID object, const AudioPropertyAddress &address, quint32 *size) const override;
    OSStatus getPropertyData(AudioObjectID object, const AudioPropertyAddress &address, QVariant *value) const override;
    OSStatus setPropertyData(AudioObjectID object, const AudioPropertyAddress &address, const QVariant &value) override;

    // The computer's own speaker and microphone.
    SimAudioFacet &builtIn() { return m_builtIn; }
    QList<AudioObjectID> deviceIds() const;
    AudioObjectID idForUid(const QString &uid) const; // 0 when not present
    bool endpointFor(AudioObjectID id, SimAudioFacet::Endpoint *out) const;

    void setDefaultOutputDevice(AudioObjectID id);
    void setDefaultInputDevice(AudioObjectID id);
    // The device list read fails (as when the system cannot be asked).
    void setDeviceListFails(bool fails) { m_deviceListFails = fails; }

    // "set <uid> <selector> <scope> <value>" for every write, oldest first.
    QStringList writeLog() const;
    void clearWriteLog();

private:
    struct Located
    {
        SimAudioFacet *facet = nullptr;
        SimAudioFacet::Endpoint endpoint;
    };
    bool locate(AudioObjectID id, Located *out) const;
    AudioObjectID idFor(const QString &uid) const;

    SimWorld *m_world;
    SimAudioFacet m_builtIn;
    mutable std::mutex m_lock;
    mutable QMap<QString, AudioObjectID> m_ids;
    mutable AudioObjectID m_nextId = 100;
    AudioObjectID m_defaultOutput = BuiltInOutput;
    AudioObjectID m_defaultInput = BuiltInInput;
    bool m_deviceListFails = false;
    QStringList m_writes;
};
