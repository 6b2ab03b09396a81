#include "FuzzRegistry.h"
#include "PseudoTerminal.h"

#include "FirmwareIntervals.h"
#include "FirmwareUpdateTool.h"
#include "SerialUpdater.h"
#include "serial/SerialPortCatalogue.h"

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

// The serial updater's state machine on what a camera's serial port sends
// back. The updater opens a real port: a fresh pseudo-terminal per input,
// whose device end the input scripts. An input is a set-up byte (connection,
// update type, packet size, file size), then steps: one byte choosing the
// step (low 3 bits) and its argument (the rest), some with reply bytes.
// Rules: progress stays within 0..100, an upgrade ends at most once and
// with the port closed, success only after the device was told the file's
// MD5 and got the whole file, and every packet it got is well formed and
// carries the file's next bytes.

namespace {

constexpr int kHour = 3600000;
constexpr int kSteps = 48;
const int kFileSizes[] = {1, 123, 251, 600};

void broken(const QString &what)
{
    FuzzHarness::onViolation()(what);
}

class OnePort : public SerialPortCatalogue
{
public:
    SerialPortEntry entry;
    QList<SerialPortEntry> availablePorts() override { return {entry}; }
};

// What the device end was sent, checked packet by packet.
struct Receiver
{
    int packetSize = 256;
    QByteArray file;
    QByteArray pending;
    QByteArray received;

    void add(const QByteArray &bytes)
    {
        pending += bytes;
        while (pending.size() >= packetSize) {
            const QByteArray packet = pending.left(packetSize);
            pending.remove(0, packetSize);
            const int command = quint8(packet.at(0));
            const int length = quint8(packet.at(1));
            if (packet.at(2) || packet.at(3) || packet.at(4))
                broken(QStringLiteral("packet header bytes 2 to 4 not zero"));
            if (length > packetSize - SerialUpdater::kHeaderSize)
                broken(QStringLiteral("packet length %1 beyond the packet").arg(length));
            if (command != SerialUpdater::CDC_ISP_CMD_FILE_DATA)
                continue;
            const QByteArray payload = packet.mid(SerialUpdater::kHeaderSize, length);
            if (file.mid(received.size(), payload.size()) != payload)
                broken(QStringLiteral("data packet at %1 is not the file's next bytes").arg(received.size()));
            received += payload;
        }
    }
};

struct Files
{
    QTemporaryDir dir{FuzzHarness::scratchTemplate()};
    QString paths[4];
    QByteArray contents[4];
    QByteArray md5[4];

    Files()
    {
        for (int i = 0; i < 4; ++i) {
            contents[i].resize(kFileSizes[i]);
            for (int b = 0; b < kFileSizes[i]; ++b)
                contents[i][b] = char((b * 37 + i) & 0xFF);
            paths[i] = dir.filePath(QStringLiteral("fw%1.bin").arg(i));
            QFile f(paths[i]);
            if (f.open(QIODevice::WriteOnly))
                f.write(contents[i]);
            md5[i] = QCryptographicHash::hash(contents[i], QCryptographicHash::Md5).toHex();
        }
    }
};

const QSerialPort::SerialPortError kErrors[] = {
    QSerialPort::NoError,     QSerialPort::PermissionError, QSerialPort::OpenError,    QSerialPort::WriteError,
    QSerialPort::ReadError,   QSerialPort::ResourceError,   QSerialPort::TimeoutError, QSerialPort::UnknownError,
};

} // namespace

ORBICON_FUZZ_TARGET(fuzz_serialreplies)
{
    FuzzHarness::ensureApplication();
    if (size < 1)
        return 0;
    static Files files;
    static OnePort catalogue;
    SerialPortCatalogue::setOverride(&catalogue);

    PseudoTerminal line;
    if (!line.open())
        return 0;
    const int setup = data[0];
    const int fileIndex = (setup >> 4) & 3;
    catalogue.entry.portName = line.path.mid(line.path.lastIndexOf(QLatin1Char('/')) + 1);
    catalogue.entry.systemLocation = line.path;
    catalogue.entry.hasVendorIdentifier = catalogue.entry.hasProductIdentifier = true;
    catalogue.entry.vendorIdentifier = FirmwareUpdateTool::kMakerVendorId;
    catalogue.entry.productIdentifier = 0x0700;

    // Waits end only when the input says so; the steps between run at once.
    FirmwareIntervals intervals;
    intervals.openRetryMs = 0;
    intervals.writeMs = intervals.md5WaitMs = intervals.triggerWaitMs = intervals.progressWaitMs = kHour;
    intervals.rebootMs = kHour;
    intervals.pauseMs = intervals.md5ToTriggerMs = intervals.triggerToPollMs = intervals.pollMs = 0;

    Receiver receiver;
    receiver.file = files.contents[fileIndex];
    const QByteArray &md5 = files.md5[fileIndex];
    int finishes = 0;
    bool succeeded = false;
    bool md5Told = false;
    QByteArray told;
    {
        SerialUpdater updater(intervals);
        QObject::connect(&updater, &SerialUpdater::passProgress, [](int p) {
            if (p < 0 || p > 100)
                broken(QStringLiteral("progress %1").arg(p));
        });
        QObject::connect(&updater, &SerialUpdater::finishUpgrade, [&](bool success, int) {
            ++finishes;
            succeeded = succeeded || success;
        });
        updater.setVIDPID(FirmwareUpdateTool::kMakerVendorId, 0x0700);
        updater.setDeviceConnectType(setup & 1);
        updater.setUpdateType((setup >> 1) & 3);
        updater.setFirmwareChunkSize((setup >> 3) & 1);
        receiver.packetSize = SerialUpdater::getChunkSize((setup >> 3) & 1);
        if (!updater.findSerialPort() || !updater.openSerialPort()) {
            SerialPortCatalogue::setOverride(nullptr);
            return 0;
        }
        updater.writeFileAndUpgrade(files.paths[fileIndex]);

        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
        const auto pump = [&] {
            int idle = 0;
            for (int round = 0; round < 400 && idle < 2; ++round) {
                const bool handled = dispatcher->processEvents(QEventLoop::AllEvents);
                const QByteArray got = line.take();
                receiver.add(got);
                idle = handled || !got.isEmpty() ? 0 : idle + 1;
            }
        };
        const auto reply = [&](const QByteArray &bytes) {
            told += bytes;
            if (told.toLower().contains(md5))
                md5Told = true;
            line.send(bytes, 1000);
        };
        pump();
        size_t at = 1;
        for (int step = 0; step < kSteps && at < size; ++step) {
            const int choice = data[at++];
            const int arg = choice >> 3;
            switch (choice & 7) {
            case 0:
            case 7: {
                const size_t n = qMin(size - at, size_t((choice & 7) == 0 ? arg : arg * 16));
                reply(QByteArray(reinterpret_cast<const char *>(data + at), int(n)));
                at += n;
                break;
            }
            case 1: reply(md5); break;
            case 2: reply(md5.toUpper()); break;
            case 3: reply(QByteArray(1, char(arg * 4))); break;
            case 4: updater.handleTimeout(); break;
            case 5: updater.handleSerialError(kErrors[arg % 8]); break;
            default: updater.handleRebootTimeout(); break;
            }
            pump();
            if (finishes > 0 && updater.isPortOpen())
                broken(QStringLiteral("the port stays open after the upgrade ended"));
        }
        if (succeeded) {
            // The data went out before the end; what is still on its way comes now.
            while (receiver.received.size() < receiver.file.size()) {
                const QByteArray got = line.take(1000);
                if (got.isEmpty())
                    break;
                receiver.add(got);
            }
        }
    }
    SerialPortCatalogue::setOverride(nullptr);
    if (finishes > 1)
        broken(QStringLiteral("the upgrade ended %1 times").arg(finishes));
    if (succeeded && !md5Told)
        broken(QStringLiteral("success without the file's MD5 from the device"));
    if (succeeded && receiver.received != receiver.file)
        broken(QStringLiteral("success with %1 of %2 file bytes sent").arg(receiver.received.size()).arg(receiver.file.size()));
    return 0;
}
