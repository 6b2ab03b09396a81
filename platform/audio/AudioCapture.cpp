/*
 * Routes the process-wide access to the audio capture back end through one file-local slot, which
 * takes a factory from install() and an override from setShared().
 */
#include "AudioCapture.h"

#include "backend/BackendSlot.h"

namespace {
BackendSlot<AudioCaptureBackend> s_slot("audio capture");
} // namespace

AudioCaptureBackend::~AudioCaptureBackend() = default;

void AudioCaptureBackend::install(Factory factory) { s_slot.install(factory); }

AudioCaptureBackend *AudioCaptureBackend::shared() { return s_slot.get(); }

void AudioCaptureBackend::setShared(AudioCaptureBackend *backend) { s_slot.setOverride(backend); }
