// Capture discovery with the virtual camera's plug-in in the DAL folder:
// its device is listed, and a session on it gets the plug-in's frames.
#include "TestEnv.h"
#include "TestMain.h"
#include "capture/CaptureDeviceProvider.h"
#include "capture/DalPlugIns.h"
#include "cmio/CmioDispatch.h"
#include "xpc/XpcThreads.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <sys/prctl.h>

namespace {

class Frames : public CaptureDelegate
{
public:
    void captureOutputDidOutputSampleBuffer(const CaptureFrame &frame) override
    {
        subtypes << frame.subtype;
        sizes << QSize(frame.width, frame.height);
        planes << frame.planes.size();
        firstBytes << (frame.planes.isEmpty() || !frame.planes[0].base ? -1 : int(frame.planes[0].base[0]));
    }
    void captureOutputDidDropSampleBuffer() override {}
    QList<quint32> subtypes;
    QList<QSize> sizes;
    QList<int> planes;
    QList<int> firstBytes;
};

} // namespace

class TestDalCapture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // As the run script does: a link to the built plug-in.
        QVERIFY(QDir().mkpath(DalPlugIns::folder()));
        QVERIFY(QFile::link(TestEnv::program("ZoltVirtualZir.so"), DalPlugIns::folder() + "/ZoltVirtualZir.so"));
        ::prctl(PR_SET_NAME, "Orbicon-dalcap", 0, 0, 0);
    }

    void cleanupTestCase()
    {
        DalPlugIns::instance()->shutdown();
        Cmio::stopAllTimers();
        XpcThreads::joinAll();
    }

    void discoveryListsThePlugInsDevice()
    {
        const QList<CaptureDeviceInfo> devices = CaptureDeviceProvider::instance()->discoverVideoDevices();
        const auto it = std::find_if(devices.cbegin(), devices.cend(),
                                     [](const CaptureDeviceInfo &d) { return d.uniqueId == "Zolt Device"; });
        QVERIFY(it != devices.cend());
        QCOMPARE(it->localizedName, QStringLiteral("Zolt USB VZir"));
        QCOMPARE(it->modelId, QStringLiteral("Zolt Model"));
        QCOMPARE(it->manufacturer, QStringLiteral("Zolt Inc."));
        QCOMPARE(std::count_if(devices.cbegin(), devices.cend(),
                               [](const CaptureDeviceInfo &d) { return d.uniqueId == "Zolt Device"; }),
                 1);
        // Loaded once: a second discovery lists the same device from the same plug-in.
        QCOMPARE(DalPlugIns::instance()->devices().size(), 1);
    }

    // Inside the application with no source the plug-in shows black ARGB
    // frames; they reach the session's delegate at the plug-in's rate, in
    // the pixel format the output asked for, as a capture framework hands
    // them to a data output.
    void sessionGetsThePlugInsFrames_data()
    {
        QTest::addColumn<quint32>("asked");
        QTest::addColumn<quint32>("subtype");
        QTest::addColumn<int>("planes");
        QTest::addColumn<int>("firstByte"); // black: alpha 255, or video-range luma 16
        QTest::newRow("NV12") << PixelFormat::NV12 << PixelFormat::NV12 << 2 << 16;
        QTest::newRow("I420") << PixelFormat::I420 << PixelFormat::I420 << 3 << 16;
        QTest::newRow("ARGB") << PixelFormat::ARGB32 << PixelFormat::ARGB32 << 1 << 255;
        QTest::newRow("none asked: the plug-in's own") << quint32(0) << PixelFormat::ARGB32 << 1 << 255;
    }

    void sessionGetsThePlugInsFrames()
    {
        QFETCH(quint32, asked);
        QFETCH(quint32, subtype);
        QFETCH(int, planes);
        QFETCH(int, firstByte);
        Frames frames;
        std::unique_ptr<CaptureSession> session(CaptureDeviceProvider::instance()->createSession("Photo"));
        QVERIFY(session->addInput("Zolt Device"));
        CaptureOutputSettings settings;
        settings.pixelFormat = asked;
        QVERIFY(session->addVideoOutput("Zolt Device", settings, &frames));
        session->startRunning();
        QTRY_VERIFY_WITH_TIMEOUT(frames.subtypes.size() >= 3, 30000);
        session->stopRunning();
        QCOMPARE(frames.subtypes.first(), subtype);
        QCOMPARE(frames.sizes.first(), QSize(1920, 1080));
        QCOMPARE(frames.planes.first(), planes);
        QCOMPARE(frames.firstBytes.first(), firstByte);
        // Frames the host had taken already are not handed on any more.
        const int seen = frames.subtypes.size();
        QTest::qWait(200);
        QCOMPARE(frames.subtypes.size(), seen);
    }
};

ORBICON_TEST_MAIN(TestDalCapture)
#include "tst_dalcapture.moc"
