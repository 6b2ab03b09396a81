// usbgadget: one device of the simulated world (ORBICON_SIM_DEVICES, or the
// default world) presented to the kernel as a USB device through raw_gadget
// on dummy_hcd. Commands, one a line on standard input: "plug", "unplug",
// "serial" (the device switches to its serial port, as its switching read
// does), "quit"; each is answered on standard output ("plugged",
// "unplugged", "serial", "error: ..."). Options:
//   --device <unique id | index>   the device (default: the first camera,
//                                  else the first device)
//   --plugged                      plug at start
//   --corrupt-selector <unit>:<selector>
//                                  answer that control's GET_CUR wrongly
//   --request-log <file>           append each request a facet took, as JSON
//   --hid-interface <index>        the HID facet's interface to present (0)
//   --world-lengths                answer standard controls at the world's
//                                  lengths, not at UVC's
#include "SimUsbGadget.h"

#include "capture/sim/SimCaptureProvider.h"
#include "hid/sim/SimHidManager.h"
#include "serial/sim/SimSerialFacet.h"
#include "sim/SimUvcFacet.h"
#include "sim/SimWorld.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

SimDevicePtr chooseDevice(const QString &which)
{
    const QList<SimDevicePtr> devices = SimWorld::instance()->devices();
    if (which.isEmpty()) {
        for (const SimDevicePtr &d : devices)
            if (d->facet<SimUvcFacet>())
                return d;
        return devices.isEmpty() ? nullptr : devices.first();
    }
    bool isIndex = false;
    const int index = which.toInt(&isIndex);
    if (isIndex)
        return index >= 0 && index < devices.size() ? devices.at(index) : nullptr;
    return SimWorld::instance()->deviceByUniqueId(which);
}

} // namespace

int main(int argc, char **argv)
{
    // JPEG frames are written with Qt's image plug-in.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({ QStringLiteral("device"), QStringLiteral("The device."), QStringLiteral("id") });
    parser.addOption({ QStringLiteral("plugged"), QStringLiteral("Plug at start.") });
    parser.addOption({ QStringLiteral("corrupt-selector"), QStringLiteral("Answer this control wrongly."),
                       QStringLiteral("unit:selector") });
    parser.addOption({ QStringLiteral("request-log"), QStringLiteral("Log of the facets' requests."),
                       QStringLiteral("file") });
    parser.addOption({ QStringLiteral("hid-interface"), QStringLiteral("The HID interface."), QStringLiteral("index") });
    parser.addOption({ QStringLiteral("world-lengths"), QStringLiteral("Standard controls at the world's lengths.") });
    parser.process(app);

    // The facets the in-process back ends give a world's devices.
    SimWorld *world = SimWorld::instance();
    SimCaptureProvider::shared();
    SimHidManager hidManager(world);
    hidManager.open();
    SimSerialFacet::registerWith(world);

    const SimDevicePtr device = chooseDevice(parser.value(QStringLiteral("device")));
    if (!device) {
        say("error: no such device in the world");
        return 2;
    }
    SimUsbGadget::Options options;
    const QStringList corrupt = parser.value(QStringLiteral("corrupt-selector")).split(QLatin1Char(':'));
    if (corrupt.size() == 2) {
        options.corruptUnit = corrupt.at(0).toInt();
        options.corruptSelector = corrupt.at(1).toInt();
    }
    options.requestLog = parser.value(QStringLiteral("request-log"));
    options.hidInterface = parser.value(QStringLiteral("hid-interface")).toInt();
    options.carryStandardLengths = !parser.isSet(QStringLiteral("world-lengths"));
    SimUsbGadget gadget(device, options);

    auto command = [&gadget, &app, &device](const QByteArray &line) {
        if (line == "plug") {
            QString error;
            say(gadget.plug(&error) ? QByteArray("plugged") : "error: " + error.toUtf8());
        } else if (line == "unplug") {
            gadget.unplug();
            say("unplugged");
        } else if (line == "serial") {
            SimSerialFacet *serial = device->facet<SimSerialFacet>();
            if (serial)
                serial->switchToSerialPort();
            say(serial ? QByteArray("serial") : QByteArray("error: the device has no serial port"));
        } else if (line == "quit") {
            gadget.unplug();
            app.quit();
        } else if (!line.isEmpty()) {
            say("error: unknown command " + line);
        }
    };
    if (parser.isSet(QStringLiteral("plugged")))
        command("plug");
    say("ready " + device->uniqueId().toUtf8());

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            input.setEnabled(false);
            command("quit");
            return;
        }
        pending.append(buf, int(n));
        int eol;
        while ((eol = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(eol).trimmed();
            pending.remove(0, eol + 1);
            command(line);
        }
    });
    const int rc = app.exec();
    gadget.unplug();
    return rc;
}
