/*
 * Drives IfCamera, IfStream and IfStreamWide against three simulated cameras and compares their
 * answers with what the simulation logged: HID reports, UVC requests, gallery pages and recorded
 * video calls. Before each test init builds the world anew and empties g_frames, the record that
 * onFrame fills from the wide-view thread and the tests read under its lock. A test first prepares
 * a camera by index (its name, pictures, rectangles or failures), then makes the call, then checks
 * the result together with the traffic it caused.
 */
#include "TestMain.h"

#include "CommandWorld.h"

#include "IfCamera.h"
#include "IfStream.h"
#include "IfStreamWide.h"

#include "sim/SimGalleryPages.h"

#include <QMutex>
#include <QSignalSpy>
#include <QThread>

using namespace CommandWorld;

namespace {

// Three OPT47 cameras; their kind-8 unit is 9.
QByteArray threeCameras()
{
    return world({camera("0x0102", "0x14100000", "ZS47A0000001"), camera("0x0102", "0x14200000", "ZS47A0000002"),
                  camera("0x0102", "0x14300000", "ZS47A0000003")});
}

// No two rectangles are equal, so a lost, repeated or reordered one shows in a comparison; i = 2
// gives QRect(20, 11, 42, 82). Widths start at 40, so a zero width occurs only where a test sets
// it.
QList<QRect> rects(int n)
{
    QList<QRect> list;
    for (int i = 0; i < n; ++i)
        list << QRect(10 * i, 5 * i + 1, 40 + i, 80 + i);
    return list;
}

// The i / 256 term breaks the 256-byte period that i * 7 alone would have: byte 0 is 0 but byte
// 256 is 1. A block put together at the wrong offset therefore does not match by chance.
QByteArray picture(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + i / 256) & 0xFF);
    return b;
}

// Gives the first bytes of each sent report in sending order, as hexadecimal joined by ";".
// Comparing only the heads leaves out the padding of the long reports.
QString reportHeads(SimHidFacet *hid, int bytes)
{
    QStringList parts;
    for (const SimHidFacet::SentReport &r : hid->sentReports())
        parts << QString::fromLatin1(r.bytes.left(bytes).toHex());
    return parts.join(QLatin1Char(';'));
}

// What the wide-view callback received, from whichever thread called it.
struct Frames
{
    // Guards the three lists, which grow together: entry i of each belongs to the same callback
    // call.
    QMutex lock;
    QList<QByteArray> bytes;
    // The pointers are only compared, never followed, since a thread object may be gone by the
    // time a test looks.
    QList<QThread *> threads;
    QStringList shapes;
} g_frames;

// Copies the frame bytes, so the record does not depend on the caller's buffer after the return.
// The shape text holds width, height, format and the last two arguments, as in "1280x720 1 0 0".
void onFrame(const unsigned char *frame, unsigned width, unsigned height, unsigned size, int format, int a, int b)
{
    QMutexLocker locker(&g_frames.lock);
    g_frames.bytes << QByteArray(reinterpret_cast<const char *>(frame), int(size));
    g_frames.threads << QThread::currentThread();
    g_frames.shapes << QStringLiteral("%1x%2 %3 %4 %5").arg(width).arg(height).arg(format).arg(a).arg(b);
}

// Takes the lock itself, so it must not be called while the caller holds it: the mutex is not
// recursive and the call would deadlock.
int frameCount()
{
    QMutexLocker locker(&g_frames.lock);
    return g_frames.bytes.size();
}

} // namespace

class TestCameraPackets : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        SimWorld::instance()->setStateFile(QString());
        // A check that fails in remoteKeys returns while this flag is still raised; lowering it
        // here keeps the following tests from seeing an update in progress.
        UVCZirRegistry::instance()->firmwareUpdating = false;
        QVERIFY(reset(threeCameras(), Road::BackEnd));
        QMutexLocker locker(&g_frames.lock);
        g_frames.bytes.clear();
        g_frames.threads.clear();
        g_frames.shapes.clear();
    }
    void cleanupTestCase()
    {
        releaseAll();
        UVCZirRegistry::setCameraFactory(UVCZirRegistry::CameraFactory());
    }

    void galleryPaging_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("zeroWidthAt"); // -1: none
        QTest::addColumn<int>("listed");
        QTest::addColumn<QList<int>>("pages");
        QTest::newRow("9 rectangles over two pages") << 9 << -1 << 9 << QList<int>({0, 1});
        QTest::newRow("7 rectangles ask for page 1 too") << 7 << -1 << 7 << QList<int>({0, 1});
        QTest::newRow("30 rectangles: at most 20 read") << 30 << -1 << 20 << QList<int>({0, 1, 2});
        QTest::newRow("a zero width is skipped") << 9 << 3 << 8 << QList<int>({0, 1});
        // The limit applies before the zero width is dropped: of 30 sent, the first 20 are read,
        // index 12 is among them, and 19 are listed.
        QTest::newRow("a zero width still counts toward 20") << 30 << 12 << 19 << QList<int>({0, 1, 2});
        QTest::newRow("one rectangle") << 1 << -1 << 1 << QList<int>({0});
    }
    void galleryPaging()
    {
        QFETCH(int, count);
        QFETCH(int, zeroWidthAt);
        QFETCH(int, listed);
        QFETCH(QList<int>, pages);
        auto gallery = SimGalleryPages::install(*uvc(1), 9);
        QList<QRect> sent = rects(count);
        if (zeroWidthAt >= 0)
            sent[zeroWidthAt].setWidth(0);
        gallery->setRects(SimGalleryPages::Bodies, sent);
        IfCamera cam;
        // Starts with a foreign rectangle, so the comparison below also shows that old content is
        // replaced and not added to.
        QList<QRect> got{QRect(1, 1, 1, 1)};
        // The answer is the number the camera holds, not the number listed: 30 here even when 20
        // or 19 arrive in the list.
        QCOMPARE(cam.getSmartGalleryHumanRects(got, 1), count);
        // The cut to 20 must come before the removal; the other way round a 21st rectangle would
        // move up and 20 would be expected instead of 19.
        QList<QRect> expected = sent.mid(0, 20);
        if (zeroWidthAt >= 0)
            expected.removeAt(zeroWidthAt);
        QCOMPARE(got.size(), listed);
        QCOMPARE(got, expected);
        QCOMPARE(gallery->pagesAsked(SimGalleryPages::Bodies), pages);
        // One acknowledgement per call, however many pages were asked.
        QCOMPARE(gallery->acknowledgements(), 1);
    }

    void galleryStatusDecides()
    {
        auto gallery = SimGalleryPages::install(*uvc(0), 9);
        IfCamera cam;
        // Nothing ready: no page asked, the list kept, still acknowledged.
        QList<QRect> got{QRect(1, 2, 3, 4)};
        QCOMPARE(cam.getSmartGalleryHumanRects(got, 0), 0);
        QCOMPARE(got, QList<QRect>({QRect(1, 2, 3, 4)}));
        QVERIFY(gallery->pagesAsked(SimGalleryPages::Bodies).isEmpty());
        QCOMPARE(gallery->acknowledgements(), 1);
        // Heads use their own bit and selector.
        gallery->setRects(SimGalleryPages::Heads, rects(3));
        // Only heads are set here, so the call for bodies finds nothing, yet it still
        // acknowledges.
        QCOMPARE(cam.getSmartGalleryHumanRects(got, 0), 0);
        QCOMPARE(gallery->acknowledgements(), 2);
        // Set again so that the head call does not depend on what the acknowledgement just before
        // left behind.
        gallery->setRects(SimGalleryPages::Heads, rects(3));
        QCOMPARE(cam.getSmartGalleryHeadRects(got, 0), 3);
        QCOMPARE(got, rects(3));
        QCOMPARE(gallery->pagesAsked(SimGalleryPages::Heads), QList<int>({0}));
        // A status that cannot be read: 0 and no acknowledgement.
        uvc(0)->injectFailure({9, 1, 0x81, -1});
        // With bodies present, the answer 0 below can only come from the failed status request.
        // The count stays at the 3 acknowledgements of the earlier calls.
        gallery->setRects(SimGalleryPages::Bodies, rects(2));
        QCOMPARE(cam.getSmartGalleryHumanRects(got, 0), 0);
        QCOMPARE(gallery->acknowledgements(), 3);
    }

    void presetPicture_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("failAt");   // packet that reports 0xEEEE, 0: none
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("received");
        QTest::addColumn<int>("requests");
        // A full packet brings 504 picture bytes, so 1108 bytes take 504 + 504 + 100, three
        // requests.
        QTest::newRow("3 packets, 1108 bytes") << "OPT51" << 1108 << 0 << 1 << 1108 << 3;
        // A picture that exactly fills its packet ends there, without a further request.
        QTest::newRow("one full packet") << "TX38" << 504 << 0 << 1 << 504 << 1;
        // The error makes the answer 0, but the 504 bytes of packet 1 stay in the image.
        QTest::newRow("device error at packet 2") << "OPT53" << 1108 << 2 << 0 << 504 << 2;
        QTest::newRow("a longer name gets nothing") << "OPT51 Plus" << 1108 << 0 << 0 << 0 << 0;
        QTest::newRow("the name must match its case") << "opt51" << 1108 << 0 << 0 << 0 << 0;
    }
    void presetPicture()
    {
        QFETCH(QString, model);
        QFETCH(int, size);
        QFETCH(int, failAt);
        QFETCH(int, answer);
        QFETCH(int, received);
        QFETCH(int, requests);
        worldZir(0)->setName(model);
        vendor(0)->setPresetPicture(4, picture(size));
        // Packet tag 20 is the 0x14 seen as the second byte of the report heads below.
        vendor(0)->failPacket(20, failAt);
        IfCamera cam;
        // The earlier content shows that picture bytes are appended to the caller's array, which
        // is not cleared first.
        QByteArray image("old");
        QCOMPARE(cam.getPresetPointImage(4, image, 0), answer);
        QCOMPARE(image, QByteArray("old") + picture(size).left(received));
        QCOMPARE(vendor(0)->packetRequests(20), requests);
        if (requests > 0) {
            // The first request ends with the preset number 4; each later one has 01 as its third
            // byte and no longer names the preset.
            QStringList heads({QStringLiteral("08140004")});
            for (int i = 1; i < requests; ++i)
                heads << QStringLiteral("08140100");
            QCOMPARE(reportHeads(hid(0), 4), heads.join(';'));
            QCOMPARE(hid(0)->sentReports().first().bytes.size(), 510);
        }
    }

    void presetPictureOfAnUnknownPreset()
    {
        worldZir(0)->setName("TX35 Pro");
        IfCamera cam;
        QByteArray image;
        QCOMPARE(cam.getPresetPointImage(9, image, 0), 0);
        QVERIFY(image.isEmpty());
        // The HID interface is asked for once even though no picture comes.
        QCOMPARE(worldZir(0)->reopens(), QList<int>({0}));
    }

    void remoteKeys()
    {
        IfCamera cam;
        // Report id 7, then the key, then its state: 07 21 01 is read as key 0x21, state 1.
        hid(0)->pushInputReport(0, QByteArray::fromHex("072101"));
        hid(0)->pushInputReport(0, QByteArray::fromHex("072200"));
        UVCZirRegistry::instance()->firmwareUpdating = true;
        int key = -1, state = -1;
        QCOMPARE(cam.getRemoteKey(&key, &state, 0), -1);
        UVCZirRegistry::instance()->firmwareUpdating = false;
        // The key reports were left for after the update.
        QCOMPARE(cam.getRemoteKey(&key, &state, 0), 0);
        QCOMPARE(QList<int>({key, state}), QList<int>({0x21, 1}));
        // Each call takes one report, oldest first; once both are gone the answer is -1 again.
        QCOMPARE(cam.getRemoteKey(&key, &state, 0), 0);
        QCOMPARE(QList<int>({key, state}), QList<int>({0x22, 0}));
        QCOMPARE(cam.getRemoteKey(&key, &state, 0), -1);
    }

    void wideViewFramesFromItsThread()
    {
        worldZir(1)->setName("OPT53");
        vendor(1)->setWideView(picture(804));
        {
            IfStreamWide wide(&onFrame);
            wide.setPullIntervalMs(1);
            wide.start(1);
            QTRY_VERIFY_WITH_TIMEOUT(frameCount() >= 2, 10000);
            wide.stop();
            // The thread must have ended before the object goes out of scope and before the lists
            // are checked, so that no callback still adds to them.
            QVERIFY(wide.wait(10000));
        }
        QMutexLocker locker(&g_frames.lock);
        for (int i = 0; i < g_frames.bytes.size(); ++i) {
            QCOMPARE(g_frames.bytes.at(i), picture(804));
            QCOMPARE(g_frames.shapes.at(i), QStringLiteral("1280x720 1 0 0"));
            QVERIFY(g_frames.threads.at(i) != QCoreApplication::instance()->thread());
        }
        // Each picture: the empty first request, then the single byte 1.
        const QStringList heads = reportHeads(hid(1), 3).split(';');
        // Only the first two heads are compared, because the number of pictures pulled depends on
        // timing.
        QCOMPARE(heads.mid(0, 2), QStringList({"081200", "081201"}));
    }

    void wideViewOnlyOnItsModels()
    {
        IfStreamWide wide(&onFrame);
        worldZir(0)->setName("OPT51 Plus");
        vendor(0)->setWideView(picture(804));
        QCOMPARE(wide.pullWideView(), 0);
        worldZir(0)->setName("OPT51");
        vendor(0)->failPacket(18, 2);
        QCOMPARE(wide.pullWideView(), 0);
        vendor(0)->failPacket(18, 0);
        QCOMPARE(wide.pullWideView(), 804);
        worldZir(0)->setName("OPT47");
        wide.setPullIntervalMs(1);
        wide.start(0);
        QTest::qWait(50);
        wide.stop();
        QVERIFY(wide.wait(10000));
        // The direct pull above returned 804 bytes, yet no frame was recorded: pullWideView does
        // not call the callback. The started thread delivers nothing either, as OPT47 is not a
        // wide-view model.
        QCOMPARE(frameCount(), 0);
        // Two requests from the pull that failed at packet 2 and two from the complete one; the
        // two other names cause none.
        QCOMPARE(vendor(0)->packetRequests(18), 4);
    }

    void streamPollInterval_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("interval");
        QTest::newRow("OPT31+") << "OPT31+" << 8000;
        QTest::newRow("OPT31") << "OPT31" << 8000;
        // The name is compared whole, not by its beginning, so this one gets the ordinary 2000.
        QTest::newRow("a longer OPT31 name") << "OPT31 Lite" << 2000;
        QTest::newRow("OPT47") << "OPT47" << 2000;
    }
    void streamPollInterval()
    {
        QFETCH(QString, model);
        QFETCH(int, interval);
        worldZir(0)->setName(model);
        IfStream stream(nullptr, 0, 0);
        QCOMPARE(stream.statusIntervalMs(), interval);
    }

    void streamVideoInUse()
    {
        IfStream stream(nullptr, 1, 0);
        QSignalSpy used(&stream, &IfStream::notifyVideoUsed);
        QByteArray word = QByteArray::fromHex("0100");
        // Writes the status straight into the simulated camera: request 0x01 is SET_CUR, with
        // selector 11 in the high byte of wValue and unit 5 in the high byte of wIndex.
        QVERIFY(uvc(1)->handleRequest(0x21, 0x01, 11 << 8, 5 << 8, 2, word));
        stream.onCheckNotify();
        QCOMPARE(stream.isVideoUsed(), true);
        word = QByteArray::fromHex("0201");
        QVERIFY(uvc(1)->handleRequest(0x21, 0x01, 11 << 8, 5 << 8, 2, word));
        stream.onCheckNotify();
        QCOMPARE(stream.isVideoUsed(), false);
        UVCZirRegistry::instance()->firmwareUpdating = true;
        // Drops the requests logged so far, so an empty log afterwards proves that the poll during
        // an update sent nothing.
        uvc(1)->clearRequests();
        stream.onCheckNotify();
        UVCZirRegistry::instance()->firmwareUpdating = false;
        QVERIFY(uvc(1)->requests().isEmpty());
        // One signal for each change of state; the poll during the update adds none.
        QCOMPARE(used.count(), 2);
        QCOMPARE(used.at(0).at(0).toBool(), true);
        QCOMPARE(used.at(1).at(0).toBool(), false);
    }

    void streamWithoutCamera()
    {
        IfStream stream(&onFrame, 6, 0);
        QSignalSpy used(&stream, &IfStream::notifyVideoUsed);
        QCOMPARE(stream.statusIntervalMs(), 0);
        QCOMPARE(stream.startPreview(640, 480), -1);
        QVERIFY(stream.getDeviceList().isEmpty());
        QVERIFY(stream.getCurrentSerialNumber().isNull());
        QCOMPARE(stream.findVendorDevice(), 0);
        // Lets the event loop run, so that a status poll started by mistake would have time to
        // signal.
        QTest::qWait(20);
        QCOMPARE(used.count(), 0);
    }

    void streamUserValueAndDevice()
    {
        // The callback must not be null here: WorldZir refuses a null one with -1 and records no
        // text.
        IfStream stream(&onFrame, 1, 5);
        QCOMPARE(stream.startPreview(1280, 720), 0);
        QCOMPARE(stream.startPreview(640, 480, 3), 0);
        QCOMPARE(stream.startPreview(640, 480, -1), 0);
        QCOMPARE(stream.startKSCStream(1920, 1080), 0);
        // Construction sets the callback once, then each start sets it again before its stream.
        // The user value 3 replaces 5 and is kept: -1 leaves it as it is, and the KSC start uses
        // it too.
        QCOMPARE(worldZir(1)->videoCalls(), QStringList({"callback 5", "callback 5", "start 0 1280x720", "callback 3",
                                                    "start 0 640x480", "callback 3", "start 0 640x480", "callback 3",
                                                    "ksc 0 1920x1080"}));
        // Another device behind the stream: the new index takes the callback.
        stream.setDevice(QStringLiteral("/dev/x"), 2, 7);
        QCOMPARE(stream.cameraIndex(), 2);
        // The new camera gets the callback only; no stream is started on it.
        QCOMPARE(worldZir(2)->videoCalls(), QStringList({"callback 7"}));
        QSignalSpy removed(&stream, &IfStream::deviceRemove);
        // The connections stay with the camera object of construction.
        QMetaObject::invokeMethod(worldZir(1), "deviceRemove", Q_ARG(QString, QStringLiteral("OPT47")));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.first().first().toString(), QStringLiteral("OPT47"));
    }

    void streamReleasesItsIndex()
    {
        UVCZirPtr kept = getUVCZirInstance(2);
        {
            IfStream stream(nullptr, 2, 0);
            // While the stream lives, the index still leads to the same object; its destruction is
            // what releases the index.
            QCOMPARE(getUVCZirInstance(2), kept);
        }
        // A new object for the index; the old one lives on with its user.
        UVCZirPtr fresh = getUVCZirInstance(2);
        QVERIFY(fresh);
        QVERIFY(fresh != kept);
        // Only this test still holds the old object, so neither the registry nor the stream kept a
        // reference.
        QCOMPARE(kept.use_count(), 1);
    }
};

ORBICON_TEST_MAIN(TestCameraPackets)
#include "tst_camerapackets.moc"
