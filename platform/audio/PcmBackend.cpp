/*
 * Keeps the process's PcmBackend in a file-local slot, fed by install() and setShared() and read
 * by shared().
 */
#include "PcmBackend.h"

#include "backend/BackendSlot.h"

namespace {
BackendSlot<PcmBackend> s_slot("pcm");
} // namespace

PcmBackend::~PcmBackend() = default;

void PcmBackend::install(Factory factory) { s_slot.install(factory); }

PcmBackend *PcmBackend::shared() { return s_slot.get(); }

void PcmBackend::setShared(PcmBackend *backend) { s_slot.setOverride(backend); }
