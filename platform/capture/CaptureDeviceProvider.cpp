#include "CaptureDeviceProvider.h"

#include "backend/BackendSlot.h"

namespace {
BackendSlot<CaptureDeviceProvider> s_slot("capture");
} // namespace

void CaptureDeviceProvider::install(Factory factory) { s_slot.install(factory); }

CaptureDeviceProvider *CaptureDeviceProvider::instance() { return s_slot.get(); }

void CaptureDeviceProvider::setInstance(CaptureDeviceProvider *provider) { s_slot.setOverride(provider); }
