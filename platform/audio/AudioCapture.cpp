#include "AudioCapture.h"

#include "SimAudioCapture.h"

namespace {
AudioCaptureBackend *s_override = nullptr;
}

AudioCaptureBackend::~AudioCaptureBackend() = default;

AudioCaptureBackend *AudioCaptureBackend::shared()
{
    if (s_override)
        return s_override;
    static AudioCaptureBackend *backend = [] {
        const QByteArray kind = qgetenv("ORBICON_PLATFORM");
        if (!kind.isEmpty() && kind != "sim")
            qWarning("audio capture: no '%s' back end yet, using the simulated one", kind.constData());
        return static_cast<AudioCaptureBackend *>(new SimAudioCapture(SimAudioSystem::shared()));
    }();
    return backend;
}

void AudioCaptureBackend::setShared(AudioCaptureBackend *backend) { s_override = backend; }
