// The serial update end to end: the library's manager sends a file to a
// simulated camera's serial port (a pseudo-terminal whose device end checks
// every packet); what the camera received, the progress and the statuses.
#include "TestMain.h"

#include "FirmwareUpdateTool.h"
#include "FwSerialRows.h"
#include "KespaZirFWUpdateManager.h"
#include "PseudoTerminal.h"
#include "SerialUpdater.h"
#include "serial/SerialPortCatalogue.h"
#include "serial/sim/SimSerialDevice.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

using Status = KespaZirFWUpdater::FirmwareUpdateStatus;
Q_DECLARE_METATYPE(SimSerialDevice::Md5Reply)

namespace {

constexpr int kVendor = FirmwareUpdateTool::kMakerVendorId;

// Ports listed from the n-th listing on (n from 1).
class TestCatalogue : public SerialPortCatalogue
{
public:
    QList<SerialPortEntry> ports;
    // 1 lists the ports at once; 3 makes the first two listings come back empty.
    int listedFrom = 1;
    std::atomic<int> listings{0};

    // The call counts itself before it compares: with listedFrom at 3 the third call is the first
    // to return the ports.
    QList<SerialPortEntry> availablePorts() override { return ++listings >= listedFrom ? ports : QList<SerialPortEntry>(); }

    static SerialPortEntry entry(const QString &path, quint16 vid, quint16 pid)
    {
        SerialPortEntry e;
        e.portName = path.mid(path.lastIndexOf('/') + 1);
        e.systemLocation = path;
        // Both ids are marked as present whatever their values, so an entry with ids 0 and 0 still
        // claims to have them.
        e.hasVendorIdentifier = e.hasProductIdentifier = true;
        e.vendorIdentifier = vid;
        e.productIdentifier = pid;
        return e;
    }
};

// Short waits for a quick run. The fields not set here, such as md5WaitMs, progressWaitMs and
// writeMs, keep their defaults, and the tests that need a timeout shorten them one by one.
FirmwareIntervals fastIntervals()
{
    FirmwareIntervals iv;
    iv.portCheckMs = 20;
    iv.autoResetMs = 100;
    iv.openRetryMs = 10;
    iv.pauseMs = 5;
    iv.md5ToTriggerMs = 5;
    iv.triggerToPollMs = 5;
    iv.pollMs = 5;
    iv.rebootMs = 100;
    return iv;
}

// Filled by captureDebug, which as a plain function has no object to keep them in. A test clears
// the list before it installs the handler.
QStringList debugLines;

// While installed it replaces the normal output, so messages of other kinds are dropped, not
// printed.
void captureDebug(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg && qstrcmp(context.category, "fwupdater") == 0)
        debugLines.append(message);
}

} // namespace

// A test makes a file, and start joins a simulated camera, a manager and the spies into a Run. The
// event loop then carries the update along while the test waits for statuses, and expectResetAfter
// checks the common end. All tests share one catalogue, so each sets the ports it needs.
class TestFwSerial : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Owned by this class and installed as the override for the whole run.
    TestCatalogue *m_catalogue = nullptr;

    QString makeFile(qint64 size)
    {
        static int serial = 0;
        const QString path = m_dir.path() + QStringLiteral("/fw%1.dat").arg(++serial);
        QByteArray data(int(size), '\0');
        // The size is the seed, so a file of a given size has the same bytes on every run and a
        // failure can be repeated.
        QRandomGenerator gen{quint32(size)};
        for (char &c : data)
            c = char(gen.bounded(256));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != size)
            return QString();
        return path;
    }

    static QByteArray contentOf(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The members are destroyed from the last to the first: the spies go before the manager they
    // watch, and the manager before the device whose port it may hold open.
    struct Run
    {
        std::unique_ptr<SimSerialDevice> device;
        std::unique_ptr<KespaZirFWUpdateManager> manager;
        std::unique_ptr<QSignalSpy> statuses;
        std::unique_ptr<QSignalSpy> progress;
        std::unique_ptr<QSignalSpy> messages;
        // Progress values ("p50") and statuses ("s2") in the order they came.
        QStringList timeline;
        QList<int> statusList() const
        {
            QList<int> l;
            for (const QList<QVariant> &args : *statuses)
                l.append(args.at(0).toInt());
            return l;
        }
        QList<int> progressList() const
        {
            QList<int> l;
            for (const QList<QVariant> &args : *progress)
                l.append(args.at(0).toInt());
            return l;
        }
        // Counts the messages that contain the text, not how often it occurs within one.
        int messageCount(const QString &text) const
        {
            int n = 0;
            for (const QList<QVariant> &args : *messages)
                n += args.at(0).toString().contains(text) ? 1 : 0;
            return n;
        }
    };

    // A camera with the script on a fresh port, the manager set to it and started.
    std::unique_ptr<Run> start(const SimSerialDevice::Script &script, quint16 productId, const QString &file,
                               const FirmwareIntervals &iv = fastIntervals())
    {
        auto run = std::make_unique<Run>();
        run->device = std::make_unique<SimSerialDevice>(script);
        QString error;
        if (!run->device->open(&error)) {
            qWarning("pty: %s", qPrintable(error));
            return nullptr;
        }
        // The first entry has the right product id but another maker's vendor id. A search that
        // looked at the product alone would take it and never reach the camera.
        m_catalogue->ports = {TestCatalogue::entry(QStringLiteral("/dev/null"), 0x046d, productId),
                              TestCatalogue::entry(run->device->portPath(), kVendor, productId)};
        run->manager = std::make_unique<KespaZirFWUpdateManager>(iv);
        // The spies are connected before the update starts so that the first status is recorded
        // too.
        run->statuses = std::make_unique<QSignalSpy>(run->manager.get(), &KespaZirFWUpdateManager::statusChanged);
        SerialUpdater *serial = run->manager->serialUpdater().data();
        run->progress = std::make_unique<QSignalSpy>(serial, &SerialUpdater::passProgress);
        run->messages = std::make_unique<QSignalSpy>(serial, &SerialUpdater::passMessage);
        // The Run lives on the heap, so this address stays right when the unique_ptr is handed to
        // the caller. Both handlers write to one list, which is how the order between progress and
        // status can be checked.
        Run *r = run.get();
        QObject::connect(serial, &SerialUpdater::passProgress, run->manager.get(),
                         [r](int p) { r->timeline.append(QStringLiteral("p%1").arg(p)); });
        QObject::connect(run->manager.get(), &KespaZirFWUpdateManager::statusChanged, run->manager.get(),
                         [r](Status s) { r->timeline.append(QStringLiteral("s%1").arg(int(s))); });
        // The camera must be set first, since it gives the ids the port search looks for. A
        // refusal of either call yields null, which the tests check.
        if (!run->manager->setCameraInfo({kVendor, productId, false}) || !run->manager->startUpdateFirmware(file))
            return nullptr;
        return run;
    }

    // The end every update comes to: Idle, the camera forgotten, the port closed.
    void expectResetAfter(Run &run)
    {
        QTRY_COMPARE_WITH_TIMEOUT(run.manager->getStatus(), KespaZirFWUpdater::Idle, 60000);
        QCOMPARE(run.statusList().last(), int(KespaZirFWUpdater::Idle));
        QCOMPARE(run.manager->getProgress(), 0);
        QCOMPARE(run.manager->getCameraInfo(0).productId, 0);
        QCOMPARE(run.manager->getCameraInfo(0).vendorId, 0);
        SerialUpdater *serial = run.manager->serialUpdater().data();
        QVERIFY(!serial->isPortOpen());
        QCOMPARE(serial->commandState(), SerialUpdater::kNoCommand);
        QCOMPARE(serial->vendorId(), quint16(0));
        // The port is still in the catalogue; nothing is found because the ids were set back to 0.
        QVERIFY(!serial->findSerialPort());
        QVERIFY(run.device->violations().isEmpty());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
        m_catalogue = new TestCatalogue;
        SerialPortCatalogue::setOverride(m_catalogue);
        qRegisterMetaType<KespaZirFWUpdater::FirmwareUpdateStatus>();
        // Both sizes need a camera in the table. Otherwise the id would be 0 and the tests below
        // would run without a real camera.
        QVERIFY(idWithPacketSize(128) && idWithPacketSize(256));
    }

    // Runs after each test, so a late port set up in one does not delay the next.
    void cleanup() { m_catalogue->listedFrom = 1; }

    void cleanupTestCase()
    {
        // The override is taken back before the object is deleted, so that it never points at
        // freed memory.
        SerialPortCatalogue::setOverride(nullptr);
        delete m_catalogue;
    }

    void transfer_data()
    {
        QTest::addColumn<int>("packetSize");
        QTest::addColumn<int>("fullPackets");
        QTest::addColumn<int>("rest");
        // A packet carries n - 5 bytes of the file, so a rest of n - 6 is one byte short of full.
        // The two long rows reach packet index 20000, once with a full packet and once with a
        // single byte, for the progress reported every 10000 packets.
        for (int n : {128, 256}) {
            QTest::addRow("%d: 3 full", n) << n << 3 << 0;
            QTest::addRow("%d: 3 full + 7", n) << n << 3 << 7;
            QTest::addRow("%d: 1 byte", n) << n << 0 << 1;
            QTest::addRow("%d: last short by 1", n) << n << 4 << n - 6;
            QTest::addRow("%d: 20001 full", n) << n << 20001 << 0;
            QTest::addRow("%d: 20000 full + 1", n) << n << 20000 << 1;
        }
    }

    void transfer()
    {
        QFETCH(int, packetSize);
        QFETCH(int, fullPackets);
        QFETCH(int, rest);
        // Five bytes of each packet are not file data: 123 of 128 remain, or 251 of 256.
        const int payload = packetSize - 5;
        const qint64 size = qint64(fullPackets) * payload + rest;
        const QString file = makeFile(size);
        SimSerialDevice::Script script;
        script.packetSize = packetSize;
        // The camera's figures in order. The requests counted below are one fewer than the figures
        // here: three for these four.
        script.progress = {0, 30, 60, 100};
        auto run = start(script, idWithPacketSize(packetSize), file);
        QVERIFY(run);

        QTRY_VERIFY_WITH_TIMEOUT(run->statusList().size() == 4, 180000);
        expectResetAfter(*run);
        // 99 while the camera reboots, 100 once it has.
        QVERIFY(run->timeline.join(' ').endsWith(QStringLiteral("p99 s2 p100 s3 s0")));
        QCOMPARE(run->statusList(), (QList<int>{KespaZirFWUpdater::Updating, KespaZirFWUpdater::RebootWaiting,
                                                KespaZirFWUpdater::Completed, KespaZirFWUpdater::Idle}));

        // The packets on the wire: start, the data, end, trigger, three requests.
        const int dataPackets = fullPackets + (rest ? 1 : 0);
        const QList<SimSerialDevice::Frame> frames = run->device->frames();
        // For 3 full packets and 7 bytes there are 4 data packets, and 1 + 4 + 1 + 1 + 3 makes 10
        // frames.
        QCOMPARE(frames.size(), 1 + dataPackets + 1 + 1 + 3);
        QCOMPARE(int(frames.first().command), int(SimSerialDevice::FileStart));
        for (int i = 0; i < dataPackets; ++i) {
            const SimSerialDevice::Frame &f = frames.at(1 + i);
            QCOMPARE(int(f.command), int(SimSerialDevice::FileData));
            // Index fullPackets exists only when there is a rest, and it is then the last data
            // packet. With a single byte it is index 0.
            QCOMPARE(int(f.length), i == fullPackets ? rest : payload);
        }
        QCOMPARE(int(frames.at(1 + dataPackets).command), int(SimSerialDevice::FileEnd));
        QCOMPARE(int(frames.at(2 + dataPackets).command), int(SimSerialDevice::FwUpdate));
        for (int i = 3 + dataPackets; i < frames.size(); ++i)
            QCOMPARE(int(frames.at(i).command), int(SimSerialDevice::Progress));
        QVERIFY2(run->device->violations().isEmpty(), qPrintable(run->device->violations().join('\n')));
        QVERIFY(run->device->received() == contentOf(file));

        // Half the transferred share at packets 0, 10000, 20000; 50 once
        // written; 50 + half the camera's figure; 99 and 100 at the end.
        QList<int> expected;
        // The result is cut, not rounded. For 20001 packets of 123 bytes the size is 2460123;
        // index 10000 gives 24.99 and so 24, index 20000 gives 49.99 and so 49. Files below 10001
        // packets add just the 0.
        for (int index = 0; index < dataPackets; index += 10000)
            expected.append(int(float(qMin<qint64>(qint64(index) * payload, size)) * 100.0f / float(size) * 0.5f));
        // The camera's 30 and 60 become 50 + 15 and 50 + 30. Its 100 shows as 99 until the reboot
        // wait is over.
        expected << 50 << 65 << 80 << 99 << 100;
        QCOMPARE(run->progressList(), expected);
    }

    void faults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        // Tells whether RebootWaiting comes between Updating and the final status.
        QTest::addColumn<bool>("rebootWait");
        QTest::addColumn<int>("progressRequests"); // -1: not checked

        QTest::newRow("wrong MD5") << "wrongMd5" << int(KespaZirFWUpdater::VerifyFailed) << false << 0;
        QTest::newRow("missing MD5") << "missingMd5" << int(KespaZirFWUpdater::VerifyFailed) << false << 0;
        // The camera's MD5 is compared without regard to case.
        QTest::newRow("upper-case MD5") << "upperMd5" << int(KespaZirFWUpdater::Completed) << true << 2;
        QTest::newRow("unplug during data") << "unplugData" << int(KespaZirFWUpdater::WriteFailed) << false << 0;
        QTest::newRow("unplug while flashing") << "unplugFlash" << int(KespaZirFWUpdater::Failed) << false << 2;
        // Once the camera has reported 60, silence counts as success, without a reboot wait. In
        // the next row it has reported no more than 50 and the same silence is a failure.
        QTest::newRow("silence past 51") << "silent60" << int(KespaZirFWUpdater::Completed) << false << 2;
        QTest::newRow("silence at 50") << "silent50" << int(KespaZirFWUpdater::Failed) << false << 2;
        QTest::newRow("a byte of 200") << "byte200" << int(KespaZirFWUpdater::Completed) << true << 3;
        // The figure stays at 10 for good. The update does not poll for ever: after 101 requests
        // it is taken as done.
        QTest::newRow("101st reply below 100") << "neverDone" << int(KespaZirFWUpdater::Completed) << true << 101;
        QTest::newRow("UE box without destination") << "ueBox" << int(KespaZirFWUpdater::Failed) << false << 0;
    }

    void faults()
    {
        QFETCH(QString, fault);
        QFETCH(int, status);
        QFETCH(bool, rebootWait);
        QFETCH(int, progressRequests);
        SimSerialDevice::Script script;
        // The usual course, with two requests; rows that need other figures replace it.
        script.progress = {0, 40, 100};
        FirmwareIntervals iv = fastIntervals();
        if (fault == "wrongMd5") {
            script.md5 = SimSerialDevice::Md5Reply::Wrong;
        } else if (fault == "missingMd5") {
            script.md5 = SimSerialDevice::Md5Reply::Missing;
            // The reply never comes, so the wait is cut short to let the timeout strike soon.
            iv.md5WaitMs = 300;
        } else if (fault == "upperMd5") {
            script.md5 = SimSerialDevice::Md5Reply::UpperCase;
        } else if (fault == "unplugData") {
            script.unplugAtDataPacket = 5;
        } else if (fault == "unplugFlash") {
            script.unplugAtProgressRequest = 2;
        } else if (fault == "silent60") {
            script.progress = {0, 60, 100};
            script.silentAfterProgress = 60;
            iv.progressWaitMs = 300;
        } else if (fault == "silent50") {
            script.progress = {0, 50, 100};
            script.silentAfterProgress = 50;
            iv.progressWaitMs = 300;
        } else if (fault == "byte200") {
            script.progress = {0, 40, 200, 100};
        } else if (fault == "neverDone") {
            script.progress = {0, 10};
            iv.pollMs = 1;
        }
        // The host writes ahead of what the camera has read (the line
        // buffers), so a cable pulled during the data needs a long file.
        const QString file = makeFile((fault == "unplugData" ? 20000 : 20) * 251 + 3);
        // The id belongs to 256-byte packets, to match the 251 bytes used for the file size: 20 *
        // 251 + 3 = 5023 bytes make 20 full packets and one of 3.
        auto run = start(script, idWithPacketSize(256), file, iv);
        QVERIFY(run);
        if (fault == "ueBox")
            run->manager->serialUpdater()->setDeviceConnectType(SerialUpdater::ViaUEbox);

        QTRY_VERIFY_WITH_TIMEOUT(run->statusList().size() >= 2, 120000);
        QCOMPARE(run->statusList().at(0), int(KespaZirFWUpdater::Updating));
        // The position of the final status: 2 when RebootWaiting stands before it, otherwise 1.
        // Idle follows, so the list must have end + 2 entries: 3 for a wrong MD5, 4 for one in
        // upper case.
        const int end = rebootWait ? 2 : 1;
        QTRY_VERIFY_WITH_TIMEOUT(run->statusList().size() > end, 120000);
        if (rebootWait)
            QCOMPARE(run->statusList().at(1), int(KespaZirFWUpdater::RebootWaiting));
        QCOMPARE(run->statusList().at(end), status);
        expectResetAfter(*run);
        QCOMPARE(run->statusList().size(), end + 2);

        int requests = 0;
        for (const SimSerialDevice::Frame &f : run->device->frames())
            requests += f.command == SimSerialDevice::Progress ? 1 : 0;
        if (progressRequests >= 0)
            QCOMPARE(requests, progressRequests);
        // A reported progress never exceeds 100.
        for (int p : run->progressList())
            QVERIFY2(p >= 0 && p <= 100, qPrintable(QString::number(p)));
        // 50 plus half of 60. This way of ending adds neither 99 nor 100.
        if (fault == "silent60")
            QCOMPARE(run->progressList().last(), 80);
        if (fault == "byte200") {
            // 0 at the first packet, 50 once written, 70 from the camera's 40, then the end. The
            // 200 leaves no value, only the message checked next.
            QCOMPARE(run->progressList(), (QList<int>{0, 50, 70, 99, 100}));
            QCOMPARE(run->messageCount(QStringLiteral("update progress 200 above 100 ignored")), 1);
        }
        // A pulled cable ends the transfer once, without a flood of errors.
        if (fault.startsWith("unplug")) {
            QCOMPARE(run->messageCount(QStringLiteral("Device not found while upgrading")), 1);
            QVERIFY(run->messageCount(QStringLiteral("Serial Port Error Occurred")) <= 2);
        }
        if (fault == "ueBox") {
            // The file was sent to its end, but no trigger packet followed.
            const QList<SimSerialDevice::Frame> frames = run->device->frames();
            QCOMPARE(int(frames.last().command), int(SimSerialDevice::FileEnd));
        }
    }

    void errorCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("status");
        for (int code = 1; code <= 9; ++code) {
            // Code 2 stands for a failed write and 5 for a failed verification; the others share
            // the general status.
            const int status = code == 2   ? KespaZirFWUpdater::WriteFailed
                               : code == 5 ? KespaZirFWUpdater::VerifyFailed
                                           : KespaZirFWUpdater::Failed;
            QTest::addRow("code %d", code) << code << status;
        }
    }

    void errorCodes()
    {
        QFETCH(int, code);
        QFETCH(int, status);
        // With no port to find, the manager stays in its search and the result sent by hand below
        // is the only one it gets.
        m_catalogue->ports.clear();
        KespaZirFWUpdateManager manager(fastIntervals());
        QVERIFY(manager.setCameraInfo({kVendor, idWithPacketSize(256), false}));
        QVERIFY(manager.startUpdateFirmware(makeFile(10)));
        // The signal is handled before emit returns, so the status can be read on the next line
        // without running the event loop.
        emit manager.serialUpdater()->finishUpgrade(false, code);
        QCOMPARE(int(manager.getStatus()), status);
        QCOMPARE(manager.getErrorMessage(), QStringLiteral("Serial port Updater failed with error code: %1").arg(code));
        // The ids are cleared as soon as the update fails, not just when the status returns to
        // Idle.
        QCOMPARE(manager.serialUpdater()->vendorId(), quint16(0));
    }

    // A device that has stopped taking the host's bytes but keeps sending
    // its own: they are no reply, and the stalled write still times out.
    void chatterDuringAStalledWriteStillTimesOut()
    {
        PseudoTerminal line;
        QVERIFY(line.open());
        m_catalogue->ports = {TestCatalogue::entry(line.path, kVendor, idWithPacketSize(256))};
        FirmwareIntervals iv = fastIntervals();
        // The device sends a byte every 50 ms, about six in this time. If incoming bytes restarted
        // the timer, it would never run out.
        iv.writeMs = 300;
        SerialUpdater updater(iv);
        QSignalSpy finished(&updater, &SerialUpdater::finishUpgrade);
        // Without a manager the test takes the steps itself, in this order: the ids, the search
        // that uses them, opening the port found, then the file.
        updater.setVIDPID(kVendor, idWithPacketSize(256));
        QVERIFY(updater.findSerialPort());
        QVERIFY(updater.openSerialPort());
        // Nothing reads the device end, so the line fills and a data packet stalls.
        QVERIFY(updater.writeFileAndUpgrade(makeFile(1 << 20)));
        // Declared after the line, so it is destroyed first and its handler never touches a line
        // that is gone.
        QTimer chatter;
        connect(&chatter, &QTimer::timeout, [&line] { line.send("?"); });
        chatter.start(50);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(finished.at(0).at(1).toInt(), 2); // the data write
        QVERIFY(!updater.isPortOpen());
    }

    // A device that floods the line while nothing is awaited: the host
    // keeps a few kilobytes of it and the line pushes back.
    void floodingDeviceIsNotBufferedWithoutEnd()
    {
        PseudoTerminal line;
        QVERIFY(line.open());
        m_catalogue->ports = {TestCatalogue::entry(line.path, kVendor, idWithPacketSize(256))};
        SerialUpdater updater(fastIntervals());
        updater.setVIDPID(kVendor, idWithPacketSize(256));
        QVERIFY(updater.findSerialPort());
        QVERIFY(updater.openSerialPort());
        const QByteArray block(64 * 1024, '\x55');
        // Ends the loop should everything be taken; the three seconds end it when the line has
        // filled up.
        const qint64 limit = 64 * 1024 * 1024;
        qint64 pushed = 0;
        QElapsedTimer elapsed;
        elapsed.start();
        while (pushed < limit && elapsed.elapsed() < 3000) {
            // A write may take part of the block or nothing at all, so what it reports is added
            // up, not the block size.
            const ssize_t n = ::write(line.master, block.constData(), size_t(block.size()));
            if (n > 0)
                pushed += n;
            // Lets the updater read what has arrived. Without it the line would fill up whatever
            // the updater did, and the test would prove nothing.
            QCoreApplication::processEvents();
        }
        QVERIFY2(pushed < 1024 * 1024, qPrintable(QStringLiteral("%1 bytes taken").arg(pushed)));
        QVERIFY(updater.isPortOpen());
    }

    void noPortGivesElevenAttemptsThenFailed()
    {
        const QString file = makeFile(1000);
        // The failure stays long enough to read its message.
        FirmwareIntervals iv = fastIntervals();
        // With the usual 100 ms the manager could be back at Idle, its message gone, before the
        // checks below have read it.
        iv.autoResetMs = 3000;
        KespaZirFWUpdateManager manager(iv);
        QSignalSpy statuses(&manager, &KespaZirFWUpdateManager::statusChanged);
        // Only a port of another maker with the same product id.
        m_catalogue->ports = {TestCatalogue::entry(QStringLiteral("/dev/ttyACM9"), 0x046d, idWithPacketSize(256))};
        QVERIFY(manager.setCameraInfo({kVendor, idWithPacketSize(256), false}));
        debugLines.clear();
        QtMessageHandler previous = qInstallMessageHandler(captureDebug);
        // The catalogue has counted for the tests before as well, so the difference is what
        // matters.
        const int before = m_catalogue->listings;
        QVERIFY(manager.startUpdateFirmware(file));
        QTRY_COMPARE_WITH_TIMEOUT(statuses.size(), 2, 60000);
        QCOMPARE(statuses.at(1).at(0).toInt(), int(KespaZirFWUpdater::Failed));
        qInstallMessageHandler(previous);
        QStringList attempts;
        for (const QString &line : debugLines) {
            if (line.startsWith(QLatin1String("Serial port not found")))
                attempts.append(line);
        }
        QStringList expected;
        // Eleven attempts announce another try; the twelfth finds nothing either and gives up with
        // its own text. That makes 12 listings in all.
        for (int n = 1; n <= 11; ++n)
            expected.append(QStringLiteral("Serial port not found. Attempt %1 of 12").arg(n));
        expected.append(QStringLiteral("Serial port not found after 12 attempts. Giving up."));
        QCOMPARE(attempts, expected);
        QCOMPARE(m_catalogue->listings - before, 12);
        QCOMPARE(manager.getErrorMessage(), QStringLiteral("Failed to find serial port after 12 attempts"));
        QTRY_COMPARE_WITH_TIMEOUT(manager.getStatus(), KespaZirFWUpdater::Idle, 60000);
        // Still 12 after the return to Idle: the search has really stopped.
        QCOMPARE(m_catalogue->listings - before, 12);
    }

    void portAppearingAtTickThreeStartsThere()
    {
        SimSerialDevice::Script script;
        const QString file = makeFile(2 * 251);
        auto run = start(script, idWithPacketSize(256), file);
        QVERIFY(run);
        // Set after start but before the event loop runs again, so the count begins with the first
        // look for the port.
        m_catalogue->listings = 0;
        m_catalogue->listedFrom = 3;
        // Another camera is refused while this one is being looked for.
        QVERIFY(!run->manager->setCameraInfo({kVendor, idWithPacketSize(128), false}));
        QVERIFY(!run->manager->startUpdateFirmware(file));
        // The refused camera has not replaced the id of the one being updated.
        QCOMPARE(run->manager->serialUpdater()->productId(), idWithPacketSize(256));
        QTRY_VERIFY_WITH_TIMEOUT(run->device->frameCount() >= 1, 60000);
        // Two empty listings count as attempts and the third finds the port; there is no listing
        // after that.
        QCOMPARE(m_catalogue->listings.load(), 3);
        QCOMPARE(run->manager->attemptCount(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(run->statusList().contains(KespaZirFWUpdater::Completed), 60000);
        expectResetAfter(*run);
    }

    void startWithoutCameraFindsNothing()
    {
        KespaZirFWUpdateManager manager(fastIntervals());
        QSignalSpy statuses(&manager, &KespaZirFWUpdateManager::statusChanged);
        // Ids of 0 are also what a manager without a camera holds. The port must not be taken as a
        // match: the start is accepted and then fails.
        m_catalogue->ports = {TestCatalogue::entry(QStringLiteral("/dev/ttyACM9"), 0, 0)};
        QVERIFY(manager.startUpdateFirmware(makeFile(10)));
        QTRY_COMPARE_WITH_TIMEOUT(statuses.size(), 2, 60000);
        QCOMPARE(statuses.at(1).at(0).toInt(), int(KespaZirFWUpdater::Failed));
        QTRY_COMPARE_WITH_TIMEOUT(manager.getStatus(), KespaZirFWUpdater::Idle, 60000);
    }

    void portThatWillNotOpen()
    {
        FirmwareIntervals iv = fastIntervals();
        iv.autoResetMs = 3000;
        KespaZirFWUpdateManager manager(iv);
        QSignalSpy statuses(&manager, &KespaZirFWUpdateManager::statusChanged);
        QSignalSpy messages(manager.serialUpdater().data(), &SerialUpdater::passMessage);
        // The ids match, so the port is found, but no file exists at its path and each opening
        // fails.
        m_catalogue->ports = {TestCatalogue::entry(m_dir.path() + QStringLiteral("/no-such-tty"), kVendor,
                                                   idWithPacketSize(256))};
        QVERIFY(manager.setCameraInfo({kVendor, idWithPacketSize(256), false}));
        QVERIFY(manager.startUpdateFirmware(makeFile(10)));
        QTRY_COMPARE_WITH_TIMEOUT(statuses.size(), 2, 60000);
        QCOMPARE(statuses.at(1).at(0).toInt(), int(KespaZirFWUpdater::Failed));
        QCOMPARE(manager.getErrorMessage(), QStringLiteral("Failed to open serial port"));
        int retries = 0;
        for (const QList<QVariant> &m : messages)
            retries += m.at(0).toString().endsWith(QLatin1String("retrying...")) ? 1 : 0;
        // Four messages announce a retry before the failure is final.
        QCOMPARE(retries, 4);
        QTRY_COMPARE_WITH_TIMEOUT(manager.getStatus(), KespaZirFWUpdater::Idle, 60000);
    }
};

ORBICON_TEST_MAIN(TestFwSerial)
#include "tst_fwserial.moc"
