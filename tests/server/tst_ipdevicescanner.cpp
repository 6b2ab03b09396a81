// The network-camera scan over loopback: test ports, probes broadcast to
// 127.255.255.255 (Linux hands them on lo to any-address sockets, so nothing
// leaves the machine), a fake camera answering from 127.0.0.20, the local
// address list and the settings file given by the test, and the scan's ticks
// driven by direct calls.
#include "TestMain.h"

#include "FakeIpCamera.h"
#include "IfIpDeviceScanner.h"
#include "LogCapture.h"
#include "MacAppServiceOC.h"
#include "ScriptedNetworkConfigurations.h"
#include "UdpTestPorts.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

const QHostAddress kLoopbackBroadcast(QStringLiteral("127.255.255.255"));
const QHostAddress kCameraAddress(QStringLiteral("127.0.0.20"));
const QString kCamera = QStringLiteral("127.0.0.20");

// The probe as the devices expect it, written out here.
const QByteArray kProbe = QByteArray("UENFZGl0AgAAAAAA") + "AAAAAAAAAAAAAAAAAAIAAAAAAAACAAAA"
                          + "AAAAAAACAAAAAAAAAAAAAAAAAAAAAAAA" + QByteArray(160, 'A');
// The last reply of a round: once it is taken, so is every one before it.
const QByteArray kSentinelModel = "OPT53 sentinel";

QList<QHostAddress> addressesOf(const QStringList &texts)
{
    QList<QHostAddress> out;
    for (const QString &t : texts)
        out << QHostAddress(t);
    return out;
}

QString textOf(const IpDeviceInfo &d)
{
    return d.DevType + QLatin1Char('|') + d.DevMode + QLatin1Char('|') + d.IpAddress;
}

QStringList textsOf(const QList<IpDeviceInfo> &devices)
{
    QStringList out;
    for (const IpDeviceInfo &d : devices)
        out << textOf(d);
    return out;
}

} // namespace

class TestIpDeviceScanner : public QObject
{
    Q_OBJECT

    std::unique_ptr<LogCapture> logs;
    std::unique_ptr<QTemporaryDir> bundle;
    std::unique_ptr<FakeIpCamera> camera;
    std::unique_ptr<IfIpDeviceScanner> scanner;
    IfIpDeviceScanner::Seams seams;
    QStringList addresses{QStringLiteral("10.20.30.40")};
    QStringList events; // what the scanner emitted, in order

    std::unique_ptr<IfIpDeviceScanner> make(bool listenOnly)
    {
        auto made = std::make_unique<IfIpDeviceScanner>(listenOnly, seams);
        connect(made.get(), &IfIpDeviceScanner::deviceClear, this, [this] { events << "clear"; });
        connect(made.get(), &IfIpDeviceScanner::deviceFound, this,
                [this](const IpDeviceInfo &d) { events << "found " + textOf(d); });
        return made;
    }

    QString settingsPath() const { return bundle->path() + "/plugin/VZir/rmreg.ini"; }

    // Starts the scan and takes its ticks over: the test calls onTimeout().
    void scan()
    {
        scanner->startScan();
        QTimer *timer = scanner->findChild<QTimer *>();
        QVERIFY(timer && timer->isActive());
        QCOMPARE(timer->interval(), 1000);
        timer->stop();
    }

    // The probes taken once everything sent before now has arrived: a
    // marker sent after them comes behind them on loopback.
    int settledProbes()
    {
        QUdpSocket marker;
        marker.writeDatagram("marker", QHostAddress(QHostAddress::LocalHost), seams.ports.probe);
        const auto arrived = [this] { return !camera->probes.isEmpty() && camera->probes.last().data() == "marker"; };
        if (!QTest::qWaitFor(arrived, 10000))
            return -1;
        camera->probes.removeLast();
        return camera->probes.size();
    }

    // Waits until the round's sentinel reply was taken; the devices found before it.
    QStringList foundBeforeSentinel()
    {
        const QString sentinel = QString::fromLatin1(kSentinelModel) + "|OPT|" + kCamera;
        const auto taken = [&] { return textsOf(scanner->foundDevices()).contains(sentinel); };
        if (!QTest::qWaitFor(taken, 10000))
            return {"no sentinel"};
        QStringList found = textsOf(scanner->foundDevices());
        found.removeAll(sentinel);
        return found;
    }

    void writeSettings(const QByteArray &text)
    {
        QDir().mkpath(bundle->path() + "/plugin/VZir");
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

private slots:
    void init()
    {
        logs = std::make_unique<LogCapture>();
        bundle = std::make_unique<QTemporaryDir>();
        addresses = QStringList{QStringLiteral("10.20.30.40")};
        seams = IfIpDeviceScanner::Seams();
        seams.ports.listen = UdpTestPorts::freePort();
        seams.ports.probe = UdpTestPorts::freePort();
        seams.ports.broadcast = kLoopbackBroadcast;
        seams.localAddresses = [this] { return addressesOf(addresses); };
        seams.settingsPath = settingsPath();
        seams.watchNetwork = false;
        camera = std::make_unique<FakeIpCamera>(seams.ports.probe, seams.ports.listen, kCameraAddress);
        QVERIFY(camera->isListening());
        events.clear();
    }

    void cleanup()
    {
        scanner.reset();
        camera.reset();
        bundle.reset();
        logs.reset();
    }

    void oneSocketAndOneProbePerEligibleAddress_data()
    {
        QTest::addColumn<QStringList>("local");
        QTest::addColumn<QStringList>("bound"); // the addresses that count a socket
        QTest::newRow("none") << QStringList() << QStringList();
        QTest::newRow("one") << QStringList{"10.20.30.40"} << QStringList{"10.20.30.40"};
        QTest::newRow("loopback, link-local and IPv6 left out")
            << QStringList{"127.0.0.1", "169.254.7.8", "10.20.30.40", "::1", "fe80::1", "127.0.0.2", "192.168.1.5"}
            << QStringList{"10.20.30.40", "127.0.0.2", "192.168.1.5"};
        QStringList ten;
        for (int i = 1; i <= 10; ++i)
            ten << QStringLiteral("10.0.0.%1").arg(i);
        QTest::newRow("eight at most") << ten << QStringList(ten.mid(0, 8));
    }

    void oneSocketAndOneProbePerEligibleAddress()
    {
        QFETCH(QStringList, local);
        QFETCH(QStringList, bound);
        addresses = local;
        scanner = make(false);
        QStringList binds;
        for (int slot = 0; slot < bound.size(); ++slot)
            binds << QStringLiteral("[agent]IfIpDeviceScanner::bind IP address[%1]:%2").arg(slot).arg(bound.at(slot));
        QCOMPARE(LogCapture::matching("[agent]IfIpDeviceScanner::bind"), binds);
        QCOMPARE(scanner->socketCount(), bound.size());
        for (int slot = 0; slot < bound.size(); ++slot) {
            QCOMPARE(scanner->socketAt(slot)->state(), QAbstractSocket::BoundState);
            QCOMPARE(scanner->socketAt(slot)->localPort(), seams.ports.listen);
        }
        scan();
        QCOMPARE(settledProbes(), bound.size());
        for (const QNetworkDatagram &probe : qAsConst(camera->probes)) {
            QCOMPARE(probe.data(), kProbe);
            QCOMPARE(probe.data().size(), 240);
            QCOMPARE(probe.destinationAddress().toIPv4Address(), kLoopbackBroadcast.toIPv4Address());
            QCOMPARE(probe.senderPort(), int(seams.ports.listen));
        }
    }

    void repliesReadWithinTheirBytes_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("name"); // the name logged; null: not logged
        QTest::addColumn<QStringList>("found");
        const auto r = [](const QByteArray &model) { return FakeIpCamera::reply(model); };
        const QByteArray head = "IPZir" + QByteArray(36, '\0');
        QTest::newRow("camera") << r("OPT51-X") << "OPT51-X" << QStringList{"OPT51-X|OPT|" + kCamera};
        QTest::newRow("speakerphone board name") << r("K27") << "K27" << QStringList{"HALO80|HALO|" + kCamera};
        QTest::newRow("speakerphone") << r("HALO80") << "HALO80" << QStringList{"HALO80|HALO|" + kCamera};
        QTest::newRow("model in small letters") << r("opt53") << "opt53" << QStringList{"opt53|OPT|" + kCamera};
        QTest::newRow("remote line, not listed") << r("RL46 Pro") << "RL46 Pro" << QStringList();
        QTest::newRow("listed camera of the remote line")
            << r("OPT47 Pro TX") << "OPT47 Pro TX" << QStringList{"OPT47 Pro TX|RL|" + kCamera};
        QTest::newRow("other model") << r("OPT20") << "OPT20" << QStringList();
        QTest::newRow("30 bytes") << QByteArray("IPZir" + QByteArray(25, 'O')) << "" << QStringList();
        QTest::newRow("tag in other case") << QByteArray("ipzir" + r("OPT51").mid(5)) << QString() << QStringList();
        QTest::newRow("name ends with the datagram") << QByteArray(head + "OPT51") << "OPT51"
                                                     << QStringList{"OPT51|OPT|" + kCamera};
        const QString full = "OPT51" + QString(27, 'Z');
        QTest::newRow("name fills its 32 bytes") << QByteArray(head + full.toLatin1() + "OPT53") << full
                                                 << QStringList{full + "|OPT|" + kCamera};
        QTest::newRow("name cut by a zero byte") << QByteArray(head + "OPT51" + QByteArray(1, '\0') + "RL") << "OPT51"
                                                 << QStringList{"OPT51|OPT|" + kCamera};
    }

    void repliesReadWithinTheirBytes()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, name);
        QFETCH(QStringList, found);
        camera->replies = {reply, FakeIpCamera::reply(kSentinelModel)};
        scanner = make(false);
        scan();
        QCOMPARE(foundBeforeSentinel(), found);
        // Each reply with the tag is logged with its sender, before any filter.
        QStringList logged = LogCapture::matching("scan message from ");
        QCOMPARE(logged.size(), name.isNull() ? 1 : 2);
        QVERIFY(logged.last().endsWith(" device name:" + QString::fromLatin1(kSentinelModel)));
        if (!name.isNull()) {
            QVERIFY2(logged.first().startsWith("scan message from 127.0.0.20:"), qPrintable(logged.first()));
            QVERIFY2(logged.first().endsWith(" device name:" + name), qPrintable(logged.first()));
        }
        QCOMPARE(LogCapture::contains("Trans K27 to HALO80"), name == "K27");
    }

    // Any host may answer a probe: a flood of answers gets a few lines a
    // second per sender, the rest one line that counts them; a model name's
    // newline stays inside its line in the log file.
    void floodOfRepliesIsBudgeted()
    {
        qint64 now = 0;
        QList<QByteArray> replies{FakeIpCamera::reply("OPT51\n00:00:00 forged")};
        for (int i = 0; i < 49; ++i)
            replies << FakeIpCamera::reply("OPT51-X");
        camera->replies = replies << FakeIpCamera::reply(kSentinelModel);
        scanner = make(false);
        scanner->datagramLog().setClock([&now] { return now; });
        scan();
        QVERIFY(foundBeforeSentinel() != QStringList{"no sentinel"});
        const QStringList logged = LogCapture::matching("scan message from ");
        QCOMPARE(logged.size(), LogRateLimit::kDefaultPerSecond);
        QVERIFY(logged.first().endsWith("device name:OPT51\n00:00:00 forged"));
        QVERIFY(!LogCapture::contains("suppressed"));

        now += 1000;
        camera->replies = {FakeIpCamera::reply("OPT51-X")};
        for (int tick = 0; tick < 5; ++tick)
            scanner->onTimeout();
        QTRY_COMPARE(LogCapture::count(LogRateLimit::summary(kCamera, 41)), 1);
        QTRY_COMPARE(LogCapture::matching("scan message from 127.0.0.20:").size(), 11);
    }

    // A probe at the start and every fifth tick, a report two ticks after
    // each: clear, then each device found since the probe.
    void reportsTwoTicksAfterEachProbe()
    {
        camera->replies = {FakeIpCamera::reply("OPT51-X")};
        scanner = make(false);
        scan();
        QTRY_COMPARE(scanner->foundDevices().size(), 1);
        QCOMPARE(camera->probes.size(), 1);
        scanner->onTimeout();
        QCOMPARE(events, QStringList());
        scanner->onTimeout();
        const QStringList report{"clear", "found OPT51-X|OPT|" + kCamera};
        QCOMPARE(events, report);
        scanner->onTimeout();
        scanner->onTimeout();
        QCOMPARE(events, report);
        QCOMPARE(scanner->tickCount(), 4);

        // Tick 5: cleared and probed; the camera answers again.
        scanner->onTimeout();
        QCOMPARE(scanner->foundDevices().size(), 0);
        QTRY_COMPARE(camera->probes.size(), 2);
        QTRY_COMPARE(scanner->foundDevices().size(), 1);
        scanner->onTimeout();
        QCOMPARE(events, report);
        scanner->onTimeout();
        QCOMPARE(events, report + report);

        // A second start while scanning counts anew and probes at once. No
        // duplicate test: two replies before the next clearing, two entries.
        camera->replies = {FakeIpCamera::reply("OPT51-X"), FakeIpCamera::reply("OPT51-X"),
                           FakeIpCamera::reply(kSentinelModel)};
        scanner->startScan();
        QCOMPARE(scanner->tickCount(), 0);
        QCOMPARE(foundBeforeSentinel(), (QStringList{"OPT51-X|OPT|" + kCamera, "OPT51-X|OPT|" + kCamera}));
        QCOMPARE(camera->probes.size(), 3);

        scanner->stopScan();
        QVERIFY(!scanner->isScanning());
        QCOMPARE(scanner->foundDevices().size(), 0);
    }

    void reportingSwitches_data()
    {
        QTest::addColumn<QByteArray>("settings"); // null: no file
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<QStringList>("found");
        const QString cam = "OPT51-X|OPT|" + kCamera;
        const QString spk = "HALO80|HALO|" + kCamera;
        QTest::newRow("no file: both") << QByteArray() << false << QStringList{cam, spk};
        QTest::newRow("speakerphones on, no camera key") << QByteArray("[VAudio]\nEnable=1\n") << false << QStringList{spk};
        QTest::newRow("cameras on, speakerphones off")
            << QByteArray("[VZir]\nEnable=1\n[VAudio]\nEnable=0\n") << false << QStringList{cam};
        QTest::newRow("both on") << QByteArray("[VZir]\nEnable=1\n[VAudio]\nEnable=1\n") << false << QStringList{cam, spk};
        QTest::newRow("empty file: none") << QByteArray("") << false << QStringList();
        QTest::newRow("unreadable: none") << QByteArray("[VZir]\nEnable=1\n[VAudio]\nEnable=1\n") << true << QStringList();
    }

    void reportingSwitches()
    {
        QFETCH(QByteArray, settings);
        QFETCH(bool, unreadable);
        QFETCH(QStringList, found);
        if (!settings.isNull())
            writeSettings(settings);
        if (unreadable) {
            QVERIFY(QFile::setPermissions(settingsPath(), QFileDevice::WriteOwner));
            QFile check(settingsPath());
            if (check.open(QIODevice::ReadOnly))
                QSKIP("this user reads files without read permission");
        }
        camera->replies = {FakeIpCamera::reply("OPT51-X"), FakeIpCamera::reply("K27")};
        scanner = make(false);
        scan();
        // Both replies are logged before the switches are asked.
        QTRY_COMPARE(LogCapture::matching("scan message from").size(), 2);
        QCOMPARE(textsOf(scanner->foundDevices()), found);
    }

    // The file is read for every datagram: a change counts from the next one.
    void reportingSwitchesReadAnew()
    {
        camera->replies = {FakeIpCamera::reply("OPT51-X")};
        scanner = make(false);
        scan();
        QTRY_COMPARE(scanner->foundDevices().size(), 1);
        writeSettings("[VZir]\nEnable=0\n");
        scanner->startScan();
        QTRY_COMPARE(LogCapture::matching("scan message from").size(), 2);
        QCOMPARE(scanner->foundDevices().size(), 0);
    }

    // Every configuration change, of any bearer, and every change of the
    // online state: changeIPNotify() at once and sockets made anew, which
    // follow the local addresses of the moment.
    void networkChangesMakeNewSockets()
    {
        ScriptedNetworkConfigurations network;
        seams.watchNetwork = true;
        scanner = make(false);
        QSignalSpy notified(scanner.get(), &IfIpDeviceScanner::changeIPNotify);
        const auto binds = [] { return LogCapture::matching("[agent]IfIpDeviceScanner::bind").size(); };
        QCOMPARE(binds(), 1);

        addresses << QStringLiteral("10.20.30.41");
        emit network.configurationChanged(ScriptedNetworkConfigurations::ethernet("eth0"));
        QCOMPARE(notified.count(), 1);
        QCOMPARE(LogCapture::matching("onNetworkConfChanged"),
                 QStringList{"onNetworkConfChanged eth0 type:Ethernet purpose:0 type:0 state:14 ,rebind socket!"});
        QCOMPARE(LogCapture::count("onUpdateSocket "), 1);
        QCOMPARE(binds(), 3);
        QCOMPARE(scanner->socketCount(), 2);

        addresses.removeLast();
        emit network.configurationAdded(ScriptedNetworkConfigurations::wlan());
        emit network.configurationRemoved(ScriptedNetworkConfigurations::ethernet("eth1"));
        emit network.onlineStateChanged(false);
        QCOMPARE(notified.count(), 4);
        QCOMPARE(LogCapture::count("onUpdateSocket "), 4);
        QCOMPARE(binds(), 6);
        QCOMPARE(scanner->socketCount(), 1);

        // The new socket hears the camera.
        camera->replies = {FakeIpCamera::reply("OPT51-X")};
        scan();
        QTRY_COMPARE(textsOf(scanner->foundDevices()), QStringList{"OPT51-X|OPT|" + kCamera});
    }

    // Reachability: sockets anew at once, changeIPNotify() two seconds later.
    void reachabilityNotifiesTwoSecondsLater()
    {
        ScriptedNetworkConfigurations network;
        seams.watchNetwork = true;
        scanner = make(false);
        QSignalSpy notified(scanner.get(), &IfIpDeviceScanner::changeIPNotify);
        LogCapture::clear();
        QElapsedTimer since;
        since.start();
        MacAppServiceOC::shared()->reportNetStateChanged();
        QCOMPARE(LogCapture::count("onUpdateSocket "), 1);
        QCOMPARE(LogCapture::matching("[agent]IfIpDeviceScanner::bind").size(), 1);
        QCOMPARE(notified.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(notified.count(), 1, 20000);
        QVERIFY2(since.elapsed() >= 1990, qPrintable(QString::number(since.elapsed())));
        QTest::qWait(100);
        QCOMPARE(notified.count(), 1);
    }

    // The hub's object follows the network but opens no socket: one sharing
    // the reply port would take the replies sent to the scanning object.
    void theListenOnlyObjectOnlyFollowsTheNetwork()
    {
        ScriptedNetworkConfigurations network;
        seams.watchNetwork = true;
        scanner = make(false);
        std::unique_ptr<IfIpDeviceScanner> watcher = make(true);
        QSignalSpy notified(watcher.get(), &IfIpDeviceScanner::changeIPNotify);
        QVERIFY(watcher->isListenOnly());
        QCOMPARE(watcher->socketCount(), 0);

        // The watcher follows a change after the scanner did, as the hub's
        // does after the agent's when reachability starts.
        emit network.configurationChanged(ScriptedNetworkConfigurations::ethernet());
        watcher->onUpdateSocket();
        QCOMPARE(notified.count(), 1);
        QCOMPARE(watcher->socketCount(), 0);
        watcher->startScan();
        QVERIFY(!watcher->isScanning());
        QCOMPARE(settledProbes(), 0);

        camera->replies = {FakeIpCamera::reply("OPT51-X")};
        scan();
        QTRY_COMPARE(textsOf(scanner->foundDevices()), QStringList{"OPT51-X|OPT|" + kCamera});
        QCOMPARE(watcher->foundDevices().size(), 0);
    }
};

ORBICON_TEST_MAIN(TestIpDeviceScanner)
#include "tst_ipdevicescanner.moc"
