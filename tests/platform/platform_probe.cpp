// Asks every stand-in interface for its back end and prints which class
// answered, one "<interface>=<class>" line each. With "--no-install" it asks
// without Platform::install() first.
#include "Platform.h"

#include "audio/AudioCapture.h"
#include "audio/AudioObjectSystem.h"
#include "audio/linux/PulseAudioCapture.h"
#include "audio/linux/PulseAudioSystem.h"
#include "audio/sim/SimAudioCapture.h"
#include "audio/sim/SimAudioSystem.h"
#include "capture/CaptureDeviceProvider.h"
#include "cmio/CmioStreamOutput.h"
#include "cmio/linux/V4l2LoopbackOutput.h"
#include "hid/HidManagerBackend.h"
#include "hotkeys/HotKeyBackend.h"
#include "serial/SerialPortCatalogue.h"
#include "serial/linux/LinuxSerialPortCatalogue.h"
#include "serial/sim/SimSerialPortCatalogue.h"
#include "usb/UsbBackend.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace {

void print(const char *interfaceName, const char *className)
{
    std::printf("%s=%s\n", interfaceName, className);
}

const char *audioSystemClass(AudioObjectSystem *system)
{
    // These interfaces are told apart by dynamic_cast, not by a meta-object name as for usb or
    // hid. A null pointer fails both casts, so it prints "other" just like an unknown class.
    if (dynamic_cast<SimAudioSystem *>(system))
        return "SimAudioSystem";
    return dynamic_cast<PulseAudioSystem *>(system) ? "PulseAudioSystem" : "other";
}

const char *audioCaptureClass(AudioCaptureBackend *backend)
{
    if (dynamic_cast<SimAudioCapture *>(backend))
        return "SimAudioCapture";
    return dynamic_cast<PulseAudioCapture *>(backend) ? "PulseAudioCapture" : "other";
}

const char *serialClass(SerialPortCatalogue *catalogue)
{
    if (dynamic_cast<SimSerialPortCatalogue *>(catalogue))
        return "SimSerialPortCatalogue";
    return dynamic_cast<LinuxSerialPortCatalogue *>(catalogue) ? "LinuxSerialPortCatalogue" : "other";
}

const char *streamOutputClass(CmioStreamOutput *output)
{
    // Null gets its own answer before the cast, because a failed cast would turn it into "other".
    // The simulated set expects "none" here.
    if (!output)
        return "none";
    return dynamic_cast<V4l2LoopbackOutput *>(output) ? "V4l2LoopbackOutput" : "other";
}

} // namespace

int main(int argc, char **argv)
{
    // Unbuffered: a stopped process still shows the lines before the stop.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // The switch counts only as the first argument; argc is tested first, so argv[1] is not read
    // when there is none.
    const bool install = !(argc > 1 && std::strcmp(argv[1], "--no-install") == 0);
    // install() runs before the application object exists, so it cannot rely on anything that
    // needs a QCoreApplication.
    if (install)
        Platform::install();
    QCoreApplication app(argc, argv);
    // Printed before the first interface is asked, so a stop at "usb" leaves exactly this line on
    // stdout.
    std::printf("platform=%s\n", Platform::installedName());
    // metaObject() is virtual, so className() gives the class of the object behind the interface
    // pointer. tst_platform compares the lines as an ordered list, so this order has to match its
    // lists.
    print("usb", UsbBackend::instance()->metaObject()->className());
    print("hid", HidManagerBackend::shared()->metaObject()->className());
    print("hotkeys", HotKeyBackend::shared()->metaObject()->className());
    print("capture", CaptureDeviceProvider::instance()->metaObject()->className());
    print("audio", audioSystemClass(AudioObjectSystem::shared()));
    print("audio capture", audioCaptureClass(AudioCaptureBackend::shared()));
    print("serial", serialClass(SerialPortCatalogue::instance()));
    print("stream output", streamOutputClass(CmioStreamOutput::shared()));
    return 0;
}
