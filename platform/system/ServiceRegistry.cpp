/*
 * The static functions pass through to one file-local slot, which shared asks for the registry
 * that answers status and registration calls.
 */
#include "ServiceRegistry.h"

#include "backend/BackendSlot.h"

namespace {
BackendSlot<ServiceRegistry> s_slot("system service registry");
} // namespace

ServiceRegistry::~ServiceRegistry() = default;

void ServiceRegistry::install(Factory factory) { s_slot.install(factory); }

ServiceRegistry *ServiceRegistry::shared() { return s_slot.get(); }

void ServiceRegistry::setOverride(ServiceRegistry *backend) { s_slot.setOverride(backend); }
