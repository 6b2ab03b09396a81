#include "HidManagerBackend.h"

#include "SimHidManager.h"

HidManagerBackend *HidManagerBackend::shared()
{
    static HidManagerBackend *backend = [] {
        const QByteArray kind = qgetenv("ORBICON_PLATFORM");
        if (!kind.isEmpty() && kind != "sim")
            qWarning("hid: no '%s' back end yet, using the simulated one", kind.constData());
        return static_cast<HidManagerBackend *>(new SimHidManager(SimWorld::instance()));
    }();
    return backend;
}
