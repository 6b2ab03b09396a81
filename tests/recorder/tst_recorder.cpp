/*
 * Tests the recorder's parts separately: file naming, picture placement, the composition timeline,
 * the intake queue, muxer flushing, the encoder's pending limit and the completion codes. Pictures
 * enter through onReceiveFrame, wait in a queue ordered by time, are composed by the codec and
 * leave it as AVFrames through a signal; sound skips the queue and leaves as AVPackets.
 * HandOutSink sits on those two signals in place of the encoder and the writer, and takes over
 * what they carry. Where time matters the tests set it themselves, as small offsets from one base.
 */
#include "TestMain.h"

#include "IfCodec.h"
#include "IfConvertAVI.h"
#include "IfLoadAndDecode.h"
#include "IfSaveAndEncode.h"

#include <QFileInfo>
#include <QSemaphore>
#include <QThread>
#include <QSignalSpy>
#include <QTemporaryDir>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <atomic>
#include <memory>

// Lets the test tables carry the rectangle in a QVariant. The macro has to stand at global scope,
// before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(IfCodec::Rect)

namespace {
// Base time in milliseconds. Tests add offsets to it and subtract it again, so that expectations
// read as 0, 40, 80.
constexpr quint64 kT0 = 1700000000000ULL;

// A uniform YUYV picture.
PictureRecord picture(int w, int h, quint8 y = 16, quint64 time = 0)
{
    PictureRecord r;
    r.width = w;
    r.height = h;
    r.time = time;
    r.length = w * h * 2;
    r.data.resize(size_t(r.length));
    // YUYV takes two bytes per pixel, luma at even and chroma at odd positions. Chroma 128 is
    // neutral, so the picture is grey, and the default luma of 16 is video black, which the
    // timeline test relies on.
    for (size_t i = 0; i < r.data.size(); i += 2) {
        r.data[i] = y;
        r.data[i + 1] = 128;
    }
    return r;
}

// Collects what the codec hands out and frees it, in the handing thread.
struct HandOutSink
{
    // Atomic because a worker may count while the test thread reads. times and firstLuma have no
    // such protection and may be read only where the test thread does the composing.
    std::atomic<int> packets{0};
    QList<quint64> times; // composition happens in the test thread here
    QByteArray firstLuma;
    // When set, it takes over the packet and the sink no longer frees it; when empty, the sink
    // frees each packet itself.
    std::function<void(AVPacket *)> onPacket;

    void attach(IfCodec *codec)
    {
        // The signal carries a raw pointer and the receiver must free it. The direct connection
        // runs this inside the emit, so the sink is up to date as soon as a synchronous codec call
        // returns.
        QObject::connect(codec, &IfCodec::sendEncodeFrame, codec, [this](AVFrame *f, quint64 t) {
            if (times.isEmpty()) {
                // Keeps the luma of the first frame only. Rows are copied one by one because
                // linesize may be larger than the width, and the padding would spoil the expected
                // 1280 * 720 bytes.
                for (int y = 0; y < f->height; ++y)
                    firstLuma.append(reinterpret_cast<const char *>(f->data[0] + y * f->linesize[0]), f->width);
            }
            times << t;
            av_frame_free(&f);
        }, Qt::DirectConnection);
        QObject::connect(codec, &IfCodec::sendWriteFrame, codec, [this](AVPacket *p) {
            ++packets;
            if (onPacket)
                onPacket(p);
            else
                av_packet_free(&p);
        }, Qt::DirectConnection);
    }
};

// Borrows the buffer, so bytes must outlive the use of the frame. Audio tests start from the same
// helper and set kind to 1, after which param1 means channels and param2 the sample rate.
ConvertFrame videoFrame(const QByteArray &bytes, int w, int h, int stream = 0)
{
    ConvertFrame f;
    f.kind = 0;
    f.length = bytes.size();
    f.param1 = w;
    f.param2 = h;
    f.stream = stream;
    f.data = reinterpret_cast<const unsigned char *>(bytes.constData());
    return f;
}
} // namespace

class TestRecorder : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // An opened codec with an intake worker running over it; no encoder.
    struct Intake
    {
        // Declared before the loader that works over it, and therefore destroyed after it.
        std::unique_ptr<IfCodec> codec;
        std::unique_ptr<IfLoadAndDecode> loader;
        HandOutSink sink;
        std::atomic<quint64> now{kT0};
    };
    // Gives null when the worker does not start within 60 s, so callers check the result before
    // using it. Intake lives on the heap, which keeps the pointer held by the clock valid when the
    // unique_ptr is returned.
    std::unique_ptr<Intake> startIntake(const QString &name)
    {
        auto in = std::make_unique<Intake>();
        in->codec = std::make_unique<IfCodec>(0, dir.filePath(name));
        in->sink.attach(in->codec.get());
        in->loader = std::make_unique<IfLoadAndDecode>(QString(), in->codec.get());
        Intake *raw = in.get();
        // Installed before the worker is started, so the test's time holds from the first picture
        // on.
        in->loader->setClock([raw] { return raw->now.load(); });
        emit in->loader->frameProcess();
        if (!QTest::qWaitFor([raw] { return raw->loader->isStarted(); }, 60000))
            return nullptr;
        return in;
    }

private slots:
    // A number after the dash is counted up as a whole, so a-9 leads to a-10. A tail that is not a
    // number is dropped and counting starts at 1. A name with nothing before the dot, or without
    // .mov, has no follow-on and gives an empty string.
    void followOnNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("next");
        QTest::newRow("first") << "/r/a.mov" << "a" << "/r/a-1.mov";
        QTest::newRow("second") << "/r/a-1.mov" << "a" << "/r/a-2.mov";
        QTest::newRow("tenth") << "/r/a-9.mov" << "a" << "/r/a-10.mov";
        QTest::newRow("dated") << "/f/20240102_030405-3.mov" << "20240102_030405" << "/f/20240102_030405-4.mov";
        QTest::newRow("not a number") << "/r/a-x.mov" << "a" << "/r/a-1.mov";
        QTest::newRow("dot at 0") << ".mov" << "" << "";
        QTest::newRow("no .mov") << "/r/a.avi" << "a" << "";
    }
    void followOnNames()
    {
        QFETCH(QString, path);
        QFETCH(QString, base);
        QFETCH(QString, next);
        QCOMPARE(IfConvertAVI::followOnName(path, base), next);
    }

    // The picture keeps its proportions and is centred in the slot. 640x480 in 1280x720 is limited
    // by height: 720 * 4 / 3 = 960 wide, leaving (1280 - 960) / 2 = 160 on the left. 1920x800 is
    // limited by width: 1280 * 800 / 1920 = 533.3, brought down to the even 532, with 94 rows
    // above.
    void fitting_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("slot");
        QTest::addColumn<IfCodec::Rect>("placed");
        QTest::newRow("1280x720 exact") << 1280 << 720 << 2 << IfCodec::Rect{0, 0, 1280, 720};
        QTest::newRow("640x480 taller") << 640 << 480 << 2 << IfCodec::Rect{160, 0, 960, 720};
        QTest::newRow("1920x800 wider") << 1920 << 800 << 2 << IfCodec::Rect{0, 94, 1280, 532};
        QTest::newRow("1920x1080 small slot") << 1920 << 1080 << 5 << IfCodec::Rect{960, 510, 320, 180};
        QTest::newRow("640x480 left half") << 640 << 480 << 0 << IfCodec::Rect{0, 120, 640, 480};
    }
    void fitting()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, slot);
        QFETCH(IfCodec::Rect, placed);
        const IfCodec::Rect got = IfCodec::fitPicture(w, h, IfCodec::slotRect(slot));
        QCOMPARE(got.x, placed.x);
        QCOMPARE(got.y, placed.y);
        QCOMPARE(got.width, placed.width);
        QCOMPARE(got.height, placed.height);
    }

    // Entry n of a row is the slot of source n, with -1 for a source that is not shown. The mask
    // has bit n set for each source with a slot: {-1, 3, 4} shows sources 1 and 2, so 2 + 4 = 6.
    // Numbers just outside 0 to 13 give mask 0 and no slots.
    void layouts_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("mask");
        QTest::addColumn<QList<int>>("slotList");
        const QList<QList<int>> rows = {{2, -1, -1}, {-1, 2, -1}, {-1, -1, 2}, {0, 1, -1}, {3, 4, -1},
                                        {4, 3, -1},  {0, -1, 1},  {4, -1, 3},  {3, -1, 4}, {-1, 0, 1},
                                        {-1, 3, 4},  {4, 5, 3},   {5, 3, 4},   {3, 5, 4}};
        const int masks[] = {1, 2, 4, 3, 3, 3, 5, 5, 5, 6, 6, 7, 7, 7};
        for (int i = 0; i < 14; ++i)
            QTest::newRow(qPrintable(QStringLiteral("layout %1").arg(i))) << i << masks[i] << rows[i];
        QTest::newRow("layout 14") << 14 << 0 << QList<int>{-1, -1, -1};
        QTest::newRow("layout -1") << -1 << 0 << QList<int>{-1, -1, -1};
    }
    void layouts()
    {
        QFETCH(int, layout);
        QFETCH(int, mask);
        QFETCH(QList<int>, slotList);
        const IfCodec::LayoutRow row = IfCodec::layoutRow(layout);
        QCOMPARE(row.streamMask, mask);
        for (int n = 0; n < 3; ++n)
            QCOMPARE(row.slot[n], slotList[n]);
        // The mask follows a layout change of a codec, and leaves its sources out of the intake.
        IfCodec codec(0, dir.filePath(QStringLiteral("layout.mov")));
        // Run for 14 and -1 too: an unknown layout is not ignored but leaves the codec with mask
        // 0, so no source is shown.
        codec.onResetLayout(layout);
        QCOMPARE(codec.getStreamMask(), mask);
    }

    // Two pictures of one 40 ms tick give one; a later one first hands out
    // what the canvas showed at the end of the previous tick.
    void timeline_data()
    {
        // In {0, 20, 80} the picture at 20 only changes the canvas, as tick 0 was already handed
        // out. The one at 80 then first sends that canvas as 40, and itself as 80. In {0, 200}
        // nothing changed after 0, so no filler appears in between.
        QTest::addColumn<QList<int>>("arrivals");
        QTest::addColumn<QList<int>>("handed");
        QTest::newRow("same tick") << QList<int>{0, 20} << QList<int>{0};
        QTest::newRow("two ticks later") << QList<int>{0, 20, 80} << QList<int>{0, 40, 80};
        QTest::newRow("next tick") << QList<int>{0, 20, 40} << QList<int>{0, 40};
        QTest::newRow("each tick") << QList<int>{0, 40, 80} << QList<int>{0, 40, 80};
        QTest::newRow("late after one") << QList<int>{0, 200} << QList<int>{0, 200};
    }
    void timeline()
    {
        QFETCH(QList<int>, arrivals);
        QFETCH(QList<int>, handed);
        IfCodec codec(0, dir.filePath(QStringLiteral("timeline.mov")));
        HandOutSink sink;
        sink.attach(&codec);
        QVERIFY(codec.openRecording());
        // Called directly, so composing and the sink both run in this thread and the results can
        // be read without waiting.
        for (int at : arrivals)
            codec.composePicture(0, kT0 + quint64(at), picture(1280, 720));
        QList<int> got;
        for (quint64 t : sink.times)
            got << int(t - kT0);
        QCOMPARE(got, handed);
        QCOMPARE(codec.handedOut(), handed.size());

        // The stamp lights the top 50 rows of a black picture and nothing below.
        const QByteArray &y = sink.firstLuma;
        QCOMPARE(y.size(), 1280 * 720);
        int lit = 0, below = 0;
        // Everything except the stamp keeps luma 16, so any other value belongs to the stamp.
        // Index 50 * 1280 = 64000 is the first pixel of row 50, the border between the two counts.
        for (int i = 0; i < y.size(); ++i) {
            if (quint8(y[i]) != 16)
                (i < 50 * 1280 ? lit : below)++;
        }
        QVERIFY2(lit > 500, qPrintable(QString::number(lit)));
        QCOMPARE(below, 0);
        codec.finish(false);
    }

    // A picture needs a source shown by the layout, a real size and at least width * height * 2
    // bytes: 64x48 needs 6144, one byte less is dropped, 100 more are accepted. Kind 7 is handled
    // as a picture, kind 1 as sound. Sound is accepted whatever its stream number, provided it is
    // not empty.
    void frameIntake_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("stream");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<bool>("audio");
        QTest::newRow("picture of source 0") << 0 << 0 << 64 << 48 << 64 * 48 * 2 << true << false;
        QTest::newRow("longer than its size") << 7 << 0 << 64 << 48 << 64 * 48 * 2 + 100 << true << false;
        QTest::newRow("source 1 outside layout 0") << 0 << 1 << 64 << 48 << 64 * 48 * 2 << false << false;
        QTest::newRow("stream 3") << 0 << 3 << 64 << 48 << 64 * 48 * 2 << false << false;
        QTest::newRow("stream -1") << 0 << -1 << 64 << 48 << 64 * 48 * 2 << false << false;
        QTest::newRow("short picture") << 0 << 0 << 64 << 48 << 64 * 48 * 2 - 1 << false << false;
        QTest::newRow("no width") << 0 << 0 << 0 << 48 << 64 * 48 * 2 << false << false;
        QTest::newRow("empty picture") << 0 << 0 << 64 << 48 << 0 << false << false;
        QTest::newRow("audio on stream 3") << 1 << 3 << 1 << 32000 << 640 << false << true;
        QTest::newRow("audio on stream 0") << 1 << 0 << 1 << 32000 << 640 << false << true;
        QTest::newRow("empty audio") << 1 << 1 << 1 << 32000 << 0 << false << false;
    }
    void frameIntake()
    {
        QFETCH(int, kind);
        QFETCH(int, stream);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, length);
        QFETCH(bool, queued);
        QFETCH(bool, audio);
        auto in = startIntake(QStringLiteral("intake.mov"));
        QVERIFY(in);
        // At least one byte, so that the zero-length rows still pass a valid pointer and are
        // refused for their length alone.
        const QByteArray bytes(qMax(length, 1), '\x10');
        ConvertFrame f = videoFrame(bytes, width, height, stream);
        f.kind = kind;
        f.length = length;
        in->loader->onReceiveFrame(&f);
        // A null frame must be ignored without disturbing the counts below.
        in->loader->onReceiveFrame(nullptr);
        // A single picture stays queued because composing waits for more. Sound needs no wait
        // here: its packet is out before onReceiveFrame returns.
        QCOMPARE(in->loader->queuedPictures().size(), queued ? 1 : 0);
        QCOMPARE(in->sink.packets.load(), audio ? 1 : 0);
        // The buffer is created by the first accepted sound, so 0 shows that a refused block did
        // not even get that far.
        QCOMPARE(in->loader->audioBufferSize(), audio ? IfLoadAndDecode::kAudioBufferBytes : 0);
    }

    // A block larger than the buffer makes it grow to the block's own length. The 1000-byte block
    // that follows must reuse that space, not shrink it, and still produce its packet.
    void audioBufferGrowsOnly()
    {
        auto in = startIntake(QStringLiteral("audiobuffer.mov"));
        QVERIFY(in);
        const QByteArray big(3000000, '\0'), small(1000, '\0');
        ConvertFrame f = videoFrame(big, 1, 32000, 1);
        f.kind = 1;
        in->loader->onReceiveFrame(&f);
        QCOMPARE(in->loader->audioBufferSize(), 3000000);
        f.data = reinterpret_cast<const unsigned char *>(small.constData());
        f.length = small.size();
        in->loader->onReceiveFrame(&f);
        QCOMPARE(in->loader->audioBufferSize(), 3000000);
        QCOMPARE(in->sink.packets.load(), 2);
    }

    // Pictures wait until 15 are queued; the oldest goes first.
    void fifteenthComposesTheOldest()
    {
        auto in = startIntake(QStringLiteral("window.mov"));
        QVERIFY(in);
        const QByteArray bytes(64 * 48 * 2, '\x10');
        ConvertFrame f = videoFrame(bytes, 64, 48);
        for (int i = 0; i < 14; ++i) {
            // The intake stamps a picture with the clock on arrival, so the time has to be set
            // before each call.
            in->now = kT0 + 1000 + quint64(i) * 40;
            in->loader->onReceiveFrame(&f);
        }
        in->now = kT0 + 500; // arrives last, the oldest of all
        in->loader->onReceiveFrame(&f);
        // Composing happens in the worker, hence the polling. The queue size is polled as well
        // before its first entry is inspected.
        QTRY_COMPARE_WITH_TIMEOUT(in->codec->handedOut(), 1, 30000);
        QCOMPARE(in->codec->firstPictureTime(), kT0 + 500);
        QTRY_COMPARE_WITH_TIMEOUT(in->loader->queuedPictures().size(), 14, 30000);
        QCOMPARE(in->loader->queuedPictures().first().time, kT0 + 1000);
        // Asked again once the queue has settled at 14: the worker stops below 15 and must not
        // have taken a second picture.
        QCOMPARE(in->codec->handedOut(), 1);
    }

    void timeOrder()
    {
        auto in = startIntake(QStringLiteral("order.mov"));
        QVERIFY(in);
        // With the worker held, nothing leaves the queue while it is compared.
        in->loader->holdProcessing(true);
        // Width tells the pictures apart.
        const QList<QPair<int, int>> arrivals = {{100, 2}, {300, 4}, {200, 6}, {50, 8}, {300, 10}, {300, 12}};
        // Sized for the widest picture, 12 * 2 * 2 = 48 bytes. The narrower ones are sent with the
        // same length, which is allowed.
        QByteArray bytes(12 * 2 * 2, '\x10');
        for (const auto &a : arrivals) {
            ConvertFrame f = videoFrame(bytes, a.second, 2);
            in->now = kT0 + quint64(a.first);
            in->loader->onReceiveFrame(&f);
        }
        QList<QPair<int, int>> order;
        for (const IfLoadAndDecode::QueuedPicture &p : in->loader->queuedPictures())
            order << qMakePair(int(p.time - kT0), p.width);
        const QList<QPair<int, int>> expected = {{50, 8}, {100, 2}, {200, 6}, {300, 4}, {300, 10}, {300, 12}};
        QCOMPARE(order, expected);
    }

    void thirtyFirstIsDropped()
    {
        auto in = startIntake(QStringLiteral("full.mov"));
        QVERIFY(in);
        in->loader->holdProcessing(true);
        const QByteArray bytes(64 * 48 * 2, '\x10');
        for (int i = 0; i < 31; ++i) {
            // Only the 31st picture is 32 wide. The last queued one being 64 wide, at 29 * 40 =
            // 1160 ms, shows that the newcomer was dropped and not an older picture.
            ConvertFrame f = videoFrame(bytes, i == 30 ? 32 : 64, 48);
            in->now = kT0 + quint64(i) * 40;
            in->loader->onReceiveFrame(&f);
        }
        const QList<IfLoadAndDecode::QueuedPicture> queued = in->loader->queuedPictures();
        QCOMPARE(queued.size(), 30);
        QCOMPARE(queued.last().time, kT0 + 29 * 40);
        QCOMPARE(queued.last().width, 64);
        QCOMPARE(in->codec->handedOut(), 0);
        // Released, the loop composes down to the re-ordering window.
        in->loader->holdProcessing(false);
        // From 30 pictures the worker composes 16 and then leaves 14 waiting for possible
        // latecomers.
        QTRY_COMPARE_WITH_TIMEOUT(in->loader->queuedPictures().size(), 14, 30000);
    }

    // Every packet is followed by a muxer flush once 252 have been written:
    // until then the interleaving queue holds audio that waits for video.
    void flushEvery252_data()
    {
        QTest::addColumn<int>("packets");
        QTest::addColumn<bool>("onDisk");
        QTest::newRow("251") << 251 << false;
        QTest::newRow("252") << 252 << true;
    }
    void flushEvery252()
    {
        QFETCH(int, packets);
        QFETCH(bool, onDisk);
        const QString path = dir.filePath(QStringLiteral("flush%1.mov").arg(packets));
        IfCodec codec(0, path);
        HandOutSink sink;
        // The packet passes to writePacket, so nothing is freed here. The direct connection makes
        // each write finish before writeAudio returns, and the file size can be read right after
        // the loop.
        sink.onPacket = [&codec](AVPacket *p) { QVERIFY(codec.writePacket(p)); };
        sink.attach(&codec);
        QVERIFY(codec.openRecording());
        const QByteArray block(1000, '\x01');
        for (int i = 0; i < packets; ++i)
            codec.writeAudio(kT0, reinterpret_cast<const unsigned char *>(block.constData()), block.size(), 1, 32000);
        const qint64 size = QFileInfo(path).size();
        if (onDisk)
            QVERIFY2(size > 200000, qPrintable(QString::number(size)));
        else
            QVERIFY2(size < 40000, qPrintable(QString::number(size)));
        codec.finish(false);
        // Finishing writes out what was still held back, so both rows end above the 251 * 1000
        // bytes of sound that the smaller one fed.
        QVERIFY(QFileInfo(path).size() > 250000);
        QVERIFY(codec.isFinished());
    }

    void unopenableOutput_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing folder") << dir.filePath(QStringLiteral("missing/x.mov"));
        QTest::newRow("empty path") << QString();
    }
    void unopenableOutput()
    {
        QFETCH(QString, path);
        IfConvertAVI convert(QString(), path, QStringLiteral("x"), 0);
        // The failure is reported after the constructor has returned, so a spy attached here still
        // sees it.
        QSignalSpy codes(&convert, &IfConvertAVI::receivedComplete);
        QTRY_COMPARE_WITH_TIMEOUT(codes.size(), 1, 30000);
        QCOMPARE(codes.at(0).at(0).value<COMPLETE_CODE>(), CODE_OUTPUT_FAILED);
        const QByteArray block(8820, '\0');
        ConvertFrame f = videoFrame(block, 1, 44100, 1);
        f.kind = 1;
        convert.addFrame(&f);
        QCOMPARE(convert.intake()->audioBufferSize(), 0); // never started, frames ignored
        // Stopping a conversion that never opened must still end properly: a second code is sent,
        // the progress timer stops, and no file appears at the path.
        convert.stopConvert();
        QVERIFY(!convert.codecObject()->isOpened());
        QVERIFY(!convert.codecObject()->isFinished());
        if (!path.isEmpty())
            QVERIFY(!QFileInfo::exists(path));
        QTRY_COMPARE_WITH_TIMEOUT(codes.size(), 2, 30000);
        QCOMPARE(codes.at(1).at(0).value<COMPLETE_CODE>(), CODE_FINISHED_AFTER_CANCEL);
        QVERIFY(!convert.isProgressRunning());
    }

    // The producer waits while 100 pictures are pending at the encoder and
    // goes on as soon as the encoder takes one.
    void backPressureAtHundred()
    {
        IfCodec codec(0, QString()); // never opened: each picture is freed at once
        IfSaveAndEncode encoder(IfSaveAndEncode::Encoder, &codec);
        QSemaphore release;
        // Queued ahead of all pictures, this parks the encoder's own thread on the semaphore, so
        // no picture can be taken until the test releases it.
        QMetaObject::invokeMethod(&encoder, [&release] { release.acquire(); }, Qt::QueuedConnection);
        std::atomic<int> handed{0};
        // The 101st call blocks its caller, so it needs a thread of its own; the test thread has
        // to stay free to watch the count and release the encoder.
        std::unique_ptr<QThread> producer(QThread::create([&] {
            for (int i = 0; i < IfSaveAndEncode::kMaxPending + 1; ++i) {
                encoder.onEncodeBufferFrame(av_frame_alloc(), kT0 + quint64(i) * 40);
                ++handed;
            }
        }));
        producer->start();
        QTRY_COMPARE_WITH_TIMEOUT(handed.load(), IfSaveAndEncode::kMaxPending, 30000);
        QCOMPARE(encoder.pendingCount(), IfSaveAndEncode::kMaxPending);
        // The thread is still alive with handed at 100, so it is waiting inside the 101st call and
        // has not returned from it.
        QVERIFY(!producer->wait(50));
        QCOMPARE(handed.load(), IfSaveAndEncode::kMaxPending);
        release.release();
        QVERIFY(producer->wait(30000));
        QCOMPARE(handed.load(), IfSaveAndEncode::kMaxPending + 1);
        QTRY_COMPARE_WITH_TIMEOUT(encoder.pendingCount(), 0, 30000);
    }

    // Codes 3 and 4 end the run and stop the timer, with 4 passed on as 0. The tried codes from 5
    // to 20 are passed on unchanged while the timer runs on. 0, 2 and 21 reach no listener.
    void completionCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("passed"); // -1: nothing passed on
        QTest::addColumn<bool>("timerRuns");
        QTest::newRow("3 stays 3") << 3 << 3 << false;
        QTest::newRow("4 becomes 0") << 4 << 0 << false;
        QTest::newRow("5") << 5 << 5 << true;
        QTest::newRow("10") << 10 << 10 << true;
        QTest::newRow("12") << 12 << 12 << true;
        QTest::newRow("19") << 19 << 19 << true;
        QTest::newRow("20") << 20 << 20 << true;
        QTest::newRow("21") << 21 << -1 << true;
        QTest::newRow("0") << 0 << -1 << true;
        QTest::newRow("2") << 2 << -1 << true;
    }
    void completionCodes()
    {
        QFETCH(int, code);
        QFETCH(int, passed);
        QFETCH(bool, timerRuns);
        IfConvertAVI convert(QString(), QString(), QStringLiteral("x"), 0);
        QSignalSpy codes(&convert, &IfConvertAVI::receivedComplete);
        // The failure caused by the empty path must arrive and be cleared first, or it would be
        // counted together with the code sent below.
        QTRY_COMPARE_WITH_TIMEOUT(codes.size(), 1, 30000); // the empty path's 12
        codes.clear();
        QVERIFY(convert.isProgressRunning());
        convert.onSendComplete(COMPLETE_CODE(code));
        QCOMPARE(codes.size(), passed < 0 ? 0 : 1);
        if (passed >= 0)
            QCOMPARE(int(codes.at(0).at(0).value<COMPLETE_CODE>()), passed);
        QCOMPARE(convert.isProgressRunning(), timerRuns);
        // Code 2 is not passed on, but it still moves the progress display.
        if (code == 2) {
            QCOMPARE(convert.completePercent(), 97);
            QCOMPARE(convert.secondsLeft(), 0);
        }
    }
};

ORBICON_TEST_MAIN_GUI(TestRecorder)
#include "tst_recorder.moc"
