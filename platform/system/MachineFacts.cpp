/*
 * Passes installing, overriding and fetching the machine-facts backend to one file-local slot that
 * every caller shares.
 */
#include "MachineFacts.h"

#include "backend/BackendSlot.h"

namespace {
BackendSlot<MachineFacts> s_slot("machine facts");
} // namespace

MachineFacts::~MachineFacts() = default;

void MachineFacts::install(Factory factory) { s_slot.install(factory); }

MachineFacts *MachineFacts::shared() { return s_slot.get(); }

void MachineFacts::setOverride(MachineFacts *backend) { s_slot.setOverride(backend); }
