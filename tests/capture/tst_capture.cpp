/*
 * Runs the simulated capture provider and its sessions by themselves, with devices attached by
 * hand instead of through SimWorld. A session gets its input, then an output with a delegate, and
 * is then started. RecordingDelegate copies each frame it is given, so sizes, strides and pixels
 * can be compared after later frames have arrived. Frames come either on request through
 * deliverFrames() or from the running session itself.
 */
#include "TestMain.h"

#include "capture/sim/SimCaptureProvider.h"
#include "capture/sim/SimCaptureSession.h"
#include "capture/sim/TestPattern.h"

#include <QSignalSpy>

namespace {

struct RecordingDelegate : CaptureDelegate
{
    struct Frame
    {
        quint32 subtype;
        int width, height;
        QVector<int> bytesPerRow;
        QVector<QByteArray> planes;
    };
    QList<Frame> frames;
    int drops = 0;

    void captureOutputDidOutputSampleBuffer(const CaptureFrame &f) override
    {
        Frame copy{f.subtype, f.width, f.height, {}, {}};
        for (const CapturePlane &p : f.planes) {
            copy.bytesPerRow << p.bytesPerRow;
            // The copy takes whole rows, padding included, so a pixel is found through bytesPerRow
            // and not through the width. It also owns its bytes, whatever becomes of the memory at
            // p.base.
            copy.planes << QByteArray(reinterpret_cast<const char *>(p.base), p.bytesPerRow * p.height);
        }
        frames << copy;
    }
    void captureOutputDidDropSampleBuffer() override { ++drops; }
};

CaptureDeviceInfo camera(const QString &uid)
{
    CaptureDeviceInfo d;
    d.uniqueId = uid;
    d.modelId = QStringLiteral("UVC Camera VendorID_11 ProductID_22");
    d.localizedName = QStringLiteral("Zolt OPT47");
    d.formats = {{1280, 720, PixelFormat::MJPEG}, {1920, 1080, PixelFormat::MJPEG}};
    return d;
}

} // namespace

class TestCapture : public QObject
{
    Q_OBJECT
private slots:
    void hotPlugNotifications()
    {
        SimCaptureProvider provider;
        QSignalSpy connected(&provider, &CaptureDeviceProvider::deviceWasConnected);
        QSignalSpy disconnected(&provider, &CaptureDeviceProvider::deviceWasDisconnected);
        provider.attachDevice(camera(QStringLiteral("0x14200000abcd1234")));
        CaptureDeviceInfo mic;
        mic.uniqueId = QStringLiteral("mic-1");
        mic.hasVideo = false;
        mic.hasAudio = true;
        provider.attachDevice(mic);
        QCOMPARE(connected.size(), 2);
        // Both devices were announced, but each list filters by kind: the microphone is absent
        // from the video list and alone in the list for false.
        QCOMPARE(provider.discoverVideoDevices().size(), 1);
        QCOMPARE(provider.devicesWithMediaType(false).size(), 1);
        provider.detachDevice(QStringLiteral("0x14200000abcd1234"));
        QCOMPARE(disconnected.size(), 1);
        QCOMPARE(disconnected.first().first().value<CaptureDeviceInfo>().uniqueId, QStringLiteral("0x14200000abcd1234"));
        QVERIFY(provider.discoverVideoDevices().isEmpty());
    }

    void sessionDeliversTheMovingPicture_data()
    {
        QTest::addColumn<quint32>("format");
        QTest::addColumn<int>("padding");
        QTest::newRow("I420") << PixelFormat::I420 << 0;
        // Padding makes a row longer than its pixels need, which brings out code that takes the
        // width for the stride.
        QTest::newRow("I420 padded") << PixelFormat::I420 << 64;
        QTest::newRow("NV12") << PixelFormat::NV12 << 0;
        QTest::newRow("ARGB") << PixelFormat::ARGB32 << 32;
        QTest::newRow("YUYV") << PixelFormat::YUYV << 0;
    }
    void sessionDeliversTheMovingPicture()
    {
        QFETCH(quint32, format);
        QFETCH(int, padding);
        SimCaptureProvider provider;
        provider.attachDevice(camera(QStringLiteral("cam")));
        std::unique_ptr<CaptureSession> session(provider.createSession(QStringLiteral("Photo")));
        auto *sim = static_cast<SimCaptureSession *>(session.get());
        // With automatic frames off, the calls of deliverFrames() are the only source, so the
        // count of 2 is exact.
        sim->setAutomaticFrames(false);
        sim->setRowPadding(padding);
        RecordingDelegate delegate;
        QVERIFY(session->addInput(QStringLiteral("cam")));
        QVERIFY(!session->addInput(QStringLiteral("missing")));
        QVERIFY(session->addVideoOutput(QStringLiteral("cam"), {640, 360, format, true}, &delegate));
        session->startRunning();
        sim->deliverFrames();
        sim->deliverFrames();
        QCOMPARE(delegate.frames.size(), 2);

        // Bytes per pixel of plane 0 only: in I420 and NV12 that plane holds just brightness, one
        // byte each.
        const int bpp = format == PixelFormat::ARGB32 ? 4 : format == PixelFormat::YUYV ? 2 : 1;
        const int planes = format == PixelFormat::I420 ? 3 : format == PixelFormat::NV12 ? 2 : 1;
        for (const auto &f : qAsConst(delegate.frames)) {
            QCOMPARE(f.subtype, format);
            QCOMPARE(f.width, 640);
            QCOMPARE(f.planes.size(), planes);
            // Padded I420 gives 640 * 1 + 64 = 704 bytes, ARGB 640 * 4 + 32 = 2592.
            QCOMPARE(f.bytesPerRow[0], 640 * bpp + padding);
        }
        // The white bar moves by one step from frame 0 to frame 1.
        const int x0 = TestPattern::barX(0, 640), x1 = TestPattern::barX(1, 640);
        QVERIFY(x1 != x0);
        const int probe = x1 + TestPattern::barWidth(640) - 1; // inside bar 1, outside bar 0
        // Reads one pixel of the top row: the red byte behind alpha for ARGB, the brightness byte
        // for the others. For x = 10 that is byte 41 in ARGB, 20 in YUYV and 10 in the planar
        // formats.
        auto sample = [&](int frame, int x) {
            const QByteArray &row = delegate.frames[frame].planes[0];
            return format == PixelFormat::ARGB32 ? quint8(row[x * 4 + 1])
                   : format == PixelFormat::YUYV ? quint8(row[x * 2])
                                                 : quint8(row[x]);
        };
        // White is 255 in RGB, but brightness in video range ends at 235.
        const quint8 white = format == PixelFormat::ARGB32 ? 255 : 235;
        QCOMPARE(sample(1, probe), white);
        QVERIFY(sample(0, probe) != white);
        QCOMPARE(sample(0, x0), white);

        // A detached device sends no more frames.
        provider.detachDevice(QStringLiteral("cam"));
        sim->deliverFrames();
        QCOMPARE(delegate.frames.size(), 2);
        QCOMPARE(sim->requestLog().first(), QStringLiteral("addInput cam"));
    }

    void runningSessionProducesFramesByItself()
    {
        SimCaptureProvider provider;
        provider.attachDevice(camera(QStringLiteral("cam")));
        std::unique_ptr<CaptureSession> session(provider.createSession(QStringLiteral("Photo")));
        RecordingDelegate delegate;
        QVERIFY(session->addInput(QStringLiteral("cam")));
        QVERIFY(session->addVideoOutput(QStringLiteral("cam"), {320, 180, PixelFormat::I420, true}, &delegate));
        // The spy has to exist before the start, because the signal is emitted inside
        // startRunning() and checked right after it.
        QSignalSpy started(session.get(), &CaptureSession::didStartRunning);
        session->startRunning();
        QCOMPARE(started.size(), 1);
        QVERIFY(session->isRunning());
        QTRY_VERIFY(delegate.frames.size() >= 3);
        session->stopRunning();
        const int count = delegate.frames.size();
        // The wait lets events run, so a timer that outlived stopRunning() would add frames and
        // change the count.
        QTest::qWait(100);
        QCOMPARE(delegate.frames.size(), count);
    }
};

ORBICON_TEST_MAIN(TestCapture)
#include "tst_capture.moc"
