/*
 * Forwards both static calls to one file-local slot that holds the back end.
 */
#include "HotKeyBackend.h"

#include "backend/BackendSlot.h"

namespace {
BackendSlot<HotKeyBackend> s_slot("hotkeys");
} // namespace

void HotKeyBackend::install(Factory factory) { s_slot.install(factory); }

HotKeyBackend *HotKeyBackend::shared() { return s_slot.get(); }
