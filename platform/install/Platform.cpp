/*
 * Decides once per process which implementations stand behind the platform interfaces.
 * Platform::install() reads an environment variable, looks the name up in kBackendSets and runs
 * that set's function, which registers a factory for each interface it covers. The Linux set
 * registers the simulated devices first and its own over them, so the order of calls inside it
 * matters. Several factories reach for another interface's shared() object, which therefore has to
 * belong to the same set. installedName() reports the outcome.
 */
#include "Platform.h"

#include "audio/AudioCapture.h"
#include "audio/AudioObjectSystem.h"
#include "audio/PcmBackend.h"
#include "audio/linux/PulseAudioCapture.h"
#include "audio/linux/PulseAudioSystem.h"
#include "audio/linux/PulsePcmBackend.h"
#include "audio/sim/SimAudioCapture.h"
#include "audio/sim/SimAudioSystem.h"
#include "audio/sim/SimPcmBackend.h"
#include "capture/CaptureDeviceProvider.h"
#include "capture/linux/V4l2CaptureProvider.h"
#include "capture/sim/SimCaptureProvider.h"
#include "cmio/CmioStreamOutput.h"
#include "cmio/linux/V4l2LoopbackOutput.h"
#include "hid/HidManagerBackend.h"
#include "hid/linux/LinuxHidManager.h"
#include "hid/sim/SimHidManager.h"
#include "hotkeys/HotKeyBackend.h"
#include "hotkeys/linux/XcbHotKeyBackend.h"
#include "hotkeys/sim/SimHotKeyBackend.h"
#include "serial/SerialPortCatalogue.h"
#include "serial/sim/SimSerialFacet.h"
#include "serial/linux/LinuxSerialPortCatalogue.h"
#include "serial/sim/SimSerialPortCatalogue.h"
#include "sim/SimWorld.h"
#include "system/LaunchAgents.h"
#include "system/MachineFacts.h"
#include "system/DisplayAdapters.h"
#include "system/NetworkConfigurationManager.h"
#include "system/NetworkState.h"
#include "system/NetworkStateConfigurations.h"
#include "system/PowerEvents.h"
#include "system/ProcessServices.h"
#include "system/RunningApplications.h"
#include "system/ServiceRegistry.h"
#include "system/SystemExtensionManager.h"
#include "system/HelperInstaller.h"
#include "system/linux/LinuxHelperInstaller.h"
#include "system/linux/LinuxLaunchAgents.h"
#include "system/linux/LinuxProcessServices.h"
#include "system/linux/LinuxServiceRegistry.h"
#include "system/linux/LinuxSystemExtensionManager.h"
#include "system/linux/LogindPowerEvents.h"
#include "system/linux/NetlinkNetworkState.h"
#include "system/linux/ProcMachineFacts.h"
#include "system/linux/SysfsDisplayAdapters.h"
#include "system/linux/ProcRunningApplications.h"
#include "system/sim/SimSystemServices.h"
#include "usb/UsbBackend.h"
#include "usb/linux/LinuxUsbBackend.h"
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
    // The serial facet is registered inside the factory, so it comes along with the simulated USB
    // back end and not with the simulated set as a whole.
    UsbBackend::install([]() -> UsbBackend * {
        // The cameras' serial ports answer the UVC read that switches to them.
        SimSerialFacet::registerWith(SimWorld::instance());
        return new SimUsbBackend;
    });
    // The HID manager gets the same SimWorld instance as the serial facet, so both act on one
    // simulated world.
    HidManagerBackend::install([]() -> HidManagerBackend * { return new SimHidManager(SimWorld::instance()); });
    HotKeyBackend::install([]() -> HotKeyBackend * { return new SimHotKeyBackend; });
    CaptureDeviceProvider::install([]() -> CaptureDeviceProvider * { return SimCaptureProvider::shared(); });
    AudioObjectSystem::install([]() -> AudioObjectSystem * { return SimAudioSystem::shared(); });
    // Capture and PCM are handed the object that the AudioObjectSystem factory returns, so all
    // three see the same simulated audio devices.
    AudioCaptureBackend::install(
        []() -> AudioCaptureBackend * { return new SimAudioCapture(SimAudioSystem::shared()); });
    PcmBackend::install([]() -> PcmBackend * { return new SimPcmBackend(SimAudioSystem::shared()); });
    SerialPortCatalogue::install([]() -> SerialPortCatalogue * { return new SimSerialPortCatalogue; });
}

// Programs are started by path in every set: the relays, agents and
// extensions are this machine's real processes.
void installSystemProcesses()
{
    // Registered ahead of the service registry, the extension manager and the launch agents, whose
    // factories all ask for ProcessServices::shared().
    ProcessServices::install([]() -> ProcessServices * { return new LinuxProcessServices; });
    ServiceRegistry::install([]() -> ServiceRegistry * { return new LinuxServiceRegistry(ProcessServices::shared()); });
    SystemExtensionManager::install(
        []() -> SystemExtensionManager * { return new LinuxSystemExtensionManager(ProcessServices::shared()); });
    LaunchAgents::install([]() -> LaunchAgents * { return new LinuxLaunchAgents(ProcessServices::shared()); });
    HelperInstaller::install([]() -> HelperInstaller * { return new LinuxHelperInstaller; });
}

// Either set's network state tells the network configurations.
void installNetworkConfigurations()
{
    // Both callers register their NetworkState before they come here, so the shared() call in the
    // factory meets the back end of the chosen set.
    NetworkConfigurationManager::install(
        []() -> NetworkConfigurationManager * { return new NetworkStateConfigurations(NetworkState::shared()); });
}

// Simulates devices, network, power and machine facts, but still starts real processes: even with
// this set, services and agents run on the machine.
void installSimulatedSet()
{
    installSimulated();
    installSystemProcesses();
    // The detectors follow the simulated world's "system" section.
    RunningApplications::install([]() -> RunningApplications * { return new SimRunningApplications; });
    NetworkState::install([]() -> NetworkState * { return new SimNetworkState; });
    installNetworkConfigurations();
    PowerEvents::install([]() -> PowerEvents * { return new SimPowerEvents; });
    MachineFacts::install([]() -> MachineFacts * { return new SimMachineFacts; });
    DisplayAdapters::install([]() -> DisplayAdapters * { return new SimDisplayAdapters; });
}

// Registers the machine's own back ends, and is the one set that also registers a
// CmioStreamOutput.
void installLinuxSet()
{
    // Has to stay first, since it would otherwise put the simulated devices back over the real
    // ones. The lines below currently register over each of its interfaces; if one of them is
    // taken out, the simulated back end remains for that interface.
    installSimulated();
    // The machine's own devices replace the simulated ones where a back end exists.
    UsbBackend::install([]() -> UsbBackend * { return new LinuxUsbBackend; });
    HidManagerBackend::install([]() -> HidManagerBackend * { return new LinuxHidManager; });
    CaptureDeviceProvider::install([]() -> CaptureDeviceProvider * { return new V4l2CaptureProvider; });
    // Sound goes through the desktop's PulseAudio server.
    AudioObjectSystem::install([]() -> AudioObjectSystem * { return PulseAudioSystem::shared(); });
    // Capture and PCM share the PulseAudioSystem object that the line above hands out. The three
    // audio registrations belong together: changing one alone would leave them working on
    // different audio systems.
    AudioCaptureBackend::install([]() -> AudioCaptureBackend * { return new PulseAudioCapture(PulseAudioSystem::shared()); });
    PcmBackend::install([]() -> PcmBackend * { return new PulsePcmBackend(PulseAudioSystem::shared()); });
    SerialPortCatalogue::install([]() -> SerialPortCatalogue * { return new LinuxSerialPortCatalogue; });
    HotKeyBackend::install([]() -> HotKeyBackend * { return new XcbHotKeyBackend; });
    // The camera extension's stream also goes to the V4L2 programs.
    CmioStreamOutput::install([]() -> CmioStreamOutput * { return new V4l2LoopbackOutput; });
    // Comes before the running applications, whose factory uses ProcessServices::shared().
    installSystemProcesses();
    RunningApplications::install(
        []() -> RunningApplications * { return new ProcRunningApplications(ProcessServices::shared()); });
    NetworkState::install([]() -> NetworkState * { return new NetlinkNetworkState; });
    installNetworkConfigurations();
    PowerEvents::install([]() -> PowerEvents * { return new LogindPowerEvents; });
    MachineFacts::install([]() -> MachineFacts * { return new ProcMachineFacts; });
    DisplayAdapters::install([]() -> DisplayAdapters * { return new SysfsDisplayAdapters; });
}

// One selectable set. The variable's value is compared with name, while installedName() reports
// installed; the two may differ when a set stands in for another, and the warning then says so.
struct BackendSet
{
    const char *name;
    void (*install)();
    // The set that install() really registers.
    const char *installed;
    // Said once when the set stands in for one that does not exist yet.
    const char *fallbackWarning;
};

// A new set needs a row here and its name in the qFatal() text in Platform::install(), which lists
// the known names by hand.
const BackendSet kBackendSets[] = {
    {"sim", installSimulatedSet, "sim", nullptr},
    // The devices, the desktop's system services, the hot keys and the
    // virtual camera's output are the real ones.
    {"linux", installLinuxSet, "linux", nullptr},
};

// Used when the variable is unset or empty; a misspelt name does not fall back to it.
constexpr const char *kDefaultSet = "sim";

// Atomic because installedName() may be called on one thread while install() runs on another. It
// points to string literals, which live as long as the program.
std::atomic<const char *> s_installed{nullptr};

} // namespace

void Platform::install()
{
    static std::once_flag once;
    // Threads that call at the same time wait until the first has finished. Later calls do
    // nothing, even if the variable has changed meanwhile.
    std::call_once(once, [] {
        QByteArray wanted = qgetenv("ORBICON_PLATFORM");
        if (wanted.isEmpty())
            wanted = kDefaultSet;
        for (const BackendSet &set : kBackendSets) {
            // The comparison is exact and case-sensitive: "linux" skips the first row and takes
            // the second, while "Linux" matches neither.
            if (wanted != set.name)
                continue;
            if (set.fallbackWarning)
                qWarning("%s", set.fallbackWarning);
            set.install();
            // Stored after the set's function has returned, so a non-empty installedName() means
            // that its registrations are complete.
            s_installed = set.installed;
            return;
        }
        // Reached when no row matched. qFatal() ends the program, so a wrong name cannot leave it
        // running without back ends.
        qFatal("platform: unknown ORBICON_PLATFORM \"%s\" (known: sim, linux)", wanted.constData());
    });
}

const char *Platform::installedName()
{
    const char *name = s_installed.load();
    // Before install() has finished this is an empty text, not a null pointer, so callers can
    // print or compare it directly.
    return name ? name : "";
}
