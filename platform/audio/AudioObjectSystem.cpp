/*
 * Holds the slot behind the shared audio system and the default behaviour a back end inherits. A
 * back end without listener support can leave both listener methods alone, and one that implements
 * getPropertyData() gets the size query from it.
 */
#include "AudioObjectSystem.h"

#include "backend/BackendSlot.h"

#include <QVariant>

namespace {
BackendSlot<AudioObjectSystem> s_slot("audio");
} // namespace

AudioObjectSystem::~AudioObjectSystem() = default;

void AudioObjectSystem::install(Factory factory) { s_slot.install(factory); }

AudioObjectSystem *AudioObjectSystem::shared() { return s_slot.get(); }

void AudioObjectSystem::setShared(AudioObjectSystem *system) { s_slot.setOverride(system); }

OSStatus AudioObjectSystem::addPropertyListener(AudioObjectID, const AudioPropertyAddress &,
                                                AudioObjectPropertyListenerProc, void *)
{
    return AudioCodes::IllegalOperationError;
}

OSStatus AudioObjectSystem::removePropertyListener(AudioObjectID, const AudioPropertyAddress &,
                                                   AudioObjectPropertyListenerProc, void *)
{
    return AudioCodes::IllegalOperationError;
}

OSStatus AudioObjectSystem::getPropertyDataSize(AudioObjectID object, const AudioPropertyAddress &a, quint32 *size) const
{
    using namespace AudioCodes;
    QVariant v;
    // The value is really read to learn its size, so a failed read gives its status here and
    // leaves *size untouched.
    const OSStatus status = getPropertyData(object, a, &v);
    if (status != NoError)
        return status;
    if (size) {
        // Three devices take 3 * 4 = 12 bytes; a layout of two buffers takes 4 + 2 * 16 = 36. A
        // text counts 8 whatever its length.
        if (a.selector == Devices)
            *size = quint32(v.toList().size() * 4);
        else if (a.selector == StreamConfiguration)
            *size = quint32(4 + v.toList().size() * 16);
        else
            *size = a.selector == DeviceUID || a.selector == ObjectName ? 8 : 4;
    }
    return NoError;
}
