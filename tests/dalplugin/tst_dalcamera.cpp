// The plug-in's own capture of a camera of the simulated world, driven by
// the relay's open requests as the stream receives them.
#include "CameraCommunicator.h"
#include "LogCapture.h"
#include "PlistFile.h"
#include "TestEnv.h"
#include "TestMain.h"
#include "ZoltStream.h"
#include "capture/CaptureDeviceProvider.h"
#include "cmio/CmioDispatch.h"
#include "xpc/XpcThreads.h"

#include <QFile>
#include <QtTest>

#include <sys/prctl.h>

namespace {

constexpr int kWaitMs = 30000;

// Names the calling thread, which for the main thread is the process name; the kernel keeps 15
// bytes. The tests choose their host with it: "Orbicon" for the application, "dalcamera" for
// another one.
void setProcessName(const char *name) { ::prctl(PR_SET_NAME, name, 0, 0, 0); }

// Sends nothing on: it counts the open notices and notes each frame's size, for the tests to
// compare.
class RecordingRelay : public StreamRelay
{
public:
    void setBundleName(const QString &) override {}
    void setDelegate(std::shared_ptr<XPCClientManagerDelegate>) override {}
    void registerClient() override {}
    void broadcastClientWillDisconnect() override {}
    void broadcastFrameData(const QByteArray &frame, int rowByte) override
    {
        // The lock lets frames come in on another thread while the test polls the counts.
        std::lock_guard<std::mutex> guard(mutex);
        frames << QStringLiteral("%1 %2").arg(frame.size()).arg(rowByte);
    }
    void broadcastSmartDirectorFrameData(const QByteArray &, int, int, int, int) override {}
    void notifyServerCameraOpen() override
    {
        std::lock_guard<std::mutex> guard(mutex);
        ++opened;
    }
    int openCount() const
    {
        std::lock_guard<std::mutex> guard(mutex);
        return opened;
    }
    int frameCount() const
    {
        std::lock_guard<std::mutex> guard(mutex);
        return frames.size();
    }
    // Returns a copy, so the caller can read it after the lock is released.
    QStringList framesSent() const
    {
        std::lock_guard<std::mutex> guard(mutex);
        return frames;
    }

    mutable std::mutex mutex;
    int opened = 0;
    QStringList frames;
};

} // namespace

class TestDalCamera : public QObject
{
    Q_OBJECT

    std::shared_ptr<RecordingRelay> m_relay;
    std::shared_ptr<ZoltStream> m_stream;
    QString m_camera;
    std::unique_ptr<LogCapture> m_log;

    CaptureFormat activeFormat() const { return CaptureDeviceProvider::instance()->activeFormat(m_camera); }

private slots:
    void initTestCase()
    {
        const auto devices = CaptureDeviceProvider::instance()->devicesWithMediaType(true);
        // The plug-in's own device is passed over; of several others the last is kept. If none is
        // left, the check below fails and no test runs.
        for (const CaptureDeviceInfo &d : devices)
            if (d.uniqueId != QLatin1String("Zolt Device"))
                m_camera = d.uniqueId;
        QVERIFY(!m_camera.isEmpty());
    }

    // Gives each test a new relay and stream, and puts back what outlives a test: the settings
    // file, the process name and the camera's format.
    void init()
    {
        m_log = std::make_unique<LogCapture>();
        // busyRoutesRefuse() writes this file, and its routes would otherwise stay on for the next
        // test.
        QFile::remove(ZoltStream::settingsPath());
        // Another host is the default; tests of the application change the name before their
        // request.
        setProcessName("dalcamera");
        m_relay = std::make_shared<RecordingRelay>();
        ZoltStream::Options o;
        o.relay = m_relay;
        o.startCpuListening = false;
        m_stream = ZoltStream::create(o);
        // Every open request starts from the camera's first format.
        CaptureDeviceProvider *p = CaptureDeviceProvider::instance();
        QVERIFY(p->lockForConfiguration(m_camera));
        // This format is 640 wide, so a width of 640 in the tests below means the format was not
        // touched.
        p->setActiveFormat(m_camera, p->deviceWithUniqueId(m_camera).formats.first());
        p->unlockForConfiguration(m_camera);
    }

    // Also runs after a failed test, which may have left the capture on. The communicator is one
    // for the whole process, so the capture has to end before the stream goes and the next test
    // begins.
    void cleanup()
    {
        m_stream->onReceiveOpeningUVCCameraByClient(QString());
        QTRY_VERIFY(!CameraCommunicator::sharedInstance()->isRunning());
        m_stream.reset();
        m_log.reset();
    }

    void cleanupTestCase()
    {
        Cmio::stopAllTimers();
        XpcThreads::joinAll();
    }

    // Inside the application: the capture runs, the relay hears that this
    // client opened the camera, and with body rectangles but none found
    // each frame goes back whole as ARGB; an empty first opener stops it.
    void opensInsideTheApplication()
    {
        setProcessName("Orbicon");
        // Sent before the open request, so that even the first frame, checked below, is handled
        // with body rectangles in force.
        m_stream->onReceiveCoordinates({{"body", QVariantList()}});
        m_stream->onReceiveOpenUVCCameraByUniqueId(m_camera);
        QTRY_COMPARE_WITH_TIMEOUT(m_relay->openCount(), 1, kWaitMs);
        QVERIFY(CameraCommunicator::sharedInstance()->isRunning());
        // A second frame shows that the capture goes on after the first.
        QTRY_VERIFY_WITH_TIMEOUT(m_relay->frameCount() >= 2, kWaitMs);
        // ARGB takes 4 bytes a pixel: 1920 * 4 = 7680 a row, times 1080 rows = 8294400.
        QCOMPARE(m_relay->framesSent().first(), QStringLiteral("8294400 7680"));
        QCOMPARE(activeFormat().width, 1920);
        QCOMPARE(activeFormat().subtype, PixelFormat::MJPEG);
        m_stream->onReceiveOpeningUVCCameraByClient(QString());
        QTRY_VERIFY(!CameraCommunicator::sharedInstance()->isRunning());
        QVERIFY(LogCapture::contains("ZoltVirtualZir: startSession Start AVCaptureSession."));
    }

    // Another host only sets the camera and its format.
    void otherHostSetsTheFormatOnly()
    {
        // The name is still "dalcamera" from init(). The checks follow at once, so the camera and
        // format must be set before the call returns.
        m_stream->onReceiveOpenUVCCameraByUniqueId(m_camera);
        QCOMPARE(CameraCommunicator::sharedInstance()->currentDeviceUniqueId(), m_camera);
        QCOMPARE(activeFormat().width, 1920);
        QCOMPARE(activeFormat().height, 1080);
        QCOMPARE(m_relay->openCount(), 0);
        QVERIFY(!CameraCommunicator::sharedInstance()->isRunning());
    }

    // With RTSP or smart director on the request only clears the camera route.
    void busyRoutesRefuse_data()
    {
        QTest::addColumn<QVariantMap>("settings");
        QTest::newRow("rtsp") << QVariantMap {{"rtsp_enable", true}};
        QTest::newRow("smart director")
            << QVariantMap {{"smart_director_setting", QVariantMap {{"smart_director_enable", true}}}};
    }

    void busyRoutesRefuse()
    {
        QFETCH(QVariantMap, settings);
        // As the application, which may open the camera, so the refusal can only come from the
        // settings.
        setProcessName("Orbicon");
        // One planar 4:2:0 frame, 3072 bytes of luma and 1536 of chroma. It turns the camera route
        // on, so that the request can be seen to clear it.
        m_stream->onReceiveYUVFrameData(QByteArray(64 * 48 * 3 / 2, 16), 64, 48);
        QVERIFY(m_stream->onCameraOpening());
        QVERIFY(PlistFile::write(ZoltStream::settingsPath(), settings, QFile::ReadOwner | QFile::WriteOwner));
        // A marker: if it is still there after the request, the camera was not set.
        CameraCommunicator::sharedInstance()->setCurrentDeviceUniqueID(QStringLiteral("before"));
        m_stream->onReceiveOpenUVCCameraByUniqueId(m_camera);
        QVERIFY(!m_stream->onCameraOpening());
        QCOMPARE(CameraCommunicator::sharedInstance()->currentDeviceUniqueId(), QStringLiteral("before"));
        QCOMPARE(activeFormat().width, 640);
        QCOMPARE(m_relay->openCount(), 0);
    }

    // Only a format of the asked size is taken; an unknown camera changes nothing.
    void formatOfTheAskedSize()
    {
        CameraCommunicator *c = CameraCommunicator::sharedInstance();
        // The camera does have a 1920x1080 format, so here it is the unknown id that keeps the
        // change from happening.
        c->setCurrentDeviceUniqueID(QStringLiteral("no such camera"));
        c->setSpecifyVideoFormatWithWidth(1920, 1080);
        QCOMPARE(activeFormat().width, 640);
        c->setCurrentDeviceUniqueID(m_camera);
        // The width alone fits a format, 1280x720, which the last step takes; with the wrong
        // height it must be passed over.
        c->setSpecifyVideoFormatWithWidth(1280, 1080);
        QCOMPARE(activeFormat().width, 640);
        c->setSpecifyVideoFormatWithWidth(1280, 720);
        QCOMPARE(activeFormat().width, 1280);
    }
};

ORBICON_TEST_MAIN(TestDalCamera)
#include "tst_dalcamera.moc"
