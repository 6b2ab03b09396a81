/*
 * Keeps the process's HID manager in one slot, to which install and shared forward.
 */
#include "HidManagerBackend.h"

#include "backend/BackendSlot.h"

namespace {
BackendSlot<HidManagerBackend> s_slot("hid");
} // namespace

void HidManagerBackend::install(Factory factory) { s_slot.install(factory); }

HidManagerBackend *HidManagerBackend::shared() { return s_slot.get(); }
