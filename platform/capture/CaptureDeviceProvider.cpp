#include "CaptureDeviceProvider.h"

#include "SimCaptureProvider.h"

#include <QCoreApplication>
#include <QDebug>

namespace {
CaptureDeviceProvider *s_override = nullptr;
}

CaptureDeviceProvider *CaptureDeviceProvider::instance()
{
    if (s_override)
        return s_override;
    static CaptureDeviceProvider *provider = [] {
        const QByteArray kind = qgetenv("ORBICON_PLATFORM");
        if (!kind.isEmpty() && kind != "sim")
            qWarning("capture: no '%s' back end yet, using the simulated one", kind.constData());
        return static_cast<CaptureDeviceProvider *>(SimCaptureProvider::shared());
    }();
    return provider;
}

void CaptureDeviceProvider::setInstance(CaptureDeviceProvider *provider) { s_override = provider; }
