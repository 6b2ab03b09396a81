/*
 * Forwards installing, fetching and overriding the backend to one file-local slot, so the three
 * static calls share its state.
 */
#include "DisplayAdapters.h"

#include "backend/BackendSlot.h"

namespace {
BackendSlot<DisplayAdapters> s_slot("display adapters");
} // namespace

DisplayAdapters::~DisplayAdapters() = default;

void DisplayAdapters::install(Factory factory) { s_slot.install(factory); }

DisplayAdapters *DisplayAdapters::shared() { return s_slot.get(); }

void DisplayAdapters::setOverride(DisplayAdapters *backend) { s_slot.setOverride(backend); }
