#include "AudioObjectSystem.h"

#include "backend/BackendSlot.h"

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
