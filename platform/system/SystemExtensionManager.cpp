/*
 * Routes the static install, override and lookup calls to one file-local slot; requests and their
 * delegates go to the manager that shared returns.
 */
#include "SystemExtensionManager.h"

#include "backend/BackendSlot.h"

namespace {
BackendSlot<SystemExtensionManager> s_slot("system extensions");
} // namespace

SystemExtensionManager::~SystemExtensionManager() = default;

void SystemExtensionManager::install(Factory factory) { s_slot.install(factory); }

SystemExtensionManager *SystemExtensionManager::shared() { return s_slot.get(); }

void SystemExtensionManager::setOverride(SystemExtensionManager *backend) { s_slot.setOverride(backend); }
