#pragma once

#include "ZoltAudioDevice.h"

#include <mutex>

// Keeps the real output device's volume and mute in step with the virtual
// driver's while active, so the volume keys, which act on the default
// output (the driver), reach the device that is heard.
//
// SetDevices, Activate and Deactivate come from the main thread, listener
// calls from the audio system's notification thread; one re-entrant lock
// ("Device Control Sync") serialises them.
class MacAudioControlSync
{
public:
    MacAudioControlSync() = default;
    ~MacAudioControlSync();

    void SetDevices(AudioObjectID driver, AudioObjectID output);
    // False when it could not become active (also when it already was).
    bool Activate();
    void Deactivate();

    bool isActive() const;
    AudioObjectID driverId() const;
    AudioObjectID outputId() const;

    static OSStatus HALDriverListenerProc(AudioObjectID object, quint32 count, const AudioPropertyAddress *addresses,
                                          void *refCon);

private:
    bool passes(AudioObjectID object) const;

    mutable std::recursive_mutex m_lock; // "Device Control Sync"
    bool m_active = false;
    ZoltAudioDevice m_driver;
    ZoltAudioDevice m_output;
};
