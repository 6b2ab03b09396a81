// The V4L2 capture back end against the real uvcvideo, with the world's
// default camera presented by the gadget: the camera listed with the unique
// id of its place on the bus, sessions delivering the world's frames (YUYV
// and MJPEG) on the GUI thread, a format the device lacks refused, and an
// unplug that ends a streaming session and takes the camera off the list.
#include "TestMain.h"

#include "GadgetProcess.h"
#include "KernelGuest.h"
#include "UsbNodes.h"

#include "capture/linux/V4l2CaptureProvider.h"
#include "capture/linux/V4l2CaptureSession.h"
#include "capture/linux/V4l2Stream.h"
#include "capture/sim/TestPattern.h"
#include "sim/SimWorld.h"
#include "usb/UsbLocation.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>

namespace {

constexpr int kW = 640, kH = 360;

// The Y plane of each frame, the thread it came on.
class FrameTaker : public CaptureDelegate
{
public:
    QList<QByteArray> luma;
    QList<QSize> sizes;
    QList<quint32> subtypes;
    bool offTheGuiThread = false;

    void captureOutputDidOutputSampleBuffer(const CaptureFrame &frame) override
    {
        offTheGuiThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        const CapturePlane y = frame.planes.value(0);
        QByteArray rows;
        for (int r = 0; r < y.height; ++r)
            rows.append(reinterpret_cast<const char *>(y.base) + qint64(r) * y.bytesPerRow, y.width);
        luma << rows;
        sizes << QSize(frame.width, frame.height);
        subtypes << frame.subtype;
    }
    void captureOutputDidDropSampleBuffer() override {}
};

// The world's pictures over one turn of its moving bar (after which they
// repeat): a frame's counter is known within a turn.
class WorldPictures
{
public:
    WorldPictures()
    {
        for (int i = 0; i < turn(); ++i) {
            const TestPattern::Image img = TestPattern::render(quint64(i), kW, kH, PixelFormat::I420);
            m_luma << img.bytes.left(kW * kH);
        }
    }
    static int turn() { return kW / TestPattern::step(kW); }
    static double difference(const QByteArray &a, const QByteArray &b)
    {
        if (a.size() != b.size() || a.isEmpty())
            return 1e9;
        qint64 sum = 0;
        for (int i = 0; i < a.size(); ++i)
            sum += qAbs(int(quint8(a.at(i))) - int(quint8(b.at(i))));
        return double(sum) / a.size();
    }
    // The counter (within a turn) whose picture this is: the closest, when
    // within `limit` and clearly closer than any other; -1 otherwise.
    int counterOf(const QByteArray &luma, double limit) const
    {
        int best = -1;
        double bestDiff = 1e9, secondDiff = 1e9;
        for (int i = 0; i < m_luma.size(); ++i) {
            const double d = difference(luma, m_luma.at(i));
            if (d < bestDiff) {
                secondDiff = bestDiff;
                bestDiff = d;
                best = i;
            } else if (d < secondDiff) {
                secondDiff = d;
            }
        }
        return bestDiff <= limit && secondDiff > bestDiff + 0.5 ? best : -1;
    }
    QByteArray luma(int counter) const { return m_luma.value(((counter % turn()) + turn()) % turn()); }

private:
    QList<QByteArray> m_luma;
};

} // namespace

class TestKernelCapture : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    GadgetProcess m_gadget;
    quint16 m_vendor = 0, m_product = 0;
    QString m_serial, m_name;
    std::unique_ptr<V4l2CaptureProvider> m_provider;
    std::unique_ptr<WorldPictures> m_pictures;

    // The unique id from the camera's USB device in sysfs: its kernel name
    // gives the bus and ports.
    QString uniqueIdFromSysfs() const
    {
        const QString node = UsbNodes(m_vendor, m_product).captureNode();
        const QString usb = QFileInfo(QStringLiteral("/sys/class/video4linux/%1/device/..").arg(QFileInfo(node).fileName()))
                                .canonicalFilePath();
        return UsbLocation::uniqueId(UsbLocation::fromKernelName(QFileInfo(usb).fileName()), m_vendor, m_product);
    }

    QList<CaptureDeviceInfo> gadgetCameras() const
    {
        QList<CaptureDeviceInfo> found;
        const QString model = QStringLiteral("UVC Camera VendorID_%1 ProductID_%2").arg(m_vendor).arg(m_product);
        for (const CaptureDeviceInfo &d : m_provider->discoverVideoDevices())
            if (d.modelId == model)
                found << d;
        return found;
    }

    QString cameraId() const { return gadgetCameras().value(0).uniqueId; }

    // A session streaming the camera in `subtype` to an I420 output.
    std::unique_ptr<V4l2CaptureSession> startSession(quint32 subtype, FrameTaker *taker)
    {
        const QString id = cameraId();
        QString error;
        if (!m_provider->lockForConfiguration(id, &error))
            qWarning("lock: %s", qPrintable(error));
        const bool chosen = m_provider->setActiveFormat(id, CaptureFormat{kW, kH, subtype, 1, 30, {}});
        m_provider->unlockForConfiguration(id);
        if (!chosen)
            return nullptr;
        std::unique_ptr<V4l2CaptureSession> session(static_cast<V4l2CaptureSession *>(m_provider->createSession(QString())));
        CaptureOutputSettings out;
        out.width = kW;
        out.height = kH;
        out.pixelFormat = PixelFormat::I420;
        if (!session->addInput(id, &error) || !session->addVideoOutput(id, out, taker))
            return nullptr;
        session->startRunning();
        return session;
    }

private slots:
    void initTestCase()
    {
        ORBICON_SKIP_IF(KernelGuest::skipReason());
        QVERIFY(m_dir.isValid());
        QString error;
        QVERIFY2(SimWorld::instance()->resetFromJson(SimWorld::defaultWorldJson(), &error), qPrintable(error));
        for (const SimDevicePtr &d : SimWorld::instance()->devices())
            if (d->hasFacetKey(QStringLiteral("uvc"))) {
                m_vendor = d->vendorId();
                m_product = d->productId();
                m_serial = d->serialNumber();
                m_name = d->name();
                break;
            }
        QVERIFY(m_vendor != 0);
        QVERIFY2(m_gadget.start(m_dir.path(), SimWorld::defaultWorldJson()) && m_gadget.plug(),
                 m_gadget.lastLine().constData());
        const UsbNodes nodes(m_vendor, m_product);
        QTRY_VERIFY_WITH_TIMEOUT(!nodes.captureNode().isEmpty(), 80000);
        m_provider = std::make_unique<V4l2CaptureProvider>();
        m_pictures = std::make_unique<WorldPictures>();
    }

    // One camera for the gadget (its metadata node is none), with the
    // unique id of its place on the bus and the world's strings and sizes.
    void listsTheCamera()
    {
        const QList<CaptureDeviceInfo> cameras = gadgetCameras();
        QCOMPARE(cameras.size(), 1);
        const CaptureDeviceInfo camera = cameras.first();
        QCOMPARE(camera.uniqueId, uniqueIdFromSysfs());
        QVERIFY(camera.locationId != 0);
        QCOMPARE(camera.uniqueId, UsbLocation::uniqueId(camera.locationId, m_vendor, m_product));
        QCOMPARE(camera.serialNumber, m_serial);
        QCOMPARE(camera.localizedName, m_name);
        QVERIFY(camera.hasVideo);
        QCOMPARE(m_provider->deviceWithUniqueId(camera.uniqueId).uniqueId, camera.uniqueId);
        // The gadget's two formats, and nothing else.
        for (const CaptureFormat &f : camera.formats)
            QVERIFY2(f.subtype == PixelFormat::YUYV || f.subtype == PixelFormat::MJPEG, qPrintable(f.description()));
        for (quint32 subtype : {PixelFormat::YUYV, PixelFormat::MJPEG})
            QVERIFY2(camera.formats.contains(CaptureFormat{kW, kH, subtype, 1, 30, {}}), qPrintable(PixelFormat::name(subtype)));
        // The program's own virtual camera (v4l2loopback) is not a camera to capture.
        for (const CaptureDeviceInfo &info : m_provider->discoverVideoDevices())
            QVERIFY2(info.localizedName != QLatin1String("Orbicon Virtual Camera"), qPrintable(info.description()));
    }

    void framesCarryTheWorldsCounter_data()
    {
        QTest::addColumn<quint32>("subtype");
        QTest::addColumn<double>("limit"); // mean luma difference to the world's picture
        QTest::newRow("YUYV") << PixelFormat::YUYV << 0.0;
        QTest::newRow("MJPEG") << PixelFormat::MJPEG << 3.0;
    }
    // The frames are the world's pictures of increasing counters, in the
    // output's format and size, on the GUI thread; a stopped session leaves
    // the node free for another stream.
    void framesCarryTheWorldsCounter()
    {
        QFETCH(quint32, subtype);
        QFETCH(double, limit);
        FrameTaker taker;
        std::unique_ptr<V4l2CaptureSession> session = startSession(subtype, &taker);
        QVERIFY(session);
        QSignalSpy stopped(session.get(), &CaptureSession::didStopRunning);
        QVERIFY(session->isRunning());
        QTRY_VERIFY2_WITH_TIMEOUT(taker.luma.size() >= 4, qPrintable(session->lastError()), 80000);
        session->stopRunning();
        QCOMPARE(stopped.count(), 1);
        QVERIFY(session->streamingInputs().isEmpty());
        QVERIFY(!taker.offTheGuiThread);
        // The first may be what the gadget had begun before the stream did.
        QList<int> counters;
        for (int i = 1; i < taker.luma.size(); ++i) {
            QCOMPARE(taker.sizes.at(i), QSize(kW, kH));
            QCOMPARE(taker.subtypes.at(i), PixelFormat::I420);
            const int c = m_pictures->counterOf(taker.luma.at(i), limit);
            QVERIFY2(c >= 0, qPrintable(QStringLiteral("frame %1 is no picture of the world").arg(i)));
            counters << c;
        }
        for (int i = 1; i < counters.size(); ++i)
            QVERIFY2(counters.at(i) != counters.at(i - 1), "the picture did not move");
        // The match tells pictures apart: half a turn on is far off.
        QVERIFY(WorldPictures::difference(taker.luma.last(), m_pictures->luma(counters.last() + WorldPictures::turn() / 2))
                > limit + 5);
        // Buffers released and streaming off: another stream gets the node.
        const int fd = ::open(QFile::encodeName(m_provider->nodeOf(cameraId())).constData(), O_RDWR);
        QVERIFY(fd >= 0);
        v4l2_requestbuffers req {};
        req.count = 2;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        const bool free = ::ioctl(fd, VIDIOC_REQBUFS, &req) == 0;
        req.count = 0;
        ::ioctl(fd, VIDIOC_REQBUFS, &req);
        ::close(fd);
        QVERIFY(free);
    }

    // A format the device does not offer (the world's NV12, which the
    // gadget does not stream; a size it lacks) is refused, and a stream
    // asked for one does not start and leaves the node free.
    void refusesAFormatTheDeviceLacks()
    {
        const QString id = cameraId();
        QVERIFY(m_provider->lockForConfiguration(id));
        const CaptureFormat before = m_provider->activeFormat(id);
        QVERIFY(!m_provider->setActiveFormat(id, CaptureFormat{1920, 1080, PixelFormat::NV12, 5, 30, {}}));
        QVERIFY(!m_provider->setActiveFormat(id, CaptureFormat{1234, 567, PixelFormat::YUYV, 5, 30, {}}));
        QCOMPARE(m_provider->activeFormat(id), before);
        // The control: a format it has is taken.
        QVERIFY(m_provider->setActiveFormat(id, CaptureFormat{kW, kH, PixelFormat::YUYV, 1, 30, {}}));
        m_provider->unlockForConfiguration(id);

        V4l2Stream::Settings settings;
        settings.node = m_provider->nodeOf(id);
        settings.format = CaptureFormat{1234, 567, PixelFormat::YUYV, 5, 30, {}};
        int frames = 0;
        V4l2Stream refused(settings, [&frames](std::shared_ptr<const V4l2Stream::Image>, quint64) { ++frames; }, nullptr);
        QString error;
        QVERIFY(!refused.start(&error));
        QVERIFY2(error.contains(QStringLiteral("does not offer")) && error.contains(settings.node), qPrintable(error));
        settings.format = CaptureFormat{kW, kH, PixelFormat::YUYV, 1, 30, {}};
        V4l2Stream offered(settings, [&frames](std::shared_ptr<const V4l2Stream::Image>, quint64) { ++frames; }, nullptr);
        QVERIFY2(offered.start(&error), qPrintable(error));
        offered.stop();
    }

    // Unplugged while streaming: the session stops with its notification,
    // the camera leaves the list; plugged in again it comes back, same id.
    void unplugEndsTheSession()
    {
        const QString id = cameraId();
        QVERIFY(!id.isEmpty());
        FrameTaker taker;
        std::unique_ptr<V4l2CaptureSession> session = startSession(PixelFormat::YUYV, &taker);
        QVERIFY(session);
        QSignalSpy stopped(session.get(), &CaptureSession::didStopRunning);
        QSignalSpy gone(m_provider.get(), &CaptureDeviceProvider::deviceWasDisconnected);
        QSignalSpy back(m_provider.get(), &CaptureDeviceProvider::deviceWasConnected);
        QTRY_VERIFY2_WITH_TIMEOUT(!taker.luma.isEmpty(), qPrintable(session->lastError()), 80000);
        QVERIFY(m_gadget.unplug());
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 60000);
        QVERIFY(!session->isRunning());
        QVERIFY(session->streamingInputs().isEmpty());
        QVERIFY2(session->lastError().contains(QStringLiteral("unplugged")), qPrintable(session->lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(!gone.isEmpty(), 60000);
        QCOMPARE(gone.first().first().value<CaptureDeviceInfo>().uniqueId, id);
        QVERIFY(!m_provider->deviceWithUniqueId(id).isValid());
        QVERIFY(gadgetCameras().isEmpty());
        // Nothing more comes once it ended.
        const int framesAtEnd = taker.luma.size();
        session->stopRunning();
        QCOMPARE(stopped.count(), 1);

        QVERIFY(m_gadget.plug());
        QTRY_VERIFY_WITH_TIMEOUT(!back.isEmpty(), 80000);
        QCOMPARE(back.first().first().value<CaptureDeviceInfo>().uniqueId, id);
        QCOMPARE(cameraId(), id);
        QCOMPARE(taker.luma.size(), framesAtEnd);
    }

    void cleanupTestCase()
    {
        m_provider.reset();
        m_gadget.stop();
    }
};

ORBICON_TEST_MAIN(TestKernelCapture)
#include "tst_kernel_capture.moc"
