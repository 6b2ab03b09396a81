// Sends a 32 MiB firmware package through the library's serial transfer to a
// simulated camera's serial port (a pseudo-terminal) and prints the data
// packets per second, next to the rate of bare one-packet-at-a-time writes
// over the same kind of line measured in the same run.
//
//   bench_fwserial [--mib N] [--packet 128|256]
#include "FirmwareUpdateTool.h"
#include "FwSerialRows.h"
#include "KespaZirFWUpdateManager.h"
#include "SerialUpdater.h"
#include "serial/SerialPortCatalogue.h"
#include "serial/sim/SimSerialDevice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

// Stands in for the system's port list, so the updater finds the simulated device and no real
// hardware. It has to outlive its use as the override, which main clears before leaving.
class OnePort : public SerialPortCatalogue
{
public:
    SerialPortEntry port;
    QList<SerialPortEntry> availablePorts() override { return {port}; }
};

// The line alone: the same number of packets written one at a time with
// write() while the device thread drains them.
double barePacketsPerSecond(int packetSize, qint64 packets)
{
    // Returns 0 when the device or its port cannot be opened; main then prints a ratio of 0.
    SimSerialDevice::Script script;
    script.packetSize = packetSize;
    script.frameLogLimit = 1;
    SimSerialDevice device(script);
    if (!device.open())
        return 0;
    const int fd = ::open(QFile::encodeName(device.portPath()).constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return 0;
    // Byte 1 holds the payload length, the packet less 5 bytes of framing: 251 for a 256-byte
    // packet, 123 for 128. The rest stays zero.
    QByteArray packet(packetSize, '\0');
    packet[0] = 1;
    packet[1] = char(packetSize - 5);
    QElapsedTimer timer;
    timer.start();
    for (qint64 i = 0; i < packets; ++i) {
        if (::write(fd, packet.constData(), size_t(packetSize)) != packetSize)
            break;
    }
    // A write() returns once the bytes are queued in the pty, so the clock runs on until the
    // device has counted every packet.
    while (device.frameCount() < packets)
        std::this_thread::yield();
    const double seconds = timer.nsecsElapsed() / 1e9;
    ::close(fd);
    return double(packets) / seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int mib = 32;
    int packetSize = 256;
    const QStringList args = app.arguments();
    // Stopping one short of the end means a flag without a value is ignored.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--mib"))
            mib = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--packet"))
            packetSize = args.at(i + 1).toInt();
    }
    QTemporaryDir dir;
    // Set before the manager exists, so what it looks up through these variables lands in the
    // directory removed at exit.
    qputenv("TMPDIR", QFile::encodeName(dir.path()));
    qputenv("HOME", QFile::encodeName(dir.path()));
    QLoggingCategory::setFilterRules(QStringLiteral("fwupdater.debug=false"));

    const qint64 size = qint64(mib) * 1024 * 1024;
    const QString file = dir.path() + QStringLiteral("/package.tar");
    {
        // The inner scope closes the file, which flushes it before the updater reads it.
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1 << 20, '\0');
        // The shifted term moves the pattern on by one every 512 bytes: byte 0 is 0, byte 512 is
        // 1.
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(i * 31 + (i >> 9));
        for (int i = 0; i < mib; ++i)
            f.write(block);
    }
    const int payload = packetSize - 5;
    // Rounded up for a short last packet: 33554432 bytes at 251 each make 133683 packets, the last
    // with 250 bytes.
    const qint64 packets = (size + payload - 1) / payload;

    SimSerialDevice::Script script;
    script.packetSize = packetSize;
    script.progress = {0, 100};
    script.frameLogLimit = 16;
    SimSerialDevice device(script);
    QString error;
    if (!device.open(&error)) {
        std::fprintf(stderr, "pty: %s\n", qPrintable(error));
        return 1;
    }
    OnePort catalogue;
    // The port entry and the camera info below must carry this same product id.
    const quint16 productId = idWithPacketSize(packetSize);
    catalogue.port.portName = QStringLiteral("sim");
    catalogue.port.systemLocation = device.portPath();
    catalogue.port.hasVendorIdentifier = catalogue.port.hasProductIdentifier = true;
    catalogue.port.vendorIdentifier = FirmwareUpdateTool::kMakerVendorId;
    catalogue.port.productIdentifier = productId;
    SerialPortCatalogue::setOverride(&catalogue);

    // The pauses between steps are cut to milliseconds so the run is mostly transfer.
    FirmwareIntervals iv;
    iv.portCheckMs = 10;
    iv.md5ToTriggerMs = iv.triggerToPollMs = iv.pollMs = 1;
    iv.rebootMs = 1;
    iv.autoResetMs = 1;
    KespaZirFWUpdateManager manager(iv);
    SerialUpdater *serial = manager.serialUpdater().data();
    QElapsedTimer timer;
    double seconds = 0;
    // The clock starts here, leaving the port search and the opening steps out of the rate.
    QObject::connect(serial, &SerialUpdater::passMessage, &app, [&](const QString &m) {
        if (m == QLatin1String("send file start ok"))
            timer.start();
    });
    QObject::connect(serial, &SerialUpdater::passProgress, &app, [&](int p) {
        // Progress 50 is taken as the end of the file data, since the rate divides all packets by
        // this time. The zero test keeps the first reading.
        if (p == 50 && timer.isValid() && seconds == 0)
            seconds = timer.nsecsElapsed() / 1e9;
    });
    int result = 1;
    QObject::connect(&manager, &KespaZirFWUpdateManager::statusChanged, &app, [&](KespaZirFWUpdater::FirmwareUpdateStatus s) {
        if (s == KespaZirFWUpdater::Completed)
            result = 0;
        // Negative states are failures. Quitting through a zero timer also works if the state
        // changes before exec() runs, when a direct quit() would be lost.
        if (s == KespaZirFWUpdater::Completed || s < 0)
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });
    manager.setCameraInfo({FirmwareUpdateTool::kMakerVendorId, productId, false});
    manager.startUpdateFirmware(file);
    app.exec();
    // These handlers write to locals that are destroyed before the manager.
    SerialUpdater::disconnect(serial, nullptr, &app, nullptr);
    SerialPortCatalogue::setOverride(nullptr);

    // Intact means the byte count matches the file and the device noted no violations.
    const bool intact = device.received().size() == size && device.violations().isEmpty();
    const double rate = seconds > 0 ? double(packets) / seconds : 0;
    const double bare = barePacketsPerSecond(packetSize, packets);
    std::printf("package: %d MiB in %lld packets of %d bytes, %s\n", mib, static_cast<long long>(packets), packetSize,
                result == 0 && intact ? "received intact" : "TRANSFER FAILED");
    std::printf("library transfer: %.0f packets/s (%.2f s, %.1f MiB/s)\n", rate, seconds, mib / seconds);
    std::printf("bare pty writes:  %.0f packets/s\n", bare);
    std::printf("ratio library/bare: %.2f; target >= 10000 packets/s: %s\n", bare > 0 ? rate / bare : 0.0,
                rate >= 10000 ? "met" : "NOT met");
    // The exit code reflects the transfer alone; a missed rate target still returns 0.
    return result == 0 && intact ? 0 : 1;
}
