/*
 * Keeps the volume and mute of the driver and a real output device in step. Activating copies the
 * output's values into the driver once; from then on the listener carries changes of the driver's
 * volume or mute the other way, to the output. Changes made on the output itself are not followed.
 * The device pair and the active flag share one lock, recursive because SetDevices calls
 * Deactivate and Activate while holding it.
 */
#include "MacAudioControlSync.h"

#include "PlayThroughLog.h"

#include <cstdio>

using namespace AudioCodes;

namespace {
// A listener must be removed with the same address it was added with, so both go through these
// constants.
const AudioPropertyAddress kVolume{VolumeScalar, ScopeOutput, ElementMain};
const AudioPropertyAddress kMute{Mute, ScopeOutput, ElementMain};

void out(const char *format, const char *what)
{
    // The format must hold one %s. The flush is needed because these messages start with a line
    // break instead of ending in one.
    std::printf(format, what);
    std::fflush(stdout);
}

void err(const char *text)
{
    std::fputs(text, stderr);
    std::fflush(stderr);
}
} // namespace

MacAudioControlSync::~MacAudioControlSync()
{
    // The listeners name this object: they go before it does.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_active) {
        m_driver.RemovePropertyListener(kVolume, &HALDriverListenerProc, this);
        m_driver.RemovePropertyListener(kMute, &HALDriverListenerProc, this);
        m_active = false;
    }
}

void MacAudioControlSync::SetDevices(AudioObjectID driver, AudioObjectID output)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const bool wasActive = m_active;
    // The listeners sit on the old driver object, so they must go before the ids change. wasActive
    // is read first because Deactivate clears the flag.
    Deactivate();
    m_driver.SetObjectID(driver);
    m_output.SetObjectID(output);
    std::printf("\nMacAudioControlSync::%s: inHALDriver: %d, outputDevice: %d", "SetDevices", int(driver), int(output));
    std::fflush(stdout);
    if (wasActive)
        Activate();
}

bool MacAudioControlSync::Activate()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_driver.GetObjectID() == UnknownObject || m_output.GetObjectID() == UnknownObject) {
        err("MacAudioControlSync::Activate: Both the output device and ZoltHALDriver must be set to start synchronizing their controls\n");
        return false;
    }
    if (m_active) {
        out("\nMacAudioControlSync::%s: Already active", "Activate");
        err("MacAudioControlSync::Avtivate: Already active\n");
        return false;
    }
    out("\nMacAudioControlSync::%s: Activating control sync", "Activate");
    err("MacAudioControlSync::Activate: Activating control sync\n");
    // Copied before listening starts, so these writes to the driver are not echoed back to the
    // output.
    m_driver.CopyVolumeFrom(m_output, ScopeOutput);
    m_driver.CopyMuteFrom(m_output, ScopeOutput);
    if (m_driver.AddPropertyListener(kVolume, &HALDriverListenerProc, this) != NoError)
        return false;
    if (m_driver.AddPropertyListener(kMute, &HALDriverListenerProc, this) != NoError) {
        // Takes the first listener back, so a failed activation leaves neither registered on this
        // object.
        m_driver.RemovePropertyListener(kVolume, &HALDriverListenerProc, this);
        return false;
    }
    // Set only once both listeners are in place, because Deactivate and the destructor remove both
    // when they find it set.
    m_active = true;
    return true;
}

void MacAudioControlSync::Deactivate()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_active) {
        out("\nMacAudioControlSync::%s: Not active", "Deactivate");
        err("MacAudioControlSync::Deactivate: Not active\n");
        return;
    }
    err("MacAudioControlSync::Deactivate: Deactivating control sync\n");
    out("\nMacAudioControlSync::%s Deactivating control sync", "Deactivate");
    if (m_driver.GetObjectID() != UnknownObject) {
        m_driver.RemovePropertyListener(kVolume, &HALDriverListenerProc, this);
        m_driver.RemovePropertyListener(kMute, &HALDriverListenerProc, this);
    }
    m_active = false;
}

bool MacAudioControlSync::isActive() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_active;
}

AudioObjectID MacAudioControlSync::driverId() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_driver.GetObjectID();
}

AudioObjectID MacAudioControlSync::outputId() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_output.GetObjectID();
}

bool MacAudioControlSync::passes(AudioObjectID object) const
{
    // The caller must hold the lock. A late notification that arrives after Deactivate is turned
    // away here.
    if (!m_active || m_driver.GetObjectID() == UnknownObject || m_output.GetObjectID() == UnknownObject)
        return false;
    if (object == m_driver.GetObjectID())
        return true;
    std::fprintf(stderr, "MacAudioControlSync::HALDriverListenerPrc: notified about audio object(%d) other then ZoltHALDriver\n",
                 int(object));
    std::fflush(stderr);
    return false;
}

OSStatus MacAudioControlSync::HALDriverListenerProc(AudioObjectID object, quint32 count,
                                                    const AudioPropertyAddress *addresses, void *refCon)
{
    auto *sync = static_cast<MacAudioControlSync *>(refCon);
    for (quint32 i = 0; i < count; ++i) {
        const AudioPropertyAddress &a = addresses[i];
        if (a.selector != Mute && a.selector != VolumeScalar)
            continue;
        if (!sync) {
            qCDebug(lcPlayThrough, "MacAudioControlSync::HALDrvierListenerProc: !refCon");
            continue;
        }
        // Held over the check and the copy, so the devices cannot change between them.
        std::lock_guard<std::recursive_mutex> guard(sync->m_lock);
        if (!sync->passes(object))
            continue;
        // The copy keeps the scope of the notification. One that lists mute, volume and a third
        // property leads to two copies, and the third is skipped.
        if (a.selector == Mute)
            sync->m_output.CopyMuteFrom(sync->m_driver, a.scope);
        else
            sync->m_output.CopyVolumeFrom(sync->m_driver, a.scope);
    }
    return NoError;
}
