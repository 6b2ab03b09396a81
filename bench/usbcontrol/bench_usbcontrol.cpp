// One PTZ control request (the motion extension unit's pan/tilt SET_CUR, a
// stop) through the simulated USB back end and, when the machine has a
// camera of the world's ids (the kernel test guest's gadget), through the
// Linux back end: uvcvideo and the device. Prints microseconds per request.
//
//   bench_usbcontrol [--requests N]
#include "sim/SimUvcFacet.h"
#include "sim/SimWorld.h"
#include "usb/UsbDevice.h"
#include "usb/UsbInterface.h"
#include "usb/linux/LinuxUsbBackend.h"
#include "usb/sim/SimUsbBackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>

namespace {

constexpr int kMotionUnit = 5;
constexpr int kPanTiltSelector = 27;

// Microseconds per request, -1 when the device refused one.
double timeRequests(const UsbDevicePtr &device, int count)
{
    const QList<UsbInterfacePtr> vc = device->findInterfaces(14, 1);
    if (vc.isEmpty() || vc.first()->open() != UsbResults::Success)
        return -1;
    QByteArray stop(4, '\0');
    UsbControlRequest r;
    r.bmRequestType = 0x21;
    r.bRequest = 0x01;
    r.wValue = quint16(kPanTiltSelector << 8);
    r.wIndex = quint16(kMotionUnit << 8 | vc.first()->interfaceNumber());
    r.wLength = 4;
    r.data = stop.data();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        if (vc.first()->controlRequest(0, r) != UsbResults::Success) {
            vc.first()->close();
            return -1;
        }
    const double us = double(timer.nsecsElapsed()) / 1e3 / count;
    vc.first()->close();
    return us;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int count = 200;
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--requests"));
    if (at >= 0 && at + 1 < args.size())
        count = qMax(1, args.at(at + 1).toInt());

    QString error;
    if (!SimWorld::instance()->resetFromJson(SimWorld::defaultWorldJson(), &error)) {
        std::fprintf(stderr, "world: %s\n", qPrintable(error));
        return 1;
    }
    SimDevicePtr camera;
    for (const SimDevicePtr &d : SimWorld::instance()->devices())
        if (d->facet<SimUvcFacet>())
            camera = d;
    SimUsbBackend sim;
    double simUs = -1;
    for (const UsbDevicePtr &d : sim.devices())
        if (d->vendorId() == camera->vendorId() && d->productId() == camera->productId())
            simUs = timeRequests(d, count);

    LinuxUsbBackend kernel;
    double kernelUs = -2;
    for (const UsbDevicePtr &d : kernel.devices())
        if (d->vendorId() == camera->vendorId() && d->productId() == camera->productId())
            kernelUs = timeRequests(d, count);

    std::printf("PTZ control request (pan/tilt stop on the motion unit), %d requests\n", count);
    std::printf("  simulated back end: %.1f us per request\n", simUs);
    if (kernelUs == -2)
        std::printf("  kernel path:        no camera %04x:%04x on this machine\n", camera->vendorId(),
                    camera->productId());
    else
        std::printf("  kernel path:        %.1f us per request (uvcvideo, the device)\n", kernelUs);
    if (simUs > 0 && kernelUs > 0)
        std::printf("  kernel / simulated: %.1f\n", kernelUs / simUs);
    return simUs < 0 || kernelUs == -1 ? 1 : 0;
}
