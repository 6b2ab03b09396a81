/*
 * One file-local slot sits behind the static functions, so a backend set through install or
 * setOverride is looked up by shared.
 */
#include "RunningApplications.h"

#include "backend/BackendSlot.h"

namespace {
BackendSlot<RunningApplications> s_slot("running applications");
} // namespace

RunningApplications::~RunningApplications() = default;

void RunningApplications::install(Factory factory) { s_slot.install(factory); }

RunningApplications *RunningApplications::shared() { return s_slot.get(); }

void RunningApplications::setOverride(RunningApplications *backend) { s_slot.setOverride(backend); }
