#include "AudioObjectSystem.h"

#include "SimAudioSystem.h"

namespace {
AudioObjectSystem *s_override = nullptr;
}

AudioObjectSystem::~AudioObjectSystem() = default;

AudioObjectSystem *AudioObjectSystem::shared()
{
    if (s_override)
        return s_override;
    static AudioObjectSystem *system = [] {
        const QByteArray kind = qgetenv("ORBICON_PLATFORM");
        if (!kind.isEmpty() && kind != "sim")
            qWarning("audio: no '%s' back end yet, using the simulated one", kind.constData());
        return static_cast<AudioObjectSystem *>(SimAudioSystem::shared());
    }();
    return system;
}

void AudioObjectSystem::setShared(AudioObjectSystem *system) { s_override = system; }
