#include "HotKeyBackend.h"

#include "SimHotKeyBackend.h"

HotKeyBackend *HotKeyBackend::shared()
{
    static HotKeyBackend *backend = [] {
        const QByteArray kind = qgetenv("ORBICON_PLATFORM");
        if (!kind.isEmpty() && kind != "sim")
            qWarning("hotkeys: no '%s' back end yet, using the simulated one", kind.constData());
        return static_cast<HotKeyBackend *>(new SimHotKeyBackend);
    }();
    return backend;
}
