#include "Platform.h"

#include "audio/AudioCapture.h"
#include "audio/AudioObjectSystem.h"
#include "audio/sim/SimAudioCapture.h"
#include "audio/sim/SimAudioSystem.h"
#include "capture/CaptureDeviceProvider.h"
#include "capture/sim/SimCaptureProvider.h"
#include "hid/HidManagerBackend.h"
#include "hid/sim/SimHidManager.h"
#include "hotkeys/HotKeyBackend.h"
#include "hotkeys/sim/SimHotKeyBackend.h"
#include "serial/SerialPortCatalogue.h"
#include "serial/sim/SimSerialFacet.h"
#include "serial/sim/SimSerialPortCatalogue.h"
#include "sim/SimWorld.h"
#include "usb/UsbBackend.h"
#include "usb/sim/SimUsbBackend.h"

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <mutex>

namespace {

// The back ends stay for the life of the process: they hand out objects
// (devices, sessions) that outlive any owner main could end them with.
void installSimulated()
{
    UsbBackend::install([]() -> UsbBackend * {
        // The cameras' serial ports answer the UVC read that switches to them.
        SimSerialFacet::registerWith(SimWorld::instance());
        return new SimUsbBackend;
    });
    HidManagerBackend::install([]() -> HidManagerBackend * { return new SimHidManager(SimWorld::instance()); });
    HotKeyBackend::install([]() -> HotKeyBackend * { return new SimHotKeyBackend; });
    CaptureDeviceProvider::install([]() -> CaptureDeviceProvider * { return SimCaptureProvider::shared(); });
    AudioObjectSystem::install([]() -> AudioObjectSystem * { return SimAudioSystem::shared(); });
    AudioCaptureBackend::install(
        []() -> AudioCaptureBackend * { return new SimAudioCapture(SimAudioSystem::shared()); });
    SerialPortCatalogue::install([]() -> SerialPortCatalogue * { return new SimSerialPortCatalogue; });
}

struct BackendSet
{
    const char *name;
    void (*install)();
    // The set that install() really registers.
    const char *installed;
    // Said once when the set stands in for one that does not exist yet.
    const char *fallbackWarning;
};

const BackendSet kBackendSets[] = {
    {"sim", installSimulated, "sim", nullptr},
    {"linux", installSimulated, "sim", "platform: no \"linux\" back ends yet, using the simulated ones"},
};

constexpr const char *kDefaultSet = "sim";

std::atomic<const char *> s_installed{nullptr};

} // namespace

void Platform::install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QByteArray wanted = qgetenv("ORBICON_PLATFORM");
        if (wanted.isEmpty())
            wanted = kDefaultSet;
        for (const BackendSet &set : kBackendSets) {
            if (wanted != set.name)
                continue;
            if (set.fallbackWarning)
                qWarning("%s", set.fallbackWarning);
            set.install();
            s_installed = set.installed;
            return;
        }
        qFatal("platform: unknown ORBICON_PLATFORM \"%s\" (known: sim, linux)", wanted.constData());
    });
}

const char *Platform::installedName()
{
    const char *name = s_installed.load();
    return name ? name : "";
}
