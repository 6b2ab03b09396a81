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
    }
    void captureOutputDidDropSampleBuffer() override {}
    QList<quint32> subtypes;
    QList<QSize> sizes;
    QList<int> planes;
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
    // frames; they reach the session's delegate at the plug-in's rate.
    void sessionGetsThePlugInsFrames()
    {
        Frames frames;
        std::unique_ptr<CaptureSession> session(CaptureDeviceProvider::instance()->createSession("Photo"));
        QVERIFY(session->addInput("Zolt Device"));
        CaptureOutputSettings settings;
        settings.pixelFormat = PixelFormat::NV12;
        QVERIFY(session->addVideoOutput("Zolt Device", settings, &frames));
        session->startRunning();
        QTRY_VERIFY_WITH_TIMEOUT(frames.subtypes.size() >= 3, 30000);
        QCOMPARE(frames.subtypes.first(), PixelFormat::ARGB32);
        QCOMPARE(frames.sizes.first(), QSize(1920, 1080));
        QCOMPARE(frames.planes.first(), 1);
        session->stopRunning();
        // Frames the host had taken already are not handed on any more.
        const int seen = frames.subtypes.size();
        QTest::qWait(200);
        QCOMPARE(frames.subtypes.size(), seen);
    }
};

ORBICON_TEST_MAIN(TestDalCapture)
#include "tst_dalcapture.moc"
