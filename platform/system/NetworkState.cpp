/*
 * Passes installing, overriding and fetching the network-state backend to one file-local slot that
 * every caller shares.
 */
#include "NetworkState.h"

#include "backend/BackendSlot.h"

namespace {
BackendSlot<NetworkState> s_slot("network state");
} // namespace

NetworkState::~NetworkState() = default;

void NetworkState::install(Factory factory) { s_slot.install(factory); }

NetworkState *NetworkState::shared() { return s_slot.get(); }

void NetworkState::setOverride(NetworkState *backend) { s_slot.setOverride(backend); }
