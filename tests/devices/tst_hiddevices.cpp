/*
 * Exercises the HID device manager and its devices against a simulated HID world, from arrival and
 * removal through the sorting of input reports to the reading of their buffers and queues. Reports
 * enter either through the simulated device's facet, which needs a pass of the event loop or a
 * read to deliver them, or by calling onHidInputReport directly. Device names lead to the object
 * under test and serial numbers to its simulated counterpart, so a test can drive one side and
 * check the other. Callbacks are recorded in global and member lists and compared as text. Time
 * comes from a settable clock, so age limits can be tested without waiting.
 */
#include "TestMain.h"

#include "MacHidDeviceManager.h"
#include "hid/sim/SimHidManager.h"

#include <QThread>
#include <QtConcurrent>

#include <set>

namespace {

// The first three devices are present when a test starts. The fourth has attached set to false,
// and tests build it from array index 3 to play a late arrival, so keep the order of the entries.
const QByteArray kWorld = R"({ "devices": [
  { "vendorId": "0x34a1", "productId": "0x0102", "serialNumber": "CAM1", "modelName": "OPT47",
    "name": "Zolt RL46", "locationId": "0x14100000" },
  { "vendorId": "0x34a1", "productId": "0x0204", "serialNumber": "SPK1", "modelName": "HALO80",
    "name": "Zolt K27", "locationId": "0x14200000" },
  { "vendorId": "0x34a1", "productId": "0x0205", "serialNumber": "LNK1", "modelName": "Zoltlink",
    "name": "Zoltlink", "locationId": "0x01300000" },
  { "vendorId": "0x34a1", "productId": "0x0150", "serialNumber": "OPT53A", "modelName": "OPT53",
    "name": "Zolt OPT53", "locationId": "0x14400000", "attached": false }
] })";

// These are globals because the ready and remove callbacks are plain functions, which can't
// capture the test object.
QStringList g_events;
QThread *g_readyThread = nullptr;
void onReady()
{
    g_readyThread = QThread::currentThread();
    g_events << QStringLiteral("ready");
}
void onRemove(const char *uid) { g_events << QStringLiteral("remove ") + QString::fromUtf8(uid); }

// Fake time in seconds. Tests move it by hand, and devices read it through the lambda that init
// installs.
double g_now = 1000.0;

// Puts head at the start of a block of size bytes. A head longer than size would make the result
// longer too. A literal passed without a length ends at its first zero byte, so heads that contain
// zeros need the length given.
QByteArray report(const QByteArray &head, int size = 64, char fill = 0)
{
    QByteArray r(size, fill);
    r.replace(0, head.size(), head);
    return r;
}

} // namespace

// Qt Test runs init and cleanup around each test function and each data row, so every case starts
// with a new world, backend and manager.
class TestHidDevices : public QObject
{
    Q_OBJECT
    std::unique_ptr<SimHidManager> m_backend;
    // Built on a raw pointer to the backend, so it must go before the backend does. Declared after
    // m_backend, it is also destroyed first by default.
    std::unique_ptr<MacHidDeviceManager> m_manager;
    QStringList m_blocks;

    // Searches by the name the manager reports, which may be the model name (HALO80) or the
    // product text (Zolt RL46). Returns null when nothing matches.
    MacHidDeviceManager::DevicePtr device(const QString &name)
    {
        for (const auto &d : m_manager->macHidDeviceList())
            if (d->deviceName() == name)
                return d;
        return nullptr;
    }
    // Finds the simulated side of a device, used to push reports, set replies and see what was
    // sent. It searches by serial number because the reported name can differ from the name in the
    // world.
    SimHidFacet *facetOf(const QString &serial)
    {
        for (const SimDevicePtr &d : SimWorld::instance()->devices())
            if (d->serialNumber() == serial)
                return d->facet<SimHidFacet>();
        return nullptr;
    }
    // Every reader of the device; each returns what it read or an empty array.
    QMap<QString, QByteArray> readAll(MacHidDevice &d)
    {
        // Reading uses up what is stored, so a second call shows whether anything was left. A
        // reader that returns false leaves no key in the map, and QMap keeps the keys in
        // alphabetical order, which the expected lists rely on.
        QMap<QString, QByteArray> out;
        auto take = [&](const QString &name, bool (MacHidDevice::*reader)(unsigned char *, int)) {
            // Filled with 0x55 rather than zero, so that a reader that leaves the tail untouched
            // is noticed.
            QByteArray buf(4096, '\x55');
            if ((d.*reader)(reinterpret_cast<uchar *>(buf.data()), 4096))
                out.insert(name, buf);
        };
        take("latest", &MacHidDevice::readReport);
        take("ailens", &MacHidDevice::readAILensReport);
        take("presetImage", &MacHidDevice::readPresetImageReport);
        take("presetImageState", &MacHidDevice::readPresetImageStateReport);
        take("halo80", &MacHidDevice::readHalo80CoordReport);
        take("isp", &MacHidDevice::readISPingReport);
        take("all", &MacHidDevice::readReportFromAllBuffer);
        take("remoteKey", &MacHidDevice::getRemoteKey);
        return out;
    }

private slots:
    // The exact comparisons of m_blocks rely on the three starting devices adding nothing to it
    // once these handlers are set. Tests that check g_events clear it themselves first.
    void init()
    {
        g_events.clear();
        m_blocks.clear();
        g_now = 1000.0;
        // The clock is set on the class, not on one device, so a test that changes it would affect
        // the next one. Setting it here before any device exists restores the fake clock.
        MacHidDevice::setClock([] { return g_now; });
        QString error;
        QVERIFY2(SimWorld::instance()->resetFromJson(kWorld, &error), qPrintable(error));
        m_backend.reset(new SimHidManager(SimWorld::instance()));
        m_manager.reset(new MacHidDeviceManager(m_backend.get()));
        m_manager->setHidDeviceReady(onReady);
        m_manager->setHidDeviceRemove(onRemove);
        m_manager->setOnNotifyPlayThroguhDeviceConnected([this](const QString &n) { m_blocks << "pt+ " + n; });
        m_manager->setOnNotifyPlayThroughDeviceDisconnected([this](const QString &n) { m_blocks << "pt- " + n; });
        // The location arrives as a number and is written in hex, so 0x14400000 gives "added
        // 14400000".
        m_manager->setOnNotifyDeviceAdded([this](const QVariant &l) { m_blocks << QString::asprintf("added %llx", l.toULongLong()); });
        m_manager->setOnNotifyDeviceRemoved([this](const QVariant &l) { m_blocks << QString::asprintf("removed %llx", l.toULongLong()); });
    }
    void cleanup()
    {
        // The manager goes first because it was given a raw pointer to the backend.
        m_manager.reset();
        m_backend.reset();
    }

    void identityOnArrival()
    {
        QCOMPARE(m_manager->macHidDeviceList().size(), 3);
        QCOMPARE(m_manager->count(), 3);
        auto halo = device(QStringLiteral("HALO80")); // product text "Zolt K27"
        QVERIFY(halo);
        QCOMPARE(halo->serialNumber(), QStringLiteral("SPK1"));
        QCOMPARE(halo->deviceUniqueID(), QStringLiteral("14200000"));
        QCOMPARE(halo->vendorId(), 0x34a1u);
        QVERIFY(halo->isScheduled());
        QCOMPARE(device(QStringLiteral("Zoltlink"))->deviceUniqueID(), QStringLiteral("1300000")); // no leading zeros

        // A device arriving later: ready, then the blocks, OPT53 as a play-through device.
        g_events.clear();
        // Attaching on the GUI thread calls the callbacks before attach returns, which is why the
        // checks below need no event loop.
        SimWorld::instance()->attach(SimWorld::instance()->createDevice(QJsonDocument::fromJson(kWorld)
                                                                            .object()["devices"].toArray()[3].toObject()));
        QCOMPARE(g_events, QStringList({"ready"}));
        QCOMPARE(m_blocks, QStringList({"pt+ Zolt OPT53", "added 14400000"}));
    }

    void arrivalFromAnotherThreadIsHandledOnTheGuiThread()
    {
        const QJsonObject opt53 = QJsonDocument::fromJson(kWorld).object()["devices"].toArray()[3].toObject();
        SimDevicePtr d = SimWorld::instance()->createDevice(opt53);
        g_events.clear();
        QThread worker;
        QObject ctx;
        // The lambda runs in the thread that owns ctx. The worker must already be running for the
        // blocking call to return, and a blocking call to an object of the calling thread would
        // deadlock.
        ctx.moveToThread(&worker);
        worker.start();
        QMetaObject::invokeMethod(&ctx, [d] { SimWorld::instance()->attach(d); }, Qt::BlockingQueuedConnection);
        worker.quit();
        // The thread has to be finished before the QThread object leaves scope. Ending it here
        // also means that the callback can't depend on the worker still running.
        worker.wait();
        // Waits with the event loop running, since the arrival is passed on to the GUI thread and
        // has not necessarily been handled yet.
        QTRY_COMPARE(g_events, QStringList({"ready"}));
        QCOMPARE(g_readyThread, QCoreApplication::instance()->thread());
        QCOMPARE(m_manager->macHidDeviceList().size(), 4);
        // Its replies are handled by the GUI thread's event loop too.
        QVERIFY(device(QStringLiteral("Zolt OPT53"))->hidDevice());
    }

    void openFailureLeavesTheDeviceOut()
    {
        const QJsonObject opt53 = QJsonDocument::fromJson(kWorld).object()["devices"].toArray()[3].toObject();
        SimDevicePtr d = SimWorld::instance()->createDevice(opt53);
        // The failure has to be set before attach, because the manager tries to open the device as
        // it arrives.
        d->addFacet(SimHidFacet::defaultFor(*d))->setOpenFails(true);
        g_events.clear();
        // The expected text must match exactly, including the line break at its end. The test
        // fails if the message never comes.
        QTest::ignoreMessage(QtDebugMsg, "HID/macos: error opening device: 0xe00002c5\n");
        SimWorld::instance()->attach(d);
        QCOMPARE(m_manager->macHidDeviceList().size(), 3);
        QVERIFY(g_events.isEmpty()); // fewer entries than the manager reports: no call
        QVERIFY(m_blocks.isEmpty());
    }

    // The block callbacks fire for all three kinds of device, while the plain remove callback is
    // left out for the camera. Its row therefore has an empty event list but still expects both
    // blocks.
    void removalReportsOnlyNonCameras_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("blocks");
        QTest::newRow("speakerphone") << "SPK1" << QStringList({"remove 14200000"})
                                      << QStringList({"pt- HALO80", "removed 14200000"});
        QTest::newRow("camera named RL") << "CAM1" << QStringList() << QStringList({"pt- Zolt RL46", "removed 14100000"});
        QTest::newRow("link dongle") << "LNK1" << QStringList({"remove 1300000"})
                                     << QStringList({"pt- Zoltlink", "removed 1300000"});
    }
    void removalReportsOnlyNonCameras()
    {
        QFETCH(QString, serial);
        QFETCH(QStringList, events);
        QFETCH(QStringList, blocks);
        g_events.clear();
        // The device is looked up first and detached after the loop, so the world's list doesn't
        // change while it is walked. Each serial in the rows must exist in kWorld, or gone stays
        // null.
        SimDevicePtr gone;
        for (const SimDevicePtr &d : SimWorld::instance()->devices())
            if (d->serialNumber() == serial)
                gone = d;
        SimWorld::instance()->detach(gone->uniqueId());
        QCOMPARE(m_manager->macHidDeviceList().size(), 2);
        QCOMPARE(m_blocks, blocks);
        QVERIFY(g_events.isEmpty()); // the list check comes 0.1 s later
        if (events.isEmpty()) {
            // To show that nothing comes, the test has to wait past the 0.1 s delay. The other
            // branch can stop as soon as the event appears.
            QTest::qWait(250);
            QVERIFY(g_events.isEmpty());
        } else {
            QTRY_COMPARE(g_events, events);
        }
    }

    void reportSorting_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("reader"); // empty: dropped
        // Bytes 2 to 139 are all 'a', so 10 to 139 hold 130 characters without a zero. Clearing
        // byte 139 in the copy leaves 129, one too few, and the report falls through to the latest
        // reply.
        QByteArray state(140, 'a');
        state[0] = 8;
        state[1] = 5;
        QByteArray stateShort = state;
        stateShort[139] = 0;
        QTest::newRow("remote key from a camera's remote") << "Zolt RL46" << report("\x07\x01\x02") << "remoteKey";
        // Same bytes as the row above: the kind of device decides whether a key report is kept or
        // dropped.
        QTest::newRow("remote key from a HALO") << "HALO80" << report("\x07\x01\x02") << "";
        QTest::newRow("preset image reply") << "Zolt RL46" << report("\x09\x14\x01") << "presetImage";
        QTest::newRow("AI lens") << "Zolt RL46" << report("\x09\x12\x01") << "ailens";
        QTest::newRow("130 characters at 10..139") << "Zolt RL46" << state << "presetImageState";
        QTest::newRow("129 characters") << "Zolt RL46" << stateShort << "latest";
        // Tag 20 is checked ahead of the run of characters, so this report goes to the preset
        // image buffer although it would also pass as a state report. The lambda changes a copy
        // and leaves state as it was.
        QTest::newRow("130 characters with tag 20") << "Zolt RL46" << [&] { QByteArray s = state; s[1] = 20; return s; }() << "presetImage";
        QTest::newRow("talker coordinates") << "HALO80" << report(QByteArray("\x09\x11" "spkphone:{x:1}")) << "halo80";
        QTest::newRow("ISP tag") << "Zolt RL46" << report("\x09\x10\x01") << "isp";
        // The literal is split because the f of fw_start_ack would otherwise be read as part of
        // the last hex escape. The length, 10 header bytes plus 13 characters, is needed because
        // of the zeros.
        QTest::newRow("ISP start ack") << "Zolt RL46" << report(QByteArray("\x09\x01\x00\x00\x00\x00\x00\x00\x00\x00" "fw_start_ack.", 23)) << "isp";
        QTest::newRow("plain reply") << "Zolt RL46" << report("\x09\x11\x2c\x01") << "latest";
        // The bytes of the preset image row, now from the dongle: it isn't sorted by tag, and
        // everything lands in its one queue.
        QTest::newRow("link dongle, any report") << "Zoltlink" << report("\x09\x14\x01") << "all";
        QTest::newRow("link dongle, key report") << "Zoltlink" << report("\x07\x01") << "all";
    }
    void reportSorting()
    {
        QFETCH(QString, device);
        QFETCH(QByteArray, input);
        QFETCH(QString, reader);
        // The local string hides the member function of the same name, hence this->.
        auto d = this->device(device);
        QVERIFY(d);
        // With the second step below, the report arrives at 1000.5 and is read at 1001.0, well
        // within the three seconds a remote key is kept.
        g_now += 0.5;
        const QString serial = d->serialNumber();
        facetOf(serial)->pushInputReport(0, input);
        // Delivers the pushed report to the device.
        QCoreApplication::processEvents();
        g_now += 0.5;
        const QMap<QString, QByteArray> got = readAll(*d);
        if (reader.isEmpty()) {
            QVERIFY2(got.isEmpty(), qPrintable(got.keys().join(',')));
            return;
        }
        // Exactly one reader may find the report. For a 64-byte input, the remaining 4032 bytes
        // must have been changed from 0x55 to zero.
        QCOMPARE(got.keys(), QStringList({reader}));
        QCOMPARE(got.value(reader).left(input.size()), input);
        QCOMPARE(got.value(reader).mid(input.size()), QByteArray(4096 - input.size(), '\0'));
        // Read once: the next read finds nothing.
        QVERIFY(readAll(*d).isEmpty());
    }

    // The buffer for the latest report holds one report, and a first byte of 9 marks a reply, 8 an
    // unsolicited one. Here 09 11 2c 01 outlasts the later 08 11 33, while the tag 0x14 report
    // doesn't compete with it at all.
    void unreadReplyIsProtected()
    {
        auto cam = device(QStringLiteral("Zolt RL46"));
        SimHidFacet *f = facetOf(QStringLiteral("CAM1"));
        f->pushInputReport(0, report("\x09\x11\x2c\x01"));
        f->pushInputReport(0, report("\x08\x11\x33"));      // unsolicited: keeps the reply
        f->pushInputReport(0, report("\x09\x14\x07"));      // preset reply: its own buffer
        QCoreApplication::processEvents();
        QByteArray buf(64, 0);
        QVERIFY(cam->readReport(reinterpret_cast<uchar *>(buf.data()), 64));
        QCOMPARE(buf.left(4), QByteArray("\x09\x11\x2c\x01"));
        QVERIFY(cam->readPresetImageReport(reinterpret_cast<uchar *>(buf.data()), 64));
        QCOMPARE(buf.left(3), QByteArray("\x09\x14\x07"));

        // An empty buffer takes the unsolicited report; a new reply replaces it.
        f->pushInputReport(0, report("\x08\x11\x33"));
        // Both reports are handled in order in one pass, so 08 11 33 is stored first and then
        // overwritten before anyone reads it.
        f->pushInputReport(0, report("\x09\x11\x34"));
        QCoreApplication::processEvents();
        QVERIFY(cam->readReport(reinterpret_cast<uchar *>(buf.data()), 64));
        QCOMPARE(buf.left(3), QByteArray("\x09\x11\x34"));
    }

    void readsHandlePendingReportsThemselves()
    {
        // No event loop between the request and the read: the read's own pass handles the reply.
        auto cam = device(QStringLiteral("Zolt RL46"));
        const QByteArray req = report("\x08\x11\x2c\x05", 32);
        QVERIFY(cam->setReport(reinterpret_cast<const uchar *>(req.constData()), req.size()));
        QByteArray buf(32, 0);
        QVERIFY(cam->readReport(reinterpret_cast<uchar *>(buf.data()), 32));
        // The simulated camera answers with the request's own bytes and a first byte of 9 in place
        // of 8.
        QCOMPARE(buf.left(4), QByteArray("\x09\x11\x2c\x05"));
        const auto sent = facetOf(QStringLiteral("CAM1"))->sentReports();
        // A camera is sent report ID 0 with the bytes unchanged; the link dongle gets ID 2.
        QCOMPARE(sent.last().reportId, 0);
        QCOMPARE(sent.last().bytes, req);
    }

    // The second byte of the request picks the buffer to empty: 0x14 is 20 and 0x12 is 18. A stale
    // reply therefore can't be taken for the answer to the new request, and replies of other kinds
    // stay readable.
    void setReportClearsTheReplyBuffer_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("cleared");
        QTest::newRow("tag 20") << QByteArray("\x08\x14\x01", 3) << "presetImage";
        QTest::newRow("tag 18") << QByteArray("\x08\x12\x01", 3) << "ailens";
        QTest::newRow("other") << QByteArray("\x08\x11\x01", 3) << "latest";
    }
    void setReportClearsTheReplyBuffer()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, cleared);
        auto cam = device(QStringLiteral("Zolt RL46"));
        // Fills three buffers at once. Calling the handler directly stores the reports without an
        // event loop.
        for (const char *r : {"\x09\x14\x09", "\x09\x12\x09", "\x09\x11\x09"})
            cam->onHidInputReport(reinterpret_cast<const uchar *>(r), 3);
        // The device must stay silent, or its answer could refill the buffer that setReport has
        // just emptied.
        facetOf(QStringLiteral("CAM1"))->setResponder([](int, const QByteArray &) { return QList<QByteArray>(); });
        QVERIFY(cam->setReport(reinterpret_cast<const uchar *>(request.constData()), request.size()));
        QMap<QString, QByteArray> left = readAll(*cam);
        // In alphabetical order, to match the map's keys. For tag 20, ailens and latest remain.
        QStringList expected = {"ailens", "latest", "presetImage"};
        expected.removeAll(cleared);
        QCOMPARE(left.keys(), expected);
    }

    void linkDongleQueueInOrder()
    {
        auto link = device(QStringLiteral("Zoltlink"));
        QVERIFY(link->isLinkDevice());
        SimHidFacet *f = facetOf(QStringLiteral("LNK1"));
        // Without automatic replies, the queue holds just the three reports pushed below.
        f->setResponder([](int, const QByteArray &) { return QList<QByteArray>(); });
        const QByteArray req("\x08\x11\x01", 3);
        QVERIFY(link->setReport(reinterpret_cast<const uchar *>(req.constData()), 3));
        QCOMPARE(f->sentReports().last().reportId, 2);

        // Report i is a 9 followed by i bytes of value i, so both its place in the order and its
        // length can be checked.
        f->pushInputReport(0, QByteArray("\x09\x01", 2));
        f->pushInputReport(0, QByteArray("\x09\x02\x02", 3));
        f->pushInputReport(0, QByteArray("\x09\x03\x03\x03", 4));
        QCoreApplication::processEvents();
        QByteArray buf(8, '\x55');
        for (int i = 1; i <= 3; ++i) {
            QVERIFY(link->getReport(reinterpret_cast<uchar *>(buf.data()), 8));
            QCOMPARE(int(buf[1]), i);
            // buf isn't reset between reads, so leftovers of 0x55 would show here. For i = 1 the
            // report has 2 bytes and the other 6 must be zero.
            QCOMPARE(buf.mid(1 + i), QByteArray(8 - 1 - i, '\0')); // shorter report: zero-filled
        }
        QVERIFY(!link->getReport(reinterpret_cast<uchar *>(buf.data()), 8));
        // A failed read clears the buffer as well; until then it held the third report.
        QCOMPARE(buf, QByteArray(8, '\0'));
    }

    // The queue is filled before the readers start, so an empty queue means that a worker is done.
    // Each report carries its number in bytes 2 to 5.
    void concurrentQueueReadersTakeEachReportOnce()
    {
        auto link = device(QStringLiteral("Zoltlink"));
        const int total = 4000;
        for (int i = 0; i < total; ++i) {
            QByteArray r(8, 0);
            r[0] = 9;
            qToLittleEndian<quint32>(quint32(i), reinterpret_cast<uchar *>(r.data()) + 2);
            link->onHidInputReport(reinterpret_cast<const uchar *>(r.constData()), r.size());
        }
        QMutex seenLock;
        std::multiset<quint32> seen;
        auto drain = [&] {
            QByteArray buf(8, 0);
            while (link->readReportFromAllBuffer(reinterpret_cast<uchar *>(buf.data()), 8)) {
                // The lock covers only the set of results. The reads stay outside it, so that the
                // four workers really compete for the queue.
                QMutexLocker l(&seenLock);
                seen.insert(qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(buf.constData()) + 2));
            }
        };
        QList<QFuture<void>> workers;
        for (int i = 0; i < 4; ++i)
            workers << QtConcurrent::run(drain);
        for (auto &w : workers)
            w.waitForFinished();
        // The multiset counts duplicates and the set doesn't. Both reaching 4000 means that no
        // report was lost and none was handed out twice.
        QCOMPARE(int(seen.size()), total);
        QCOMPARE(int(std::set<quint32>(seen.begin(), seen.end()).size()), total);
        QCOMPARE(link->allBufferCount(), 0);
    }

    void remoteKeysOlderThanThreeSecondsAreDropped()
    {
        auto cam = device(QStringLiteral("Zolt RL46"));
        SimHidFacet *f = facetOf(QStringLiteral("CAM1"));
        QByteArray buf(2, 0);
        auto key = [&](char code) {
            f->pushInputReport(0, QByteArray("\x07") + code);
            QCoreApplication::processEvents();
        };
        auto read = [&] { return cam->getRemoteKey(reinterpret_cast<uchar *>(buf.data()), 2); };

        // A first poll with nothing queued, so that later reads have a previous one to be measured
        // against.
        g_now = 1001.0;
        QVERIFY(!read());
        key(1);
        g_now = 1002.0;
        QVERIFY(read());
        QCOMPARE(buf, QByteArray("\x07\x01", 2));

        // Both keys arrive at 1002.0. The count of zero below shows that the late read drops the
        // whole queue, not just its first key.
        key(2);
        key(3);
        g_now = 1006.0; // 4 s after the previous read
        QVERIFY(!read());
        QCOMPARE(cam->remoteKeyCount(), 0);

        // Arrives at 1006.0, the time of the read that dropped the others, and is read 2.9 s
        // later.
        key(4);
        g_now = 1008.9; // 2.9 s: kept
        QVERIFY(read());
        QCOMPARE(buf, QByteArray("\x07\x04", 2));

        // Two polls at the same moment: the key that came between is kept.
        key(5);
        g_now = 1008.9;
        QVERIFY(read());
        QCOMPARE(buf, QByteArray("\x07\x05", 2));

        key(6);
        // The key came at 1008.9, so its age would be -0.9 s. A negative age counts as stale, not
        // as fresh.
        g_now = 1008.0; // the clock was set back: dropped
        QVERIFY(!read());
        QCOMPARE(cam->remoteKeyCount(), 0);
    }

    void rapidRemoteKeyPollsOnTheRealClockKeepEveryKey()
    {
        MacHidDevice::setClock(nullptr);
        auto cam = device(QStringLiteral("Zolt RL46"));
        QByteArray buf(2, 0);
        // Sets the time of the previous poll on the real clock before the quick polls begin.
        cam->getRemoteKey(reinterpret_cast<uchar *>(buf.data()), 2);
        // Polls far quicker than a millisecond apart, a key before each one.
        for (int i = 1; i <= 200; ++i) {
            // One byte holds each of the values 1 to 200, so a repeated or skipped key would show
            // in the comparison.
            const QByteArray key("\x07" + QByteArray(1, char(i)));
            cam->onHidInputReport(reinterpret_cast<const uchar *>(key.constData()), 2);
            QVERIFY2(cam->getRemoteKey(reinterpret_cast<uchar *>(buf.data()), 2), qPrintable(QString::number(i)));
            QCOMPARE(buf, key);
        }
    }

    // A flooding device: each queue stays within its limit and keeps the
    // newest reports in order; under the limit nothing is dropped.
    void queuesOfAFloodingDeviceStayBounded()
    {
        auto link = device(QStringLiteral("Zoltlink"));
        auto cam = device(QStringLiteral("Zolt RL46"));
        const int reportSize = 1024;
        // Each queued report is charged its size plus a fixed overhead, and the division rounds
        // down to whole reports. Sending three times that number means that two thirds must be
        // dropped.
        const qint64 fit = MacHidDevice::LinkQueueBudget / (reportSize + MacHidDevice::QueuedReportOverhead);
        const int total = int(fit) * 3;
        // Said once per flood, not once per dropped report.
        QTest::ignoreMessage(QtWarningMsg, "Zoltlink: report queue full, the oldest reports are dropped");
        QTest::ignoreMessage(QtWarningMsg, "Zolt RL46: report queue full, the oldest reports are dropped");
        for (int i = 0; i < total; ++i) {
            QByteArray r(reportSize, '\x09');
            qToLittleEndian<quint32>(quint32(i), reinterpret_cast<uchar *>(r.data()) + 2);
            link->onHidInputReport(reinterpret_cast<const uchar *>(r.constData()), r.size());
        }
        // The key queue is limited by number of reports, not by bytes, so ten times the limit
        // leaves the last tenth.
        for (int i = 0; i < MacHidDevice::RemoteKeyQueueLimit * 10; ++i) {
            const QByteArray key = "\x07" + QByteArray::number(i);
            cam->onHidInputReport(reinterpret_cast<const uchar *>(key.constData()), key.size());
        }
        QCOMPARE(link->allBufferCount(), int(fit));
        QCOMPARE(cam->remoteKeyCount(), MacHidDevice::RemoteKeyQueueLimit);

        QByteArray buf(reportSize, 0);
        // The oldest survivor is number total - fit. If fit were 100, 300 reports would be sent
        // and 200 to 299 read back, in that order.
        for (int i = total - int(fit); i < total; ++i) {
            QVERIFY(link->getReport(reinterpret_cast<uchar *>(buf.data()), buf.size()));
            QCOMPARE(qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(buf.constData()) + 2), quint32(i));
        }
        QVERIFY(!link->getReport(reinterpret_cast<uchar *>(buf.data()), buf.size()));
        // A small step that keeps the keys far below the three-second limit, so any that are
        // missing were dropped for space and not for age.
        g_now += 0.1;
        for (int i = MacHidDevice::RemoteKeyQueueLimit * 9; i < MacHidDevice::RemoteKeyQueueLimit * 10; ++i) {
            QVERIFY(cam->getRemoteKey(reinterpret_cast<uchar *>(buf.data()), buf.size()));
            // The keys differ in length, and the zero fill after each one marks where its text
            // ends.
            QCOMPARE(buf.left(buf.indexOf('\0')), "\x07" + QByteArray::number(i));
        }
        QCOMPARE(cam->remoteKeyCount(), 0);

        // Drained, the queue takes a full load again without losing any.
        for (int i = 0; i < int(fit); ++i) {
            QByteArray r(reportSize, '\x09');
            qToLittleEndian<quint32>(quint32(i), reinterpret_cast<uchar *>(r.data()) + 2);
            link->onHidInputReport(reinterpret_cast<const uchar *>(r.constData()), r.size());
        }
        QCOMPARE(link->allBufferCount(), int(fit));
    }

    // A device object with no HID device behind it must refuse reads and writes by returning
    // false. The two expected messages differ in wording, and each is registered just before the
    // call that prints it.
    void readsWithoutADevice()
    {
        MacHidDevice lonely;
        QByteArray buf(4, '\x55');
        QTest::ignoreMessage(QtDebugMsg, "[Hid Device] readreport hidDevice == nil");
        QVERIFY(!lonely.readReport(reinterpret_cast<uchar *>(buf.data()), 4));
        QTest::ignoreMessage(QtDebugMsg, "[-[MacHidDevice readISPingReport:withLength:]] readreport hidDevice == nil");
        QVERIFY(!lonely.readISPingReport(reinterpret_cast<uchar *>(buf.data()), 4));
        QVERIFY(!lonely.getRemoteKey(reinterpret_cast<uchar *>(buf.data()), 4));
        QVERIFY(!lonely.setReport(reinterpret_cast<const uchar *>(buf.constData()), 4));
    }
};

// The class uses Q_OBJECT inside a .cpp, so the code moc generates for it is included at the end,
// where the class is already defined.
ORBICON_TEST_MAIN(TestHidDevices)
#include "tst_hiddevices.moc"
