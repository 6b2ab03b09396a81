/*
 * The static accessors forward to one file-local slot, so installing, overriding and fetching the
 * backend act on the same state.
 */
#include "PowerEvents.h"

#include "backend/BackendSlot.h"

namespace {
BackendSlot<PowerEvents> s_slot("power events");
} // namespace

PowerEvents::~PowerEvents() = default;

void PowerEvents::install(Factory factory) { s_slot.install(factory); }

PowerEvents *PowerEvents::shared() { return s_slot.get(); }

void PowerEvents::setOverride(PowerEvents *backend) { s_slot.setOverride(backend); }
