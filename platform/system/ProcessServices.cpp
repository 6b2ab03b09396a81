/*
 * Static calls install, fetch or override the backend through a single file-local slot; the pure
 * virtual services themselves come from whatever is installed.
 */
#include "ProcessServices.h"

#include "backend/BackendSlot.h"

namespace {
BackendSlot<ProcessServices> s_slot("system process services");
} // namespace

ProcessServices::~ProcessServices() = default;

void ProcessServices::install(Factory factory) { s_slot.install(factory); }

ProcessServices *ProcessServices::shared() { return s_slot.get(); }

void ProcessServices::setOverride(ProcessServices *backend) { s_slot.setOverride(backend); }
