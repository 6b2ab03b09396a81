/*
 * Tests MacUVCZir through the registry that hands camera objects out by index, with 255 as the
 * master, on top of simulated USB, HID and audio devices. Attaching, detaching or replacing
 * devices changes the list that the indexes refer to; the tests then check which device an object
 * serves, which signals the master emits and which back ends remain. Some release the master in
 * the middle of its own callback, or use one device from two threads. The registry and the back
 * ends are shared by the whole process, so instances are released before and after each test.
 */
#include "TestMain.h"

#include "MacBackEndFixture.h"

#include "IfCamera.h"
#include "MacAudioMgr.h"
#include "audio/sim/SimAudioFacet.h"
#include "MacHotKeyManager.h"
#include "MacUVCZir.h"
#include "UVCZirRegistry.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <thread>

using namespace MacBackEndFixture;

namespace {

// Product id, name, serial number and location id. The two cameras differ in all four, so a test
// can tell them apart by any of them.
const QByteArray kCamA = camera("0x0102", "Zolt OPT47", "CAM1", "0x14100000");
const QByteArray kCamB = camera("0x0108", "Zolt OPT49", "CAM2", "0x14200000");
// A unique id is the location id followed by the vendor and product ids: 0x14100000, 34a1 and 0102
// give this one.
const QString kUidA = QStringLiteral("0x1410000034a10102");
const QString kUidB = QStringLiteral("0x1420000034a10108");

// Creates the device without plugging it in; it joins the world when the test passes it to
// attach().
SimDevicePtr makeDevice(const QByteArray &json)
{
    return SimWorld::instance()->createDevice(QJsonDocument::fromJson(json).object());
}

// Covers the indexes 0 to 7 and the master; a test that takes a higher index has to extend the
// loop.
void releaseAll()
{
    for (int i = 0; i < 8; ++i)
        releaseUVCZirInstance(i);
    releaseUVCZirInstance(255);
}

} // namespace

class TestMacUVCZir : public QObject
{
    Q_OBJECT
    QStringList m_events;

    // Returns a bare pointer, which stays valid as long as the registry keeps the master: not
    // beyond releaseUVCZirInstance(255). The cast relies on the registry making MacUVCZir objects,
    // as no other factory is set here.
    MacUVCZir *master()
    {
        return static_cast<MacUVCZir *>(getUVCZirInstance(255).get());
    }

    // Turns the master's signals into one list of strings, so that their order across different
    // signals can be compared. To be called once per master: a second call would connect again and
    // list each signal twice.
    void record(MacUVCZir *m)
    {
        m_events.clear();
        connect(m, &MacUVCZir::deviceChange, this, [this] { m_events << QStringLiteral("change"); });
        connect(m, &MacUVCZir::deviceAdd, this, [this] { m_events << QStringLiteral("add"); });
        connect(m, &MacUVCZir::deviceRemove, this, [this](QString name) { m_events << QStringLiteral("remove ") + name; });
        connect(m, &MacUVCZir::keyPressed, this, [this](int key, bool down) {
            // Negative keys are written in decimal and the others in hex, so -1 appears as "key -1
            // down".
            m_events << QStringLiteral("key %1 %2")
                            .arg(key < 0 ? QString::number(key) : QStringLiteral("0x") + QString::number(key, 16))
                            .arg(down ? "down" : "up");
        });
    }

private slots:
    void init()
    {
        // Released before a test sets its own world, so the objects it gets are made for that
        // world.
        releaseAll();
        SimWorld::instance()->setStateFile(QString());
        m_events.clear();
    }
    void cleanup()
    {
        // An empty function takes out a sleeper that a test put in. cleanup() also runs after a
        // failed test, so the next one does not inherit it.
        HidRetrySleeper::set(HidRetrySleeper::Function());
        releaseAll();
    }

    void noInstanceBeyondTheDeviceList()
    {
        QVERIFY(SimWorld::instance()->resetFromJson("[]"));
        // The master exists even with an empty list, whereas index 0 gives null both from create()
        // and from the registry.
        QVERIFY(master());
        QVERIFY(MacUVCZir::deviceList().isEmpty());
        QVERIFY(!MacUVCZir::create(0));
        QVERIFY(!getUVCZirInstance(0));

        QVERIFY(SimWorld::instance()->resetFromJson(world({kCamA})));
        QCOMPARE(MacUVCZir::deviceList().size(), 1);
        // The null answer for index 0 above must not be remembered: once a device is listed, the
        // same index gives an object.
        QVERIFY(getUVCZirInstance(0));
        QVERIFY(!getUVCZirInstance(1));
    }

    void cameraArrivalAndRemovalSignals()
    {
        QVERIFY(SimWorld::instance()->resetFromJson(world({kCamA})));
        MacUVCZir *m = master();
        QVERIFY(m);
        record(m);

        const SimDevicePtr b = makeDevice(kCamB);
        SimWorld::instance()->attach(b);
        // The arrival: every deviceAdd follows a deviceChange.
        QCOMPARE(m_events.count(QStringLiteral("add")), 1);
        const int add = m_events.indexOf(QStringLiteral("add"));
        // Greater than 0, not just found: the next line reads the entry before it.
        QVERIFY(add > 0);
        QCOMPARE(m_events.at(add - 1), QStringLiteral("change"));
        QCOMPARE(MacUVCZir::deviceList().size(), 2);

        // Index 1 now shows the new camera; its back end names it at removal.
        UVCZirPtr one = getUVCZirInstance(1);
        QVERIFY(one);
        QCOMPARE(one->getDeviceInfo().serialNumber, QStringLiteral("CAM2"));
        m_events.clear();
        // The object held in one is still there, so the removal can name the device although the
        // list no longer has it.
        QVERIFY(SimWorld::instance()->detach(kUidB));
        QCOMPARE(m_events, QStringList({"change", "remove OPT49"}));
        QCOMPARE(MacUVCZir::deviceList().size(), 1);
    }

    void speakerphoneArrivalAndRemovalSignals()
    {
        QVERIFY(SimWorld::instance()->resetFromJson(world({kCamA})));
        MacUVCZir *m = master();
        record(m);
        SimWorld::instance()->attach(makeDevice(hidOnly("0x0204", "Zolt HALO80", "SPK1", "0x14300000")));
        // A HID interface that is ready changes the list but adds no camera.
        QCOMPARE(m_events, QStringList({"change"}));
        QCOMPARE(MacUVCZir::deviceList().size(), 2);
        UVCZirPtr one = getUVCZirInstance(1);
        QVERIFY(one);
        QCOMPARE(one->getDeviceInfo().name, QStringLiteral("HALO80"));
        m_events.clear();
        QVERIFY(SimWorld::instance()->detach(QStringLiteral("0x1430000034a10204")));
        // QTRY_COMPARE runs the event loop until the list matches, so the removal may be delivered
        // after detach() has returned.
        QTRY_COMPARE(m_events, QStringList({"change", "remove HALO80"}));
    }

    void hotKeysReachTheMaster()
    {
        QVERIFY(SimWorld::instance()->resetFromJson(world({kCamA})));
        MacUVCZir *m = master();
        record(m);
        MacHotKeyManager::HotKeyCallback fun = MacHotKeyManager::sharedInstance()->hotKeyCallbackFun();
        QVERIFY(fun);
        // One callback with a positive key gives three signals: that key down, then 0x1000021 and
        // 0x1000023 up. The -1 gives a single one, with no releases after it.
        fun(0x1000013);
        fun(-1);
        QCOMPARE(m_events, QStringList({"key 0x1000013 down", "key 0x1000021 up", "key 0x1000023 up", "key -1 down"}));
    }

    void recordingLevelOnTheMaster()
    {
        QVERIFY(SimWorld::instance()->resetFromJson(
            world({camera("0x0102", "Zolt OPT47", "CAM1", "0x14100000", R"(,"audio":true)")})));
        MacUVCZir *m = master();
        UVCZirPtr zero = getUVCZirInstance(0);
        // Has to come before the recording, as playAudio() answers 1 once there is one.
        QCOMPARE(zero->playAudio(QString()), -1); // nothing recorded yet
        MacAudioMgr::sharedInstance(); // the audio side gives the simulated devices their endpoints
        SimAudioFacet *audio = deviceBySerial("CAM1")->facet<SimAudioFacet>();
        QVERIFY(audio && !audio->endpoints().isEmpty());
        // 6 dB of average power is a level of 9.98, reported as 9.
        QVERIFY(audio->update(audio->endpoints().first().uid, [](SimAudioFacet::Endpoint &e) { e.input.levelDb = 6; }));
        QList<int> levels;
        // Recording is started on index 0 while the level is listened for on the master, which is
        // where it must arrive.
        connect(m, &MacUVCZir::updateVolume, this, [&levels](int v) { levels << v; });
        QCOMPARE(zero->startAudioRecording(5, QStringLiteral("ignored.m4a")), 0);
        // The levels come in while the event loop runs, so the test waits for the first one
        // instead of reading the list at once.
        QTRY_VERIFY(!levels.isEmpty());
        QCOMPARE(levels.first(), 9);
        QCOMPARE(zero->playAudio(QString()), 1);

        // A back end without camera or speakerphone records nothing.
        QVERIFY(SimWorld::instance()->resetFromJson("[]"));
        // The master is there but has no device behind it, and its failure shows as -1.
        QCOMPARE(getUVCZirInstance(255)->startAudioRecording(5, QString()), -1);
    }

    void instancesFollowTheirDevices()
    {
        QVERIFY(SimWorld::instance()->resetFromJson(world({kCamA, kCamB})));
        QVERIFY(master());
        UVCZirPtr zero = getUVCZirInstance(0);
        UVCZirPtr one = getUVCZirInstance(1);
        QCOMPARE(zero->getDeviceInfo().serialNumber, QStringLiteral("CAM1"));
        QCOMPARE(one->getDeviceInfo().serialNumber, QStringLiteral("CAM2"));
        // Uses the object on camera B before the swap, so that it has served one device and must
        // change over to the other.
        int value = 0;
        QCOMPARE(one->getProperty(9, &value), 0);

        // The two cameras trade places.
        QVERIFY(SimWorld::instance()->resetFromJson(world({kCamB, kCamA})));
        // Neither object was released or fetched again; the pointers held from before follow their
        // index to the new device.
        QCOMPARE(zero->getDeviceInfo().serialNumber, QStringLiteral("CAM2"));
        QCOMPARE(one->getDeviceInfo().serialNumber, QStringLiteral("CAM1"));
        QCOMPARE(static_cast<MacUVCZir *>(one.get())->serialNumberValue(), QStringLiteral("CAM1"));
        // Requests of index 1 now reach camera A.
        uvcBySerial("CAM1")->clearRequests();
        uvcBySerial("CAM2")->clearRequests();
        QCOMPARE(one->getProperty(9, &value), 0);
        // Counting on both cameras shows that the request reached the right one and was not sent
        // to the other as well.
        QCOMPARE(uvcBySerial("CAM1")->requests().size(), 1);
        QCOMPARE(uvcBySerial("CAM2")->requests().size(), 0);
    }

    void backEndOfALeftDeviceGoesOnceAndNotWhileBack()
    {
        QVERIFY(SimWorld::instance()->resetFromJson(world({kCamA, kCamB})));
        QVERIFY(master());
        // Looks for the device through both indexes, so that each camera has a back end before the
        // keys are listed.
        QVERIFY(getUVCZirInstance(0)->findVendorDevice());
        QVERIFY(getUVCZirInstance(1)->findVendorDevice());
        QCOMPARE(MacUVCZir::backEndKeys(), QStringList({kUidA, kUidB, "Master_UVC"}));

        // A leaves and comes back before an instance is released: its back
        // end stays, and serves it again.
        const SimDevicePtr a = SimWorld::instance()->deviceByUniqueId(kUidA);
        // The pointer kept above lets the very same device be attached again after it has left the
        // world.
        QVERIFY(SimWorld::instance()->detach(kUidA));
        SimWorld::instance()->attach(a);
        // Releasing an instance is the moment when back ends of departed devices are cleared away;
        // A is back by then, so its key must stay. Which index is released does not matter for
        // that.
        releaseUVCZirInstance(1);
        QCOMPARE(MacUVCZir::backEndKeys(), QStringList({kUidA, kUidB, "Master_UVC"}));

        // A leaves for good: the next release deletes its back end, once.
        QVERIFY(SimWorld::instance()->detach(kUidA));
        releaseUVCZirInstance(0);
        QCOMPARE(MacUVCZir::backEndKeys(), QStringList({kUidB, "Master_UVC"}));
        // With A gone, B has moved up to index 0, and a newly made object serves it through the
        // back end that remained.
        UVCZirPtr again = getUVCZirInstance(0);
        QVERIFY(again);
        QCOMPARE(again->getDeviceInfo().serialNumber, QStringLiteral("CAM2"));
        // A second release finds nothing more to remove, and B keeps its back end although its
        // instance is gone.
        releaseUVCZirInstance(0);
        QCOMPARE(MacUVCZir::backEndKeys(), QStringList({kUidB, "Master_UVC"}));
    }

    void replugAtTheSameIndexServesTheDeviceAgain()
    {
        QVERIFY(SimWorld::instance()->resetFromJson(world({kCamA})));
        QVERIFY(master());
        UVCZirPtr zero = getUVCZirInstance(0);
        int value = 0;
        QCOMPARE(zero->getProperty(9, &value), 0);
        const SimDevicePtr a = SimWorld::instance()->deviceByUniqueId(kUidA);
        QVERIFY(SimWorld::instance()->detach(kUidA));
        // While the device is away the held object fails with -1, and it must recover without
        // being released.
        QCOMPARE(zero->getProperty(9, &value), -1);
        SimWorld::instance()->attach(a);
        QCOMPARE(zero->getProperty(9, &value), 0);
        QCOMPARE(master()->getProperty(9, &value), 0);
    }

    void endToEndThroughIfCamera()
    {
        QVERIFY(SimWorld::instance()->resetFromJson(world({kCamA})));
        IfCamera cam;
        int lo = 0, hi = 0, def = 0;
        // Standard control ranges and the extension unit of the camera at index 0.
        QCOMPARE(getUVCZirInstance(0)->getPropertyRange(9, &lo, &hi, &def), 0);
        QCOMPARE(QList<int>({lo, hi}), QList<int>({0, 100}));
        uvcBySerial("CAM1")->clearRequests();
        QCOMPARE(cam.panRight(0), 0);
        // One call makes exactly one request, and it goes to unit 5; a second request would
        // lengthen this list.
        QCOMPARE(unitsOf(uvcBySerial("CAM1")->requests()), QList<int>({5}));
    }

    // Each property operation of the camera interface, from the registry's
    // object down to the simulated device.
    void propertyOperationsThroughTheRegistry()
    {
        QVERIFY(SimWorld::instance()->resetFromJson(world({kCamA})));
        UVCZirPtr cam = getUVCZirInstance(0);
        QVERIFY(cam);
        SimUvcFacet *uvc = uvcBySerial("CAM1");
        SimHidFacet *hid = hidOf("CAM1");
        hid->setResponder([](int, const QByteArray &r) {
            // Status 3 on the ISP stream for vendor reports; the command echoed otherwise.
            if (r.startsWith(QByteArray("\x08\x07", 2)))
                return QList<QByteArray>({report(QByteArray("\x09\x03", 2) + QByteArray(8, '\0') + "x_start_ack.")});
            // Copies the second byte of the request into the reply and puts 4 after it, the value
            // that setExHidReport() returns below.
            return QList<QByteArray>({report(QByteArray("\x09", 1) + r.mid(1, 1) + "\x04")});
        });
        CountingSleeper sleeper;

        uvc->clearRequests();
        QCOMPARE(cam->setExProperty(27, "\x01\x02\x03\x04", 4, 1), 0);
        QCOMPARE(unitsOf(uvc->requests()), QList<int>({5}));
        // Selector 2 travels over HID, where the report carries the selector and then the value:
        // 02 07. Selector 27 above went to unit 5 over UVC.
        QCOMPARE(cam->setExProperty(2, "\x07", 1, 1), 0);
        QCOMPARE(hex(hid->sentReports().last().bytes.left(4)), QByteArray("08 10 02 07"));
        // With the HID way switched off, the same selector 2 goes to unit 5 over UVC instead.
        cam->setExPropertyViaHid(false);
        uvc->clearRequests();
        cam->setExProperty(2, "\x07", 1, 1);
        QCOMPARE(unitsOf(uvc->requests()), QList<int>({5}));

        int v = -1;
        QCOMPARE(cam->setProperty(1, 200, 0), 0);
        QCOMPARE(cam->getProperty(1, &v), 0);
        QCOMPARE(v, 200);
        int lo = 0, hi = 0, def = 0;
        QCOMPARE(cam->getPropertyRange(3, &lo, &hi, &def), 0);
        QCOMPARE(QList<int>({lo, hi, def}), QList<int>({1, 9, 5}));

        // The length is given because the literal contains zero bytes; without it the array would
        // end after the second byte.
        const QByteArray restart("\x08\x07\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12);
        // The 3 is the second byte of the prepared answer, 09 03.
        QCOMPARE(cam->setExHidProperty(restart.constData(), restart.size()), 3);
        const QByteArray command = report("\x08\x21\x01", 32);
        QCOMPARE(cam->setExHidReport(command.constData(), command.size(), 0), 4);
        // Blocking has no effect on this camera object: the query still says false.
        cam->setHidBlocked(true);
        QVERIFY(!cam->isHidBlocked());
        QCOMPARE(cam->getDeviceInfo().name, QStringLiteral("OPT47"));
        QCOMPARE(cam->getCurrentSerialNumber(), QStringLiteral("CAM1"));
        QCOMPARE(cam->getSerialNumber(), QStringLiteral("CAM1"));
        QCOMPARE(cam->getHidDeviceType(), 0);
    }

    // Two threads on the generic HID road of one device, through two camera
    // objects: each request is answered by the device's echo, and each
    // thread must read its own.
    // The registry lets go of the master while the HID manager's removal
    // handler runs on it: the handler finishes on a live back end, which goes
    // only afterwards.
    void masterBackEndOutlivesARunningHandler()
    {
        QVERIFY(SimWorld::instance()->resetFromJson(world({kCamA})));
        QVERIFY(master());
        // The exchange() below lets the release happen once, even if the message is logged again
        // while it runs.
        std::atomic<bool> released{false};
        // The message is logged by the handler itself, so releasing the master from here falls in
        // the middle of its run.
        MessageLog log([&released](const QString &m) {
            if (m.startsWith(QLatin1String("init_block_invoke_4: device:")) && !released.exchange(true))
                releaseUVCZirInstance(255);
        });
        QVERIFY(SimWorld::instance()->detach(kUidA));
        // Shows that the message did come; without it the test could pass with the master never
        // released during the handler.
        QVERIFY(released.load());
        const int stop = log.indexOf(QStringLiteral("stopVirtualStream(255)"));
        const int gone = log.indexOf(QStringLiteral("[~MacUVCZirOC 255] will release"));
        QVERIFY(stop >= 0);
        // A missing line has index -1, so this also fails when the back end was never let go.
        QVERIFY(gone > stop);
    }

    // The same for the master camera object in an arrival callback: it emits
    // both signals and is deleted after the callback, not during it.
    void masterOutlivesARunningCallback()
    {
        QVERIFY(SimWorld::instance()->resetFromJson(world({kCamA})));
        MacUVCZir *m = master();
        QVERIFY(m);
        record(m);
        // Entered in the same list as the signals, which makes the deletion comparable with them
        // in order.
        connect(m, &QObject::destroyed, this, [this] { m_events << QStringLiteral("destroyed"); });
        std::atomic<bool> released{false};
        MessageLog log([&released](const QString &text) {
            if (text.startsWith(QLatin1String("[onDeviceConnected]:")) && !released.exchange(true))
                releaseUVCZirInstance(255);
        });
        SimWorld::instance()->attach(makeDevice(kCamB));
        QVERIFY(released.load());
        // No event loop runs in between, so the deferred deletion has to be delivered by hand.
        // After this line m points to a deleted object.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The list is cut at "add", so whatever came before it does not matter; the deletion must
        // be the next and last entry.
        QCOMPARE(m_events.mid(m_events.indexOf(QStringLiteral("add"))), QStringList({"add", "destroyed"}));
        QCOMPARE(m_events.count(QStringLiteral("destroyed")), 1);
    }

    // A worker thread may make a camera object first; it lives on the GUI
    // thread all the same, so its deferred deletion runs.
    void cameraObjectsLiveOnTheGuiThread()
    {
        QVERIFY(SimWorld::instance()->resetFromJson(world({kCamA, kCamB})));
        QThread *made = nullptr;
        QThread *worker = nullptr;
        // The worker has to be the first to ask for index 1; an object made earlier on this thread
        // would prove nothing.
        std::thread t([&] {
            UVCZirPtr one = getUVCZirInstance(1);
            made = one ? one->thread() : nullptr;
            worker = QThread::currentThread();
        });
        // Joined before made and worker are read, as they are plain pointers written by the other
        // thread.
        t.join();
        QVERIFY(worker && worker != QCoreApplication::instance()->thread());
        QCOMPARE(made, QCoreApplication::instance()->thread());
        QCOMPARE(getUVCZirInstance(255)->thread(), QCoreApplication::instance()->thread());
    }

    void twoThreadsEachGetTheirOwnReply()
    {
        constexpr int kRounds = 25;
        // Each question has its own answer: an option per thread and round.
        QJsonObject options;
        // The answers are distinct, such as opt_a_3 with a3 and opt_b_3 with b3, so a reply that
        // went to the wrong thread or round is recognised.
        for (const char who : {'a', 'b'})
            for (int i = 0; i < kRounds; ++i)
                options.insert(QStringLiteral("opt_%1_%2").arg(who).arg(i), QStringLiteral("%1%2").arg(who).arg(i));
        const QByteArray hid = ",\"hid\":{\"options\":" + QJsonDocument(options).toJson(QJsonDocument::Compact) + "}";
        QVERIFY(SimWorld::instance()->resetFromJson(
            world({camera("0x0114", "Zolt OPT51", "CAM1", "0x14100000", hid.constData())})));
        UVCZirPtr byMaster = getUVCZirInstance(255);
        UVCZirPtr byIndex = getUVCZirInstance(0);
        // Checked before the threads start: a QVERIFY that returned between start and join would
        // destroy a running std::thread and end the program.
        QVERIFY(byMaster && byIndex);
        std::atomic<int> done{0};
        // The workers only count; the comparisons are made on the test's thread after both have
        // been joined.
        std::atomic<int> wrong{0};
        std::atomic<int> failed{0};
        auto run = [&](UVCZirPtr camera, char who) {
            for (int i = 0; i < kRounds; ++i) {
                const QByteArray text = QStringLiteral("{\"optName\":\"opt_%1_%2\"}").arg(who).arg(i).toLatin1();
                QByteArray reply(508, '\0');
                {
                    // The hold spans the question and the reading of its reply, so the other
                    // thread cannot put its own exchange between them. It ends with this block,
                    // also on the way through continue.
                    HidExchangeHold hold = camera->holdHidExchange();
                    if (!hold.holds() || camera->setGenHidProperty2(8, 242, text.constData(), text.size()) != 0
                        || camera->getGenHidProperty(9, 242, reply.data(), reply.size(), 200) != 0) {
                        ++failed;
                        continue;
                    }
                }
                // For thread a in round 3 this is {"opt_a_3":"a3"}; the first arg() fills both
                // places marked %1.
                const QByteArray answer = QStringLiteral("{\"opt_%1_%2\":\"%1%2\"}").arg(who).arg(i).toLatin1();
                // The reply starts with 242 and the text follows from position 1. The cast is
                // needed because 242 in a signed char would compare as -14.
                if (quint8(reply.at(0)) != 242 || reply.mid(1, answer.size()) != answer)
                    ++wrong;
            }
            ++done;
        };
        std::thread a(run, byMaster, 'a');
        std::thread b(run, byIndex, 'b');
        // The device's replies are handled on this thread's event loop.
        const QDeadlineTimer guard(60000);
        // Joining straight away would leave the workers without replies, since those need this
        // event loop. The guard ends the loop after 60 seconds at the latest.
        while (done.load() < 2 && !guard.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        a.join();
        b.join();
        QCOMPARE(failed.load(), 0);
        QCOMPARE(wrong.load(), 0);
        // One report for each question, 50 in all, so no question was sent twice.
        QCOMPARE(hidOf("CAM1")->sentReports().size(), 2 * kRounds);
    }

    // Speakerphones have no camera position: each index serves the device of
    // its list entry from the first operation on, with or without cameras.
    // (Last: the back ends of these devices stay in the map after the world
    // is replaced.)
    void speakerphonesServeTheirOwnIndex_data()
    {
        QTest::addColumn<bool>("withCamera");
        QTest::newRow("speakerphones only") << false;
        QTest::newRow("beside a camera") << true;
    }
    void speakerphonesServeTheirOwnIndex()
    {
        QFETCH(bool, withCamera);
        QList<QByteArray> devices = {hidOnly("0x0204", "Zolt HALO80", "SPK1", "0x14300000"),
                                     hidOnly("0x0201", "Zolt HALO63", "SPK2", "0x14400000")};
        // The camera is put in front of the speakerphones, so the same checks run with their
        // positions shifted.
        if (withCamera)
            devices.prepend(kCamA);
        QVERIFY(SimWorld::instance()->resetFromJson(world(devices)));
        QVERIFY(master());
        const QList<UVCZirDeviceInfo> list = MacUVCZir::deviceList();
        QCOMPARE(list.size(), devices.size());
        QStringList served;
        // Each object is asked right after it is made, so it must serve its own list entry without
        // an earlier operation to prepare it.
        for (int i = 0; i < list.size(); ++i) {
            UVCZirPtr zir = getUVCZirInstance(i);
            QVERIFY(zir);
            const UVCZirDeviceInfo info = zir->getDeviceInfo();
            QCOMPARE(info.uniqueId, list.at(i).uniqueId);
            QCOMPARE(info.name, list.at(i).name);
            served << info.serialNumber;
        }
        // The order of the list is left open here; sorted serials still show that each device was
        // served once and none twice.
        served.sort();
        QStringList expected({"SPK1", "SPK2"});
        // CAM1 sorts before SPK1, so putting it in front keeps the expected list in sorted order.
        if (withCamera)
            expected.prepend("CAM1");
        QCOMPARE(served, expected);
    }
};

ORBICON_TEST_MAIN(TestMacUVCZir)
#include "tst_macuvczir.moc"
