/*
 * Runs the camera commands through the back end against two simulated HID devices, a camera at
 * index 0 and a speakerphone at index 1. Before each test, init builds a fresh world and gives
 * each device a SimVendorHid as its responder. A test then prepares that vendor object, calls
 * IfCamera or IfStreamWide, and compares what came back or what the device saw. Frames arrive
 * through a callback into a locked global list and coordinate texts through a signal, so those
 * tests wait with a timeout.
 */
#include "TestMain.h"

#include "MacBackEndFixture.h"

#include "IfCamera.h"
#include "IfStreamWide.h"
#include "USBMicHandler.h"
#include "UVCZirRegistry.h"

#include "sim/SimVendorHid.h"

#include <QJsonObject>
#include <QMutex>
#include <QSignalSpy>

#include <memory>

// The camera commands on the camera back end itself: its HID road, its
// reply buffers and their sorting, against simulated devices that speak the
// maker's vendor protocol.

using namespace MacBackEndFixture;

namespace {

QMutex g_lock;
QList<QByteArray> g_frames;

// Copies the frame under the lock, since the callback may run on another thread than the one
// polling g_frames.
void onFrame(const unsigned char *frame, unsigned, unsigned, unsigned size, int, int, int)
{
    QMutexLocker locker(&g_lock);
    g_frames << QByteArray(reinterpret_cast<const char *>(frame), int(size));
}

QByteArray picture(int size)
{
    QByteArray b(size, '\0');
    // Byte i is (13 * i + 5) mod 256, so byte 0 is 5, byte 1 is 18 and byte 20 is 9. As 13 is odd,
    // the pattern repeats only after 256 bytes, so a packet joined at a wrong offset shows unless
    // it is off by a multiple of 256.
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 13 + 5) & 0xFF);
    return b;
}

} // namespace

class TestCommandsOverHid : public QObject
{
    Q_OBJECT

    QMap<QString, std::shared_ptr<SimVendorHid>> m_vendors;

    SimVendorHid *vendorOf(const QString &serial) { return m_vendors.value(serial).get(); }

    void releaseAll()
    {
        for (int i = 0; i < 8; ++i)
            releaseUVCZirInstance(i);
        releaseUVCZirInstance(255);
    }

private slots:
    void initTestCase()
    {
        UVCZirRegistry::setCameraFactory(UVCZirRegistry::CameraFactory());
        SimWorld::instance()->setStateFile(QString());
    }

    void init()
    {
        releaseAll();
        // The HID facet is registered before the world is built, because the JSON below gives each
        // device a hid entry.
        SimHidFacet::registerWith(SimWorld::instance());
        // An OPT51 camera (index 0) and a HALO80 speakerphone (index 1).
        QVERIFY(SimWorld::instance()->resetFromJson(world(
            {camera("0x0114", "Zolt OPT51", "CAM1", "0x14100000", ",\"hid\":{}"),
             "{\"vendorId\":\"0x34a1\",\"productId\":\"0x0204\",\"serialNumber\":\"SPK1\",\"name\":\"Zolt K27\","
             "\"locationId\":\"0x14200000\",\"hid\":{}}"})));
        m_vendors.clear();
        for (const QString &serial : {QStringLiteral("CAM1"), QStringLiteral("SPK1")}) {
            auto vendor = std::make_shared<SimVendorHid>();
            m_vendors.insert(serial, vendor);
            // The responder holds its own shared_ptr, so the vendor object outlives
            // m_vendors.clear() for as long as the responder is kept.
            hidOf(serial)->setResponder([vendor](int iface, const QByteArray &r) { return vendor->answer(iface, r); });
        }
    }
    void cleanupTestCase() { releaseAll(); }

    void optionsReachTheCamera()
    {
        IfCamera cam;
        QCOMPARE(cam.setOptionCmd("net_name", "room \"A\"", true, false, 0, 200), 0);
        QCOMPARE(vendorOf("CAM1")->option("net_name").toString(), QStringLiteral("room \"A\""));
        // Taken before the reads below, so the last report is still the one from the write.
        const QList<SimHidFacet::SentReport> sent = hidOf("CAM1")->sentReports();
        QVERIFY(!sent.isEmpty());
        QCOMPARE(sent.last().bytes.left(2), QByteArray("\x08\xf0", 2));
        vendorOf("CAM1")->setOption("vol", 12);
        int n = 0;
        QCOMPARE(cam.getOptionCmd("vol", &n, false, 0), 0);
        QCOMPARE(n, 12);
        QString text;
        QCOMPARE(cam.getOptionStrCmd("net_name", &text, false, 0), 0);
        // The string option comes back as JSON text: the outer quotes stay and the inner ones are
        // escaped.
        QCOMPARE(text, QStringLiteral("\"room \\\"A\\\"\""));
        vendorOf("CAM1")->setOptionFails("net_name", true);
        QCOMPARE(cam.setOptionCmd("net_name", "x", true, false, 0, 200), -1);
        QCOMPARE(cam.getOptionStrCmd("net_name", &text, false, 0), -1);
    }

    void presetPictureInThreePackets()
    {
        vendorOf("CAM1")->setPresetPicture(2, picture(1108));
        IfCamera cam;
        QByteArray image;
        // Success is 1 here, where the option commands answer 0.
        QCOMPARE(cam.getPresetPointImage(2, image, 0), 1);
        QCOMPARE(image.size(), 1108);
        QCOMPARE(image, picture(1108));
        QCOMPARE(vendorOf("CAM1")->packetRequests(20), 3);
    }

    void wideViewFrames()
    {
        vendorOf("CAM1")->setWideView(picture(804));
        {
            IfStreamWide wide(&onFrame);
            wide.setPullIntervalMs(1);
            wide.start(0);
            // The lambda takes and drops the lock on each poll, so the callback can add frames in
            // between. Leaving the block destroys the stream before the frames are examined.
            QTRY_VERIFY_WITH_TIMEOUT([] { QMutexLocker l(&g_lock); return !g_frames.isEmpty(); }(), 15000);
        }
        QMutexLocker locker(&g_lock);
        QCOMPARE(g_frames.first(), picture(804));
    }

    void coordinateReadAsText()
    {
        // The request left in the reply buffer makes the back end read the
        // speakerphone's coordinate buffer, where this reply is sorted.
        vendorOf("SPK1")->setOption("ado_coord", QJsonObject{{"spkphone", QJsonObject{{"x", 10}}}});
        IfCamera cam;
        QString text;
        QCOMPARE(cam.getOptionStrCmd("ado_coord", &text, true, 1), 0);
        QCOMPARE(text, QStringLiteral("{\"spkphone\":{\"x\":10"));
    }

    void talkerCoordinates()
    {
        // The speakerphone's coordinate reports name it.
        vendorOf("SPK1")->setOption("ado_coord", QJsonObject{{"spkphone", QJsonObject{{"x", 10}}}});
        vendorOf("SPK1")->setOption("ado_3d_tracking_en", 1);
        IfCamera cam;
        QSignalSpy texts(&cam, &IfCamera::coordinateReceived);
        QVERIFY(cam.startUSBMicHandler(1));
        QTRY_VERIFY_WITH_TIMEOUT(!texts.isEmpty(), 15000);
        QCOMPARE(texts.first().first().toString(), QStringLiteral("{\"spkphone\":{\"x\":10}}}"));
        // The switch is read at start and again every tenth pass.
        cam.usbMicHandler()->setPassIntervalMs(1);
        // The 1 ms interval brings the tenth pass round well within the timeout.
        QTRY_COMPARE_WITH_TIMEOUT(cam.usbMicHandler()->trackingEnabled(), 1, 15000);
        // The camera is no HALO80: it gets no poller.
        QVERIFY(!cam.startUSBMicHandler(0));
    }
};

ORBICON_TEST_MAIN(TestCommandsOverHid)
#include "tst_commandsoverhid.moc"
