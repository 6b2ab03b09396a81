/*
 * Routes access to the capture provider through one process-wide slot and supplies fallbacks for
 * providers that have no device configuration. The static functions only forward to the slot,
 * while the virtual defaults refuse each change and report unset durations, so a subclass needs to
 * override them only when it supports configuration.
 */
#include "CaptureDeviceProvider.h"

#include "backend/BackendSlot.h"

namespace {
BackendSlot<CaptureDeviceProvider> s_slot("capture");
} // namespace

void CaptureDeviceProvider::install(Factory factory) { s_slot.install(factory); }

CaptureDeviceProvider *CaptureDeviceProvider::instance() { return s_slot.get(); }

void CaptureDeviceProvider::setInstance(CaptureDeviceProvider *provider) { s_slot.setOverride(provider); }

// A provider without configuration offers none: the lock fails and nothing changes.
bool CaptureDeviceProvider::lockForConfiguration(const QString &, QString *error)
{
    if (error)
        *error = QStringLiteral("configuration is not supported");
    return false;
}

void CaptureDeviceProvider::unlockForConfiguration(const QString &) {}

CaptureFormat CaptureDeviceProvider::activeFormat(const QString &uniqueId) const
{
    // QList::value(0) returns a default CaptureFormat when the list is empty, so an unknown id or
    // a device without formats gives 0x0 instead of an out-of-range access.
    return deviceWithUniqueId(uniqueId).formats.value(0);
}

bool CaptureDeviceProvider::setActiveFormat(const QString &, const CaptureFormat &) { return false; }

bool CaptureDeviceProvider::setActiveFrameDurations(const QString &, const CaptureDuration &, const CaptureDuration &)
{
    return false;
}

CaptureDuration CaptureDeviceProvider::activeMinFrameDuration(const QString &) const { return {}; }
CaptureDuration CaptureDeviceProvider::activeMaxFrameDuration(const QString &) const { return {}; }
