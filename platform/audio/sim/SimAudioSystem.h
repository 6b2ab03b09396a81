#pragma once

#include "audio/AudioObjectSystem.h"
#include "audio/AudioPropertyListeners.h"
#include "SimAudioFacet.h"

#include <QMap>
#include <QStringList>
#include <QVector>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class SimWorld;

// The simulated audio system: the computer's own speaker and microphone,
// the virtual audio driver's two devices when the world's "system" section
// has "audioDriver": true, plus every audio endpoint of the simulated
// world's attached devices, each an audio object with a stable id. Records
// every property write.
//
// The driver: "ZoltHALDevice" named "Zolt VSpk Device" (its output listed
// as "Virtual Speaker (Zolt VSpk Device)"), and "ZoltVMicDevice" named
// "Auxiliary kit (Zolt VMic Device)"; both play what is written to their
// output on their input.
//
// Listeners run on the system's own notification thread, one change at a
// time, in the order of the changes, never under the system's lock. A
// listener removed while its call is under way may still finish that call.
//
// The world's state file gains "audioSystem": the default devices' UIDs and
// the built-in and driver devices' volumes and mutes.
class SimAudioSystem : public AudioObjectSystem
{
public:
    static constexpr AudioObjectID BuiltInOutput = 40;
    static constexpr AudioObjectID BuiltInInput = 41;
    static constexpr AudioObjectID DriverDevice = 42;
    static constexpr AudioObjectID DriverMicrophone = 43;
    static const QString BuiltInOutputUid;
    static const QString BuiltInInputUid;
    static const QString DriverDeviceUid;     // "ZoltHALDevice"
    static const QString DriverMicrophoneUid; // "ZoltVMicDevice"

    static SimAudioSystem *shared();
    explicit SimAudioSystem(SimWorld *world);
    ~SimAudioSystem() override;

    bool hasProperty(AudioObjectID object, const AudioPropertyAddress &address) const override;
    OSStatus isPropertySettable(AudioObjectID object, const AudioPropertyAddress &address, bool *settable) const override;
    OSStatus getPropertyData(AudioObjectID object, const AudioPropertyAddress &address, QVariant *value) const override;
    OSStatus setPropertyData(AudioObjectID object, const AudioPropertyAddress &address, const QVariant &value) override;
    OSStatus addPropertyListener(AudioObjectID object, const AudioPropertyAddress &address,
                                 AudioObjectPropertyListenerProc proc, void *clientData) override;
    OSStatus removePropertyListener(AudioObjectID object, const AudioPropertyAddress &address,
                                    AudioObjectPropertyListenerProc proc, void *clientData) override;

    // The computer's own speaker and microphone.
    SimAudioFacet &builtIn() { return m_builtIn; }
    // The driver's devices (listed only while the driver is installed).
    SimAudioFacet &driver() { return m_driver; }
    bool driverInstalled() const;
    QList<AudioObjectID> deviceIds() const;
    AudioObjectID idForUid(const QString &uid) const; // 0 when not present
    bool endpointFor(AudioObjectID id, SimAudioFacet::Endpoint *out) const;

    void setDefaultOutputDevice(AudioObjectID id);
    void setDefaultInputDevice(AudioObjectID id);
    // The device list read fails (as when the system cannot be asked).
    void setDeviceListFails(bool fails) { m_deviceListFails = fails; }

    // "set <uid> <selector>[:<element>] <scope> <value>" for every write, oldest first.
    QStringList writeLog() const;
    void clearWriteLog();
    // Listeners added and not removed.
    int listenerCount() const;
    // Returns once every change made so far has been told to its listeners.
    void waitForNotifications();

private:
    struct Located
    {
        SimAudioFacet *facet = nullptr;
        SimAudioFacet::Endpoint endpoint;
    };
    bool locate(AudioObjectID id, Located *out) const;
    AudioObjectID idFor(const QString &uid) const;
    QString uidOf(AudioObjectID id) const;
    void notify(AudioObjectID object, const QVector<AudioPropertyAddress> &addresses);
    QJsonValue stateSection() const;

    SimWorld *m_world;
    SimAudioFacet m_builtIn;
    SimAudioFacet m_driver;
    mutable std::mutex m_lock;
    mutable QMap<QString, AudioObjectID> m_ids;
    mutable AudioObjectID m_nextId = 100;
    AudioObjectID m_defaultOutput = BuiltInOutput;
    AudioObjectID m_defaultInput = BuiltInInput;
    bool m_deviceListFails = false;
    QStringList m_writes;

    AudioPropertyListeners m_listeners;
};
