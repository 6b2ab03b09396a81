#include "LaunchAgents.h"

#include "backend/BackendSlot.h"

namespace {
BackendSlot<LaunchAgents> s_slot("launch agents");
} // namespace

LaunchAgents::~LaunchAgents() = default;

void LaunchAgents::install(Factory factory) { s_slot.install(factory); }

LaunchAgents *LaunchAgents::shared() { return s_slot.get(); }

void LaunchAgents::setOverride(LaunchAgents *backend) { s_slot.setOverride(backend); }
