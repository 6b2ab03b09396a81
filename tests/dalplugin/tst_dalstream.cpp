// The plug-in's stream in this process, linked from its library with a
// recording relay: frame intake and its conversions, the relay messages,
// the timer's rules on a stepped clock, composition, tiling and the CPU
// figure.
#include "LogCapture.h"
#include "PlistFile.h"
#include "SystemInfo.h"
#include "TestEnv.h"
#include "TestMain.h"
#include "ZoltStream.h"
#include "cmio/CmioDispatch.h"
#include "cmio/CmioObjects.h"
#include "cmio/CmioTypes.h"
#include "graphics/GraphicsTypes.h"
#include "xpc/XpcThreads.h"

#include <QFile>
#include <QtTest>

#include <cmath>
#include <cstring>

#include <sys/prctl.h>

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;
constexpr quint64 kSecond = 1000000000ull;

void setProcessName(const char *name) { ::prctl(PR_SET_NAME, name, 0, 0, 0); }

class RecordingRelay : public StreamRelay
{
public:
    struct Composite
    {
        QByteArray frame;
        int width, height, lineSizeY, lineSizeUV;
    };
    void setBundleName(const QString &name) override { record("bundle " + name); }
    void setDelegate(std::shared_ptr<XPCClientManagerDelegate>) override { record("delegate"); }
    void registerClient() override { record("register"); }
    void broadcastClientWillDisconnect() override { record("leave"); }
    void broadcastFrameData(const QByteArray &frame, int rowByte) override
    {
        record(QStringLiteral("frame %1 %2").arg(frame.size()).arg(rowByte));
    }
    void broadcastSmartDirectorFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                         int lineSizeUV) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        composites.push_back({frame, width, height, lineSizeY, lineSizeUV});
    }
    void notifyServerCameraOpen() override { record("camon"); }

    QStringList calls() const
    {
        std::lock_guard<std::mutex> guard(mutex);
        return m_calls;
    }
    std::vector<Composite> takeComposites()
    {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<Composite> out;
        out.swap(composites);
        return out;
    }

    mutable std::mutex mutex;
    std::vector<Composite> composites;

private:
    void record(const QString &call)
    {
        std::lock_guard<std::mutex> guard(mutex);
        m_calls << call;
    }
    QStringList m_calls;
};

// Planar 4:2:0 of one colour: luma rows of lineY, then U and V in (h+1)/2
// rows of lineUV; the padding holds 255 so a copy that takes it shows.
QByteArray planar(int w, int h, int lineY, int lineUV, int y, int u, int v)
{
    const int rows = (h + 1) / 2;
    QByteArray f(lineY * h + 2 * lineUV * rows, char(255));
    for (int r = 0; r < h; ++r)
        std::memset(f.data() + r * lineY, y, size_t(w));
    for (int r = 0; r < rows; ++r) {
        std::memset(f.data() + lineY * h + r * lineUV, u, size_t((w + 1) / 2));
        std::memset(f.data() + lineY * h + lineUV * rows + r * lineUV, v, size_t((w + 1) / 2));
    }
    return f;
}

QByteArray solidI420(int y, int u, int v) { return planar(kW, kH, kW, kW / 2, y, u, v); }

// Y/U/V of an I420 frame at (x, y).
QString i420At(const QByteArray &f, int w, int h, int x, int y)
{
    const auto *p = reinterpret_cast<const uchar *>(f.constData());
    const int c = (y / 2) * (w / 2) + x / 2;
    return QStringLiteral("%1 %2 %3").arg(p[y * w + x]).arg(p[w * h + c]).arg(p[w * h * 5 / 4 + c]);
}

struct Sample
{
    quint32 format = 0;
    int width = 0, height = 0;
    int rowBytes[2] = {0, 0};
    QByteArray planes[2];
    MediaTime pts;
};

} // namespace

Q_DECLARE_METATYPE(GRect)

class TestDalStream : public QObject
{
    Q_OBJECT

    std::shared_ptr<RecordingRelay> m_relay;
    std::shared_ptr<ZoltStream> m_stream;
    CMSimpleQueueRef m_queue = nullptr;
    std::unique_ptr<LogCapture> m_log;
    int m_altered = 0;

    static void altered(CMIOObjectID, void *, void *refCon) { ++static_cast<TestDalStream *>(refCon)->m_altered; }

    void writeSettings(const QVariantMap &settings)
    {
        QVERIFY(PlistFile::write(ZoltStream::settingsPath(), settings, QFile::ReadOwner | QFile::WriteOwner));
    }

    static QVariantMap smart(const QVariantMap &dict) { return {{"smart_director_setting", dict}}; }

    std::vector<Sample> take()
    {
        std::vector<Sample> out;
        while (const void *e = CMSimpleQueueDequeue(m_queue)) {
            const auto *sb = static_cast<const CmioSampleBuffer *>(e);
            Sample s;
            const PixelBufferRef &b = sb->imageBuffer();
            s.format = b->pixelFormat();
            s.width = b->width();
            s.height = b->height();
            s.pts = sb->sample()->presentationTimeStamp();
            for (int p = 0; p < b->planeCount(); ++p) {
                s.rowBytes[p] = b->bytesPerRow(p);
                s.planes[p] = QByteArray(reinterpret_cast<const char *>(b->baseAddress(p)),
                                         b->bytesPerRow(p) * b->planeHeight(p));
            }
            out.push_back(s);
            CmioRelease(sb);
        }
        return out;
    }

    // The next composite, when one comes (composites are at most 30 a second).
    void advance(double seconds) { Cmio::advanceClock(quint64(seconds * 1e9)); }

private slots:
    void initTestCase()
    {
        Cmio::setSteppedClock(1000 * kSecond);
        setProcessName("dalstream");
    }

    void init()
    {
        m_log = std::make_unique<LogCapture>();
        QFile::remove(ZoltStream::settingsPath());
        m_relay = std::make_shared<RecordingRelay>();
        ZoltStream::Options o;
        o.relay = m_relay;
        o.errImagePath = TestEnv::binDir() + "/../Resources/ZoltVirtualZir/warn_nv12.yuv";
        o.startCpuListening = false;
        m_stream = ZoltStream::create(o);
        m_queue = m_stream->copyBufferQueueWithAlteredProc(&TestDalStream::altered, this);
        m_altered = 0;
        advance(1.0); // composites are due again
    }

    void cleanup()
    {
        CmioRelease(m_queue);
        m_queue = nullptr;
        m_stream.reset();
        setProcessName("dalstream");
        m_log.reset();
    }

    void cleanupTestCase()
    {
        Cmio::stopAllTimers();
        XpcThreads::joinAll();
    }

    // Creation names the client and hands it the stream; no queue, no
    // clock, no registration until asked or started.
    void creation()
    {
        ZoltStream::Options o;
        o.relay = std::make_shared<RecordingRelay>();
        o.startCpuListening = false;
        auto stream = ZoltStream::create(o);
        auto *relay = static_cast<RecordingRelay *>(o.relay.get());
        QCOMPARE(relay->calls(), (QStringList {"bundle ZoltVirtualZir", "delegate"}));
        QVERIFY(!stream->hasQueue());
        QVERIFY(!stream->hasClock());
        stream->startServingFrames();
        QCOMPARE(relay->calls().last(), QStringLiteral("register"));
        stream->stopServingFrames();
        QCOMPARE(relay->calls().last(), QStringLiteral("leave"));
    }

    void settingsReaders_data()
    {
        QTest::addColumn<bool>("file");
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<bool>("rtsp");
        QTest::addColumn<bool>("smartOn");
        QTest::addColumn<int>("layout");
        QTest::addColumn<QStringList>("sequence");
        const QStringList abc {"A", "B", "C"};
        QTest::newRow("no file") << false << QVariantMap() << false << false << -1 << QStringList();
        QTest::newRow("no smart dictionary") << true << QVariantMap {{"rtsp_enable", true}} << true << false << -1
                                             << QStringList();
        QTest::newRow("layout missing") << true << smart({{"smart_director_enable", true}}) << false << true << 0
                                        << QStringList();
        QTest::newRow("layout 8 keeps order")
            << true << smart({{"smart_director_layout", 8}, {"smart_director_type_sequence", abc}}) << false << false << 8
            << abc;
        QTest::newRow("layout 7 last first")
            << true << smart({{"smart_director_layout", 7}, {"smart_director_type_sequence", abc}}) << false << false << 7
            << QStringList {"C", "A", "B"};
        QTest::newRow("layout 9 one entry")
            << true << smart({{"smart_director_layout", 9}, {"smart_director_type_sequence", QStringList {"A"}}})
            << false << false << 9 << QStringList {"A"};
    }

    void settingsReaders()
    {
        QFETCH(bool, file);
        QFETCH(QVariantMap, settings);
        QFETCH(bool, rtsp);
        QFETCH(bool, smartOn);
        QFETCH(int, layout);
        QFETCH(QStringList, sequence);
        if (file)
            writeSettings(settings);
        m_stream->onReceiveMessage("RTSP_ON");
        QCOMPARE(m_stream->checkRTSPEnable(), rtsp);
        // Without the file the flag stays as the message left it.
        QCOMPARE(m_stream->onRTSPOpening(), file ? rtsp : true);
        QCOMPARE(m_stream->checkSmartDirectorEnable(), smartOn);
        QCOMPARE(m_stream->smartDirectorLayout(), layout);
        m_stream->onReceiveMessage("MULTIPLE_STREAM"); // takes the layout as the mode
        QCOMPARE(m_stream->smartDirectorMode(), qint64(layout));
        QCOMPARE(m_stream->devicesSequenceOfTypes(), sequence);
    }

    // Every frame asks the readers; the file is parsed once per change, and
    // a change (of the same size, a removal, a new file) is seen at once.
    void settingsParsedOncePerChange()
    {
        setProcessName("Orbicon");
        const auto director = [](int layout) {
            return smart({{"smart_director_enable", true}, {"smart_director_layout", layout},
                          {"smart_director_type_sequence", QStringList {"uvc://A", "uvc://B"}}});
        };
        writeSettings(director(3));
        const quint64 parses = m_stream->settingsParses();
        for (int i = 0; i < 20; ++i) {
            advance(0.040);
            m_stream->onReceiveNV12PlannarForMultiStream(solidI420(60, 70, 80), "A");
            m_stream->onReceiveSmartDirectorFrameData(solidI420(1, 2, 3), kW, kH, kW, kW / 2);
            m_stream->tick();
        }
        QCOMPARE(m_relay->takeComposites().size(), size_t(20));
        QCOMPARE(m_stream->smartDirectorMode(), qint64(3));
        QCOMPARE(m_stream->settingsParses(), parses + 1);

        writeSettings(director(4)); // the same size
        QCOMPARE(m_stream->smartDirectorLayout(), 4);
        advance(0.040);
        m_stream->onReceiveNV12PlannarForMultiStream(solidI420(60, 70, 80), "A");
        QCOMPARE(m_stream->smartDirectorMode(), qint64(4));
        QCOMPARE(m_stream->settingsParses(), parses + 2);

        QVERIFY(QFile::remove(ZoltStream::settingsPath()));
        QVERIFY(!m_stream->checkSmartDirectorEnable());
        QCOMPARE(m_stream->smartDirectorLayout(), -1);
        writeSettings({{"rtsp_enable", true}});
        QVERIFY(m_stream->checkRTSPEnable());
        QVERIFY(!m_stream->checkSmartDirectorEnable());
        QCOMPARE(m_stream->settingsParses(), parses + 3);
    }

    void messages_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("rtsp");
        QTest::addColumn<bool>("camera");
        QTest::addColumn<int>("points");
        // Before each: RTSP on, the camera route live, two smart points.
        QTest::newRow("disconnect") << "Disconnect " << true << true << 0;
        QTest::newRow("disconnect without blank") << "Disconnect" << true << true << 2;
        QTest::newRow("rtsp off") << "RTSP_OFF" << false << true << 2;
        QTest::newRow("rtsp and on anywhere") << "xRTSPxONx" << true << true << 2;
        QTest::newRow("case matters") << "rtsp_off" << true << true << 2;
        QTest::newRow("virtual stream off") << "VIRTUALSTREAM_ENABLE=NO" << false << false << 2;
        QTest::newRow("virtual stream without =") << "VIRTUALSTREAM_ENABLE" << true << true << 2;
        QTest::newRow("virtual stream yes") << "VIRTUALSTREAM_ENABLE=YES" << true << true << 2;
        QTest::newRow("other") << "HELLO" << true << true << 2;
    }

    void messages()
    {
        QFETCH(QString, message);
        QFETCH(bool, rtsp);
        QFETCH(bool, camera);
        QFETCH(int, points);
        m_stream->onReceiveMessage("RTSP_ON");
        m_stream->onReceiveYUVFrameData(QByteArray(64 * 48 * 3 / 2, 16), 64, 48);
        m_stream->onReceiveCoordinates({{"head", QVariantList {QVariantMap {{"x", 5}, {"y", 1}, {"width", 2}, {"height", 2}},
                                                               QVariantMap {{"x", 1}, {"y", 1}, {"width", 2}, {"height", 2}}}}});
        QVERIFY(m_stream->onRTSPOpening());
        QVERIFY(m_stream->onCameraOpening());
        m_stream->onReceiveMessage(message);
        QCOMPARE(m_stream->onRTSPOpening(), rtsp);
        QCOMPARE(m_stream->onCameraOpening(), camera);
        QCOMPARE(m_stream->smartPointsCopy().size(), points);
    }

    void coordinates_data()
    {
        QTest::addColumn<QVariantMap>("message");
        QTest::addColumn<bool>("body");
        QTest::addColumn<QString>("rects");
        const QVariantList two {QVariantMap {{"x", "300"}, {"y", 10}, {"width", 40.7}, {"height", "50"}},
                                QVariantMap {{"x", 100}, {"y", "20"}, {"width", 30}, {"height", 60}}};
        const QVariantList one {QVariantMap {{"x", 7}, {"y", 8}, {"width", 9}, {"height", 10}}};
        QTest::newRow("head, sorted by x") << QVariantMap {{"head", two}} << false << "100,20,30,60 300,10,40,50";
        QTest::newRow("body wins over head") << QVariantMap {{"head", two}, {"body", one}} << true << "7,8,9,10";
        QTest::newRow("neither keeps the kind") << QVariantMap {{"other", one}} << true << "";
    }

    void coordinates()
    {
        QFETCH(QVariantMap, message);
        QFETCH(bool, body);
        QFETCH(QString, rects);
        m_stream->onReceiveCoordinates({{"body", QVariantList()}});
        m_stream->onReceiveCoordinates(message);
        QCOMPARE(m_stream->useBodyRect(), body);
        QStringList got;
        for (const GRect &r : m_stream->smartPointsCopy())
            got << QStringLiteral("%1,%2,%3,%4").arg(r.x).arg(r.y).arg(r.width).arg(r.height);
        QCOMPARE(got.join(' '), rects);
    }

    // A ready ARGB picture becomes a '420v' buffer of its luma at once and
    // makes the camera route live; a short one is dropped.
    void argbFrame()
    {
        QByteArray argb(kW * 4 * kH, Qt::Uninitialized);
        for (int i = 0; i < argb.size(); i += 4) {
            argb[i] = char(255);
            argb[i + 1] = char(200);
            argb[i + 2] = char(100);
            argb[i + 3] = char(50);
        }
        m_stream->onReceiveFrameData(argb.left(argb.size() - 1), 7680);
        QCOMPARE(take().size(), size_t(0));
        QVERIFY(!m_stream->onCameraOpening());
        m_stream->onReceiveFrameData(argb, 7680);
        const auto samples = take();
        QCOMPARE(samples.size(), size_t(1));
        QCOMPARE(samples[0].format, Graphics::kPixelFormat420v);
        QCOMPARE(samples[0].width, kW);
        // BT.709 luma of (200, 100, 50).
        const int y = int(std::lround(0.2126 * 200 + 0.7152 * 100 + 0.0722 * 50));
        const auto *luma = reinterpret_cast<const uchar *>(samples[0].planes[0].constData());
        QVERIFY2(std::abs(int(luma[540 * kW + 960]) - y) <= 1, qPrintable(QString::number(luma[540 * kW + 960])));
        QVERIFY(m_stream->onCameraOpening());
    }

    void yuvFrames_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("640x360") << 640 << 360 << 640 * 360 * 3 / 2 << true;
        QTest::newRow("1300x8 (padded rows)") << 1300 << 8 << 1300 * 8 * 3 / 2 << true;
        QTest::newRow("one byte short") << 640 << 360 << 640 * 360 * 3 / 2 - 1 << false;
        QTest::newRow("odd width") << 641 << 360 << 641 * 360 * 2 << false;
        QTest::newRow("odd height") << 640 << 361 << 640 * 362 * 2 << false;
        QTest::newRow("zero") << 0 << 0 << 100 << false;
        QTest::newRow("negative") << -4 << 4 << 100 << false;
    }

    // NV12 from a relay client at its own size: copied row by row.
    void yuvFrames()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, bytes);
        QFETCH(bool, delivered);
        QByteArray data(qMax(bytes, 0), Qt::Uninitialized);
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i * 7 + i / 13);
        m_stream->onReceiveYUVFrameData(data, width, height);
        const auto samples = take();
        QCOMPARE(samples.size(), size_t(delivered ? 1 : 0));
        if (!delivered)
            return;
        const Sample &s = samples[0];
        QCOMPARE(s.width, width);
        for (int r = 0; r < height; ++r)
            QCOMPARE(s.planes[0].mid(r * s.rowBytes[0], width), data.mid(r * width, width));
        for (int r = 0; r < height / 2; ++r)
            QCOMPARE(s.planes[1].mid(r * s.rowBytes[1], width), data.mid(width * height + r * width, width));
    }

    void rtspFrames_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("lineY");
        QTest::addColumn<int>("lineUV");
        QTest::newRow("1920 tight") << 1920 << 1080 << 1920 << 960;
        QTest::newRow("1300 padded, chroma not half") << 1300 << 16 << 1344 << 704;
        QTest::newRow("1300 padded, chroma half") << 1300 << 16 << 1344 << 672;
        QTest::newRow("odd rows of chroma") << 640 << 10 << 640 << 320;
        QTest::newRow("odd width") << 641 << 10 << 641 << 321;
        QTest::newRow("odd width and height, padded") << 641 << 11 << 704 << 352;
    }

    // RTSP frames keep their colours whatever their line sizes.
    void rtspFrames()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, lineY);
        QFETCH(int, lineUV);
        writeSettings({{"rtsp_enable", true}});
        const QByteArray data = planar(width, height, lineY, lineUV, 81, 90, 200);
        m_stream->onReceiveRtspFrameData(data, width, height, lineY, lineUV);
        // Without the last chroma row: refused.
        m_stream->onReceiveRtspFrameData(data.left(data.size() - lineUV), width, height, lineY, lineUV);
        const auto samples = take();
        QCOMPARE(samples.size(), size_t(1));
        const Sample &s = samples[0];
        QCOMPARE(s.format, Graphics::kPixelFormat420v);
        QCOMPARE(s.width, width);
        QCOMPARE(s.height, height);
        for (int r = 0; r < height; ++r)
            QCOMPARE(s.planes[0].mid(r * s.rowBytes[0], width), QByteArray(width, char(81)));
        // Every chroma pair, the last column and row of an odd side too.
        const QByteArray pair("\x5a\xc8", 2);
        const int pairs = (width + 1) / 2;
        QCOMPARE(s.planes[1].size(), s.rowBytes[1] * ((height + 1) / 2));
        for (int r = 0; r < (height + 1) / 2; ++r)
            QCOMPARE(s.planes[1].mid(r * s.rowBytes[1], 2 * pairs), pair.repeated(pairs));
    }

    // RTSP frames need the setting: false drops them and clears the flag,
    // no settings file drops them and keeps it.
    void rtspNeedsTheSetting()
    {
        const QByteArray data = solidI420(81, 90, 200);
        m_stream->onReceiveMessage("RTSP_ON");
        m_stream->onReceiveRtspFrameData(data, kW, kH, kW, kW / 2);
        QCOMPARE(take().size(), size_t(0));
        QVERIFY(m_stream->onRTSPOpening());
        writeSettings({{"rtsp_enable", false}});
        m_stream->onReceiveRtspFrameData(data, kW, kH, kW, kW / 2);
        QCOMPARE(take().size(), size_t(0));
        QVERIFY(!m_stream->onRTSPOpening());
    }

    void smartDirectorFrames()
    {
        const QByteArray data = planar(640, 360, 640, 320, 50, 60, 70);
        m_stream->onReceiveSmartDirectorFrameData(data, 640, 360, 640, 320);
        QCOMPARE(take().size(), size_t(0)); // smart director off
        writeSettings(smart({{"smart_director_enable", true}}));
        m_stream->onReceiveSmartDirectorFrameData(data.left(640 * 360 * 3 / 2 - 1), 640, 360, 640, 320);
        QCOMPARE(take().size(), size_t(0));
        m_stream->onReceiveSmartDirectorFrameData(data, 640, 360, 640, 320);
        const auto samples = take();
        QCOMPARE(samples.size(), size_t(1));
        QCOMPARE(samples[0].planes[0].at(0), char(50));
    }

    // A live camera source that falls silent: nothing new for 2 s, then
    // black; after 5 s it is no longer live and the fallback returns.
    void silentSource()
    {
        m_stream->onReceiveYUVFrameData(QByteArray(64 * 48 * 3 / 2, 16), 64, 48);
        QCOMPARE(take().size(), size_t(1));
        m_stream->tick();
        QCOMPARE(take().size(), size_t(0));
        QCOMPARE(m_altered, 1);
        advance(2.1);
        m_stream->tick();
        auto s = take();
        QCOMPARE(s.size(), size_t(1));
        QCOMPARE(s[0].format, Graphics::kPixelFormatARGB);
        QVERIFY(m_stream->onCameraOpening());
        advance(3.0);
        m_stream->tick();
        s = take();
        QCOMPARE(s.size(), size_t(1));
        QCOMPARE(s[0].format, Graphics::kPixelFormatARGB);
        QVERIFY(!m_stream->onCameraOpening());
        m_stream->tick();
        s = take();
        QCOMPARE(s.size(), size_t(1));
        QCOMPARE(s[0].format, Graphics::kPixelFormat420v); // the disconnected picture
    }

    // A full queue drops planar frames with their line; ready buffers are
    // still offered and refused.
    void fullQueue()
    {
        for (int i = 0; i < 30; ++i)
            m_stream->onReceiveYUVFrameData(QByteArray(64 * 48 * 3 / 2, 16), 64, 48);
        QCOMPARE(CMSimpleQueueGetCount(m_queue), 30);
        writeSettings({{"rtsp_enable", true}});
        m_stream->onReceiveRtspFrameData(solidI420(1, 2, 3), kW, kH, kW, kW / 2);
        QVERIFY(LogCapture::contains("ZoltVirtualZir: fillFrameWithData Queue is full, bailing out"));
        const quint64 before = m_stream->sequenceNumber();
        m_stream->onReceiveYUVFrameData(QByteArray(64 * 48 * 3 / 2, 16), 64, 48);
        QCOMPARE(m_stream->sequenceNumber(), before + 1);
        QCOMPARE(CMSimpleQueueGetCount(m_queue), 30);
        QCOMPARE(take().size(), size_t(30));
    }

    void compositeCap_data()
    {
        QTest::addColumn<float>("cpu");
        QTest::addColumn<float>("interval");
        QTest::newRow("70") << 70.0f << 1.0f / 10;
        QTest::newRow("50") << 50.0f << 1.0f / 15;
        QTest::newRow("49.9") << 49.9f << 1.0f / 30;
        QTest::newRow("0") << 0.0f << 1.0f / 30;
    }

    void compositeCap()
    {
        QFETCH(float, cpu);
        QFETCH(float, interval);
        QCOMPARE(ZoltStream::compositeIntervalFor(cpu), interval);
    }

    // A frame a little early for the cap still composes, so a 30 fps
    // source is composed at its rate; one much earlier only replaces its
    // source; early frames never add up to more than the cap.
    void capTolerance_data()
    {
        QTest::addColumn<double>("spacing"); // between the source's frames, s
        QTest::addColumn<double>("jitter");  // every second frame this much late, the next as early
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("least");
        QTest::addColumn<int>("most");
        const double i30 = 1.0 / 30;
        QTest::newRow("on time") << i30 << 0.0 << 90 << 90 << 90;
        QTest::newRow("30 fps, 5 ms either way") << i30 << 0.005 << 90 << 90 << 90;
        QTest::newRow("15 fps, 5 ms either way") << 2 * i30 << 0.005 << 45 << 45 << 45;
        // Faster than the cap: never more than the cap allows in the time
        // (one at the start, then one an interval), and not much less.
        QTest::newRow("30.3 fps") << 0.033 << 0.0 << 90 << 89 << 89;
        QTest::newRow("34 fps") << 1.0 / 34 << 0.0 << 102 << 84 << 90;
        QTest::newRow("twice the cap") << i30 / 2 << 0.0 << 180 << 88 << 90;
        QTest::newRow("10 ms apart") << 0.010 << 0.0 << 30 << 9 << 10;
    }

    void capTolerance()
    {
        QFETCH(double, spacing);
        QFETCH(double, jitter);
        QFETCH(int, frames);
        QFETCH(int, least);
        QFETCH(int, most);
        setProcessName("Orbicon");
        writeSettings(smart({{"smart_director_enable", true}, {"smart_director_layout", 1},
                             {"smart_director_type_sequence", QStringList {"uvc://A"}}}));
        for (int i = 0; i < frames; ++i) {
            m_stream->onReceiveNV12PlannarForMultiStream(solidI420(60, 70, 80), "A");
            advance(spacing + (i % 2 ? -jitter : jitter));
        }
        const int composites = int(m_relay->takeComposites().size());
        QVERIFY2(composites >= least && composites <= most, qPrintable(QString::number(composites)));
    }

    void capDue_data()
    {
        QTest::addColumn<double>("slot");  // s from the last composite to the end of its interval
        QTest::addColumn<double>("after"); // s from the last composite to the frame
        QTest::addColumn<float>("interval");
        QTest::addColumn<bool>("due");
        QTest::addColumn<double>("next"); // s from the last composite to the end of the next interval
        const float i30 = 1.0f / 30;
        const double q = double(i30) / 4;
        QTest::newRow("on time") << 0.0 << double(i30) << i30 << true << double(i30);
        QTest::newRow("within the tolerance: the interval's end") << 0.0 << 0.026 << i30 << true << double(i30);
        QTest::newRow("before the tolerance") << 0.0 << 0.024 << i30 << false << 0.0;
        QTest::newRow("late: takes the tolerance with it") << 0.0 << 0.050 << i30 << true << 0.050 - q;
        QTest::newRow("slot ahead: early for it") << 0.010 << 0.034 << i30 << false << 0.0;
        QTest::newRow("slot ahead: due") << 0.010 << 0.036 << i30 << true << 0.010 + double(i30);
        QTest::newRow("slot behind: spacing from the last") << -0.020 << 0.024 << i30 << false << 0.0;
        QTest::newRow("10/s, 24 ms early") << 0.0 << 0.076 << 0.1f << true << 0.1;
        QTest::newRow("10/s, 26 ms early") << 0.0 << 0.074 << 0.1f << false << 0.0;
    }

    void capDue()
    {
        QFETCH(double, slot);
        QFETCH(double, after);
        QFETCH(float, interval);
        QFETCH(bool, due);
        QFETCH(double, next);
        const auto at = [](double s) { return quint64(qint64(5000 * kSecond) + qint64(std::llround(s * 1e9))); };
        ZoltStream::CompositeClock clock {at(slot), at(0)};
        ZoltStream::CompositeClock after_;
        QCOMPARE(ZoltStream::compositeIsDue(clock, at(after), interval, &after_), due);
        if (!due)
            return;
        QCOMPARE(after_.lastNs, at(after));
        QVERIFY2(std::abs((double(after_.slotNs) - double(at(0))) / 1e9 - next) < 2e-6,
                 qPrintable(QString::number((double(after_.slotNs) - double(at(0))) / 1e9)));
    }

    // Layout 0 with two cameras is Dual: A left, B right; a frame inside
    // the interval only replaces its source.
    void dualComposite()
    {
        setProcessName("Orbicon");
        writeSettings(smart({{"smart_director_enable", true}, {"smart_director_layout", 0},
                             {"smart_director_type_sequence", QStringList {"uvc://A", "uvc://B"}}}));
        m_stream->onReceiveNV12PlannarForMultiStream(solidI420(60, 70, 80), "A");
        advance(0.010);
        m_stream->onReceiveNV12PlannarForMultiStream(solidI420(160, 170, 180), "B");
        QCOMPARE(m_relay->takeComposites().size(), size_t(1));
        advance(0.040);
        m_stream->onReceiveNV12PlannarForMultiStream(solidI420(160, 170, 180), "B");
        const auto c = m_relay->takeComposites();
        QCOMPARE(c.size(), size_t(1));
        QCOMPARE(m_stream->smartDirectorMode(), qint64(1));
        QCOMPARE(c[0].frame.size(), kW * kH * 3 / 2);
        QCOMPARE(c[0].lineSizeY, kW);
        QCOMPARE(c[0].lineSizeUV, kW / 2);
        QCOMPARE(i420At(c[0].frame, kW, kH, 480, 540), QStringLiteral("60 70 80"));
        QCOMPARE(i420At(c[0].frame, kW, kH, 1440, 540), QStringLiteral("160 170 180"));
        QVERIFY(m_stream->rtspBuffersCopy().contains("uvc://A"));
    }

    // While an RTSP source is in the sequence its frames drive the
    // composition: a camera frame is kept, not composed.
    void rtspDrivesComposition()
    {
        setProcessName("Orbicon");
        writeSettings(smart({{"smart_director_enable", true}, {"smart_director_layout", 1},
                             {"smart_director_type_sequence", QStringList {"rtsp://cam/1", "uvc://A"}}}));
        m_stream->onReceiveNV12PlannarForMultiStream(solidI420(60, 70, 80), "A");
        QCOMPARE(m_relay->takeComposites().size(), size_t(0));
        QVERIFY(m_stream->rtspBuffersCopy().contains("uvc://A"));
        // Multi-RTSP frames compose only inside the application.
        setProcessName("dalstream");
        m_stream->onReceiveMultiRtspFrameData(solidI420(10, 20, 30), kW, kH, kW, kW / 2, "rtsp://cam/1");
        QCOMPARE(m_relay->takeComposites().size(), size_t(0));
        QVERIFY(!m_stream->rtspBuffersCopy().contains("rtsp://cam/1"));
        setProcessName("Orbicon");
        m_stream->onReceiveMultiRtspFrameData(solidI420(10, 20, 30), kW, kH, kW, kW / 2, "rtsp://cam/1");
        QCOMPARE(m_relay->takeComposites().size(), size_t(1));
    }

    // A multi-RTSP record whose size claims more than its bytes, or a side
    // beyond any camera's, is refused: not kept, nothing composed.
    void multiRtspSizeChecked_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("kept");
        QTest::newRow("1280x720 whole") << 1280 << 720 << 1280 * 720 * 3 / 2 << true;
        QTest::newRow("1280x720 one byte short") << 1280 << 720 << 1280 * 720 * 3 / 2 - 1 << false;
        QTest::newRow("tiny frame claiming 20000x20000") << 20000 << 20000 << 4096 << false;
        QTest::newRow("product past int") << 65536 << 65536 << 4096 << false;
        QTest::newRow("side beyond the bound, bytes enough") << 9000 << 2 << 9000 * 3 << false;
        QTest::newRow("zero width") << 0 << 720 << 4096 << false;
        QTest::newRow("negative height") << 16 << -16 << 4096 << false;
    }

    void multiRtspSizeChecked()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, bytes);
        QFETCH(bool, kept);
        setProcessName("Orbicon");
        writeSettings(smart({{"smart_director_enable", true}, {"smart_director_layout", 1},
                             {"smart_director_type_sequence", QStringList {"rtsp://cam/2", "uvc://A"}}}));
        m_stream->onReceiveMultiRtspFrameData(QByteArray(bytes, char(50)), width, height, width, width / 2,
                                              "rtsp://cam/2");
        QCOMPARE(m_stream->rtspBuffersCopy().contains("rtsp://cam/2"), kept);
        const auto c = m_relay->takeComposites();
        QCOMPARE(c.size(), size_t(kept ? 1 : 0));
        if (kept)
            QCOMPARE(c[0].frame.size(), bytes);
    }

    // A 1280 x 720 frame after 1080p sources: a 720p composite, the larger
    // sources skipped rather than read past the output.
    void compositeTakesTheTriggersSize()
    {
        setProcessName("Orbicon");
        writeSettings(smart({{"smart_director_enable", true}, {"smart_director_layout", 1},
                             {"smart_director_type_sequence", QStringList {"uvc://A", "rtsp://cam/2"}}}));
        m_stream->onReceiveNV12PlannarForMultiStream(solidI420(60, 70, 80), "A");
        m_relay->takeComposites();
        advance(0.1);
        m_stream->onReceiveMultiRtspFrameData(planar(1280, 720, 1280, 640, 99, 98, 97), 1280, 720, 1280, 640,
                                              "rtsp://cam/2");
        const auto c = m_relay->takeComposites();
        QCOMPARE(c.size(), size_t(1));
        QCOMPARE(c[0].frame.size(), 1382400);
        QCOMPARE(c[0].width, 1280);
        QCOMPARE(c[0].lineSizeY, 1280);
        QCOMPARE(c[0].lineSizeUV, 640);
        QVERIFY(LogCapture::contains("width: 1280, height: 720"));
    }

    // Camera frames are kept in every host but composed only in the application.
    void otherHostsDoNotCompose()
    {
        writeSettings(smart({{"smart_director_enable", true}, {"smart_director_layout", 1},
                             {"smart_director_type_sequence", QStringList {"uvc://A"}}}));
        m_stream->onReceiveNV12PlannarForMultiStream(solidI420(60, 70, 80), "A");
        QVERIFY(m_stream->rtspBuffersCopy().contains("uvc://A"));
        QCOMPARE(m_relay->takeComposites().size(), size_t(0));
    }

    void unknownLayoutSendsNothing()
    {
        setProcessName("Orbicon");
        m_stream->onReceiveNV12PlannarForMultiStream(solidI420(60, 70, 80), "A");
        QCOMPARE(m_relay->takeComposites().size(), size_t(0));
        QVERIFY(LogCapture::contains("Get unspecified layout mode: -1"));
    }

    // A source dropped by its address; one holding "=" drops only the text
    // before it. Addresses with a user show masked in the line.
    void disconnectStream()
    {
        m_stream->onReceiveNV12PlannarForMultiStream(solidI420(1, 2, 3), "A");
        m_stream->onReceiveNV12PlannarForMultiStream(solidI420(1, 2, 3), "B");
        m_stream->onReceiveNV12PlannarFrameData(solidI420(1, 2, 3));
        QCOMPARE(m_stream->rtspBuffersCopy().size(), 3);
        m_stream->onReceiveMessage("DISCONNECT_STREAM=uvc://A");
        QCOMPARE(m_stream->rtspBuffersCopy().keys(),
                 (QStringList {"rtsp://999.999.999.999/live_st1", "uvc://B"}));
        m_stream->onReceiveMessage("DISCONNECT_STREAM=uvc://B=x");
        QCOMPARE(m_stream->rtspBuffersCopy().keys(), QStringList {"rtsp://999.999.999.999/live_st1"});
        m_stream->onReceiveMessage("DISCONNECT_STREAM=rtsp://admin:hunter2@cam/live");
        QVERIFY(LogCapture::contains("remove url:"));
        QVERIFY(!LogCapture::contains("hunter2"));
        m_stream->onReceiveMessage("DISCONNECT_STREAM");
        QCOMPARE(m_stream->rtspBuffersCopy().size(), 1);
    }

    // Up to four sources at half size, two by two in sequence order; a
    // missing source leaves its tile at luma 0 and chroma 0.
    void tiling_data()
    {
        QTest::addColumn<QStringList>("sequence");
        QTest::addColumn<QStringList>("tiles"); // Y U V of tiles 0..3
        QTest::newRow("four") << QStringList {"a", "b", "c", "d"}
                              << QStringList {"10 20 30", "40 50 60", "70 80 90", "100 110 120"};
        QTest::newRow("one") << QStringList {"b"} << QStringList {"40 50 60", "0 0 0", "0 0 0", "0 0 0"};
        QTest::newRow("missing key keeps the others")
            << QStringList {"a", "zz", "c"} << QStringList {"10 20 30", "0 0 0", "70 80 90", "0 0 0"};
        QTest::newRow("fifth ignored") << QStringList {"d", "c", "b", "a", "a"}
                                       << QStringList {"100 110 120", "70 80 90", "40 50 60", "10 20 30"};
    }

    void tiling()
    {
        QFETCH(QStringList, sequence);
        QFETCH(QStringList, tiles);
        const int w = 64, h = 32;
        QMap<QString, RtspBufferStore> sources;
        const QStringList keys {"a", "b", "c", "d"};
        for (int i = 0; i < 4; ++i) {
            RtspBufferStore s;
            s.setBufferData(planar(w, h, w, w / 2, 10 + 30 * i, 20 + 30 * i, 30 + 30 * i));
            s.setWidth(w);
            s.setHeight(h);
            sources.insert(keys[i], s);
        }
        QByteArray out(w * h * 3 / 2, char(77));
        m_stream->handleRtspBuffers(sources, reinterpret_cast<uchar *>(out.data()), sequence);
        const QPoint centres[4] = {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
        for (int t = 0; t < 4; ++t)
            QCOMPARE(i420At(out, w, h, centres[t].x(), centres[t].y()), tiles[t]);
        QVERIFY(!out.contains(char(77)));
    }

    // Odd sizes: each halved source fills its whole tile, the last column
    // and row included, every luma sample from its own source position.
    void tilingOddSizes_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::newRow("7x6") << 7 << 6;
        QTest::newRow("7x7") << 7 << 7;
        QTest::newRow("10x5") << 10 << 5;
        QTest::newRow("8x8") << 8 << 8;
    }

    void tilingOddSizes()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        const auto luma = [](int t, int r, int c) { return 40 * t + 4 * r + c; };
        QMap<QString, RtspBufferStore> sources;
        const QStringList keys {"a", "b", "c", "d"};
        for (int t = 0; t < 4; ++t) {
            QByteArray data(w * h * 3 / 2, char(128));
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c)
                    data[r * w + c] = char(luma(t, r, c));
            RtspBufferStore s;
            s.setBufferData(data);
            s.setWidth(w);
            s.setHeight(h);
            sources.insert(keys[t], s);
        }
        QByteArray out(w * h * 3 / 2, char(255));
        m_stream->handleRtspBuffers(sources, reinterpret_cast<uchar *>(out.data()), keys);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                const int t = (r >= h / 2 ? 2 : 0) + (c >= w / 2 ? 1 : 0);
                const int sr = 2 * (r - (t >= 2 ? h / 2 : 0));
                const int sc = 2 * (c - (t % 2 ? w / 2 : 0));
                QVERIFY2(uchar(out[r * w + c]) == luma(t, sr, sc),
                         qPrintable(QString("(%1,%2): %3").arg(r).arg(c).arg(uchar(out[r * w + c]))));
            }
    }

    // Nothing usable: a black 1920 x 1080 frame whatever the caller's size.
    void tilingWithoutSources()
    {
        QByteArray out(kW * kH * 3 / 2, char(77));
        m_stream->handleRtspBuffers({}, reinterpret_cast<uchar *>(out.data()), {"a"});
        QCOMPARE(i420At(out, kW, kH, 0, 0), QStringLiteral("0 128 128"));
        QCOMPARE(i420At(out, kW, kH, kW - 1, kH - 1), QStringLiteral("0 128 128"));
    }

    void cutOut_data()
    {
        QTest::addColumn<GRect>("rect");
        QTest::addColumn<GRect>("cut");
        QTest::newRow("height decides") << GRect {500, 300, 100, 100} << GRect {500 - 800.0 / 9, 275, 800.0 / 3, 150};
        QTest::newRow("width decides") << GRect {500, 300, 400, 100} << GRect {300, 275, 600, 337.5};
        QTest::newRow("whole frame") << GRect {100, 100, 100, 800} << GRect {0, 0, 1920, 1080};
        QTest::newRow("left edge") << GRect {10, 300, 100, 100} << GRect {0, 275, 800.0 / 3, 150};
        QTest::newRow("right edge") << GRect {1900, 300, 100, 100} << GRect {1920 - 800.0 / 3, 275, 800.0 / 3, 150};
    }

    void cutOut()
    {
        QFETCH(GRect, rect);
        QFETCH(GRect, cut);
        const GRect got = ZoltStream::convert16x9Rect(rect, {1920, 1080});
        QVERIFY2(std::abs(got.x - cut.x) < 1e-9 && std::abs(got.y - cut.y) < 1e-9 &&
                     std::abs(got.width - cut.width) < 1e-9 && std::abs(got.height - cut.height) < 1e-9,
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(got.x).arg(got.y).arg(got.width).arg(got.height)));
    }

    // The older smart view: cut-outs across the top row, then down the
    // right-hand column, the frame in the lower-left three quarters.
    void smartViewPicture_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<QString>("filled"); // top row c0..c3, right column rows 2..4
        QTest::newRow("one") << 1 << "1000 000";
        QTest::newRow("five") << 5 << "1111 100";
        QTest::newRow("eight") << 8 << "1111 111";
    }

    void smartViewPicture()
    {
        QFETCH(int, points);
        QFETCH(QString, filled);
        const int w = 192, h = 108;
        PixelBufferRef argb = PixelBuffer::create(w, h, Graphics::kPixelFormatARGB);
        for (int i = 0; i < w * h; ++i)
            std::memcpy(argb->baseAddress(0) + i * 4, "\xff\xff\x00\x00", 4);
        QVector<GRect> rects;
        for (int i = 0; i < points; ++i)
            rects << GRect {double(10 * i), 10, 10, 10};
        const GraphicsImage image = ZoltStream::cropImage(*argb, rects, w, h);
        QCOMPARE(image.width(), w);
        auto at = [&](int x, int y) { return image.constScanLine(y)[x * 4] == 0xff; };
        QString got;
        for (int c = 0; c < 4; ++c)
            got += at(c * w / 4 + w / 8, h / 8) ? '1' : '0';
        got += ' ';
        for (int r = 1; r < 4; ++r)
            got += at(w - w / 8, r * h / 4 + h / 8) ? '1' : '0';
        QCOMPARE(got, filled);
        QVERIFY(at(w / 4, h / 2)); // the frame itself
        // The same through the '420v' entry: an ARGB buffer of the frame's size.
        PixelBufferRef yuv = PixelBuffer::create(w, h, Graphics::kPixelFormat420v);
        PixelBufferRef shown = m_stream->yuvToARGB(yuv, rects);
        QVERIFY(shown && shown != yuv);
        QCOMPARE(shown->pixelFormat(), Graphics::kPixelFormatARGB);
        QCOMPARE(m_stream->yuvToARGB(yuv, {}), yuv);
    }

    void toArgb()
    {
        PixelBufferRef white = PixelBuffer::create(16, 16, Graphics::kPixelFormat420v);
        std::memset(white->baseAddress(0), 235, 16 * 16);
        std::memset(white->baseAddress(1), 128, 16 * 8);
        PixelBufferRef out = ZoltStream::toARGB(white);
        QVERIFY(out);
        QCOMPARE(out->pixelFormat(), Graphics::kPixelFormatARGB);
        const uchar *p = out->baseAddress(0);
        QCOMPARE(int(p[0]), 255);
        QVERIFY(p[1] >= 254 && p[2] >= 254 && p[3] >= 254);
        PixelBufferRef argb = PixelBuffer::create(16, 16, Graphics::kPixelFormatARGB);
        QCOMPARE(ZoltStream::toARGB(argb), argb);
        // Back to bytes: luma rows then chroma rows.
        QCOMPARE(ZoltStream::nsdataFromYUVBuffer(*white),
                 QByteArray(16 * 16, char(235)) + QByteArray(16 * 8, char(128)));
    }

    void cpuFigure_data()
    {
        QTest::addColumn<QVector<qint64>>("previous");
        QTest::addColumn<QVector<qint64>>("current");
        QTest::addColumn<unsigned>("cpus");
        QTest::addColumn<float>("figure");
        QVector<qint64> busy8, busy16, half4;
        for (int i = 0; i < 8; ++i)
            busy8 << 100 << 50 << 0 << 50;
        for (int i = 0; i < 16; ++i)
            busy16 << 10 << 0 << 0 << 0;
        for (int i = 0; i < 4; ++i)
            half4 << 50 << 0 << 50 << 0;
        QTest::newRow("eight busy since boot") << QVector<qint64>() << busy8 << 8u << 100.0f;
        QTest::newRow("sixteen busy, over 100") << QVector<qint64>() << busy16 << 16u << 200.0f;
        QTest::newRow("four half busy") << QVector<qint64>() << half4 << 4u << 25.0f;
        // The window: cpu0 went from 100 idle to 100 busy ticks, cpu1 stayed idle.
        QTest::newRow("window")
            << QVector<qint64> {5000000000ll, 0, 100, 0, 0, 0, 100, 0}
            << QVector<qint64> {5000000100ll, 0, 100, 0, 0, 0, 200, 0} << 2u << 12.5f;
        QTest::newRow("no processors") << QVector<qint64>() << busy8 << 0u << 0.0f;
    }

    void cpuFigure()
    {
        QFETCH(QVector<qint64>, previous);
        QFETCH(QVector<qint64>, current);
        QFETCH(unsigned, cpus);
        QFETCH(float, figure);
        QCOMPARE(SystemInfo::evaluate(current, previous, cpus), figure);
    }

    void procStat()
    {
        const QByteArray text = "cpu  10 20 30 40 0 0 0\ncpu0 1 2 3 4 5 6 7\ncpu1 5000000000 6 7 8\nintr 1 2\n";
        QCOMPARE(SystemInfo::parseProcStat(text), (QVector<qint64> {1, 3, 4, 2, 5000000000ll, 7, 8, 6}));
    }
};

ORBICON_TEST_MAIN(TestDalStream)
#include "tst_dalstream.moc"
