/*
 * Records whole movies through IfConvertAVI and judges them from outside, by what ffprobe reports
 * and what the pictures decode to. Frames go in through addFrame once the intake has started, and
 * stopConvert has to complete the file before it is probed. One test combines camera pictures and
 * sound under a hand-set clock, the other feeds only sound whose rate changes midway. Picture
 * counts must match exactly, while lengths are compared within a tolerance.
 */
#include "TestMain.h"

#include "IfCodec.h"
#include "IfConvertAVI.h"
#include "IfLoadAndDecode.h"
#include "RecorderTestSupport.h"
#include "capture/CaptureTypes.h"
#include "capture/sim/TestPattern.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>

using namespace RecorderTest;

namespace {
constexpr quint64 kT0 = 1700000000000ULL;
constexpr int kRate = 44100;
constexpr int kBlockSamples = 4410; // 100 ms
} // namespace

// Real recordings, checked with ffprobe and ffmpeg's decoder.
class TestRecordings : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // A failure here keeps the other slots from running, so a missing tool gives one clear
        // message instead of several puzzling ones.
        if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
            QFAIL("ffprobe is missing: install the Debian package 'ffmpeg'");
    }

    // 3 s of the simulated camera's YUYV pictures at 30/s with the microphone beside them.
    void cameraAndMicrophone_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("1920x1080") << 1920 << 1080;
        QTest::newRow("1280x720") << 1280 << 720;
    }
    void cameraAndMicrophone()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        const QString path = dir.filePath(QStringLiteral("camera%1.mov").arg(width));
        IfConvertAVI convert(QString(), path, QStringLiteral("camera"), 0);
        QSignalSpy codes(&convert, &IfConvertAVI::receivedComplete);
        std::atomic<quint64> now{kT0};
        // Picture times come from the loop below, so the result does not depend on how fast the
        // machine renders and encodes.
        convert.intake()->setClock([&now] { return now.load(); });
        QTRY_VERIFY_WITH_TIMEOUT(convert.intake()->isStarted(), 60000);

        const int pictures = 90;
        qint64 samples = 0;
        quint64 lastFed = kT0;
        for (int i = 0; i < pictures; ++i) {
            // 90 pictures bring 30 blocks, or 132300 samples, exactly 3 s at 44100.
            if (i % 3 == 0) { // 100 ms of sound per three pictures, the first before any picture
                const QByteArray pcm = tone(kBlockSamples, kRate, samples);
                samples += kBlockSamples;
                ConvertFrame a;
                a.kind = 1;
                a.length = pcm.size();
                a.param1 = 1;
                a.param2 = kRate;
                a.stream = 1;
                a.data = reinterpret_cast<const unsigned char *>(pcm.constData());
                convert.addFrame(&a);
            }
            const TestPattern::Image img = TestPattern::render(quint64(i), width, height, PixelFormat::YUYV);
            QCOMPARE(img.bytes.size(), width * height * 2);
            // Multiplying before dividing keeps the rate at 30 per second without drift: 0, 33,
            // 66, 100 and so on, up to 89 * 100 / 3 = 2966.
            now = lastFed = kT0 + quint64(i) * 100 / 3;
            ConvertFrame v;
            v.kind = 0;
            v.length = img.bytes.size();
            v.param1 = width;
            v.param2 = height;
            v.stream = 0;
            v.data = reinterpret_cast<const unsigned char *>(img.bytes.constData());
            // The image lives for one pass of the loop only, so the test relies on addFrame being
            // done with the bytes when it returns.
            convert.addFrame(&v);
        }
        convert.stopConvert();
        QVERIFY(convert.codecObject()->isFinished());
        const int handed = convert.codecObject()->handedOut();
        // Every tick from the first picture to the last fed one has its picture.
        QCOMPARE(handed, int((lastFed - kT0) / 40) + 1);

        const QJsonObject probed = probe(path);
        QVERIFY2(!probed.isEmpty(), "ffprobe refused the file");
        const QJsonObject audio = streamOf(probed, 0);
        const QJsonObject video = streamOf(probed, 1);
        QCOMPARE(audio.value("codec_name").toString(), QStringLiteral("pcm_s16le"));
        QCOMPARE(audio.value("sample_rate").toString(), QString::number(kRate));
        QCOMPARE(audio.value("channels").toInt(), 1);
        QCOMPARE(video.value("codec_name").toString(), QStringLiteral("h264"));
        QCOMPARE(video.value("profile").toString(), QStringLiteral("Constrained Baseline"));
        // The movie has the canvas size in both rows, so the 1920x1080 pictures are scaled down.
        QCOMPARE(video.value("width").toInt(), 1280);
        QCOMPARE(video.value("height").toInt(), 720);
        // Every picture handed to the encoder must be readable from the file, including those
        // still in flight when the stop came.
        QCOMPARE(video.value("nb_read_frames").toString().toInt(), handed);
        // The last picture is shown for one more tick, hence the added 40 ms: 2966 + 40 gives
        // 3.006 s.
        const double fed = double(lastFed - kT0 + 40) / 1000.0;
        const double videoSeconds = video.value("duration").toString().toDouble();
        const double audioSeconds = audio.value("duration").toString().toDouble();
        QVERIFY2(std::abs(videoSeconds - fed) <= 0.2, qPrintable(QString::number(videoSeconds)));
        QVERIFY2(std::abs(audioSeconds - double(samples) / kRate) <= 0.2, qPrintable(QString::number(audioSeconds)));

        // The bars repeat in every row, so only the stamp tells rows 0-49 from those below.
        const QByteArray luma = pictureLuma(path, 1280, 720, handed - 1);
        QCOMPARE(luma.size(), 1280 * 720);
        QVERIFY(rowsDiffer(luma, 1280, 0, 100, 50) > 500);
        // The limit is 640 pixels, one percent of the 50 rows compared, which leaves room for
        // small coding differences. The stamp rows must differ in more than 500.
        QVERIFY(rowsDiffer(luma, 1280, 100, 300, 50) < 1280 * 50 / 100);

        QTRY_VERIFY_WITH_TIMEOUT(!codes.isEmpty(), 30000);
        QCOMPARE(codes.last().at(0).value<COMPLETE_CODE>(), CODE_FINISHED_AFTER_CANCEL);
    }

    // Once packets are in the file, a block of another format is converted
    // to the stream's; before that the file starts again in the block's format.
    void audioFormatChange()
    {
        const QString path = dir.filePath(QStringLiteral("formats.mov"));
        IfConvertAVI convert(QString(), path, QStringLiteral("formats"), 0);
        QTRY_VERIFY_WITH_TIMEOUT(convert.intake()->isStarted(), 60000);
        const QByteArray first = tone(kBlockSamples, kRate);
        // Half the samples at half the rate, so this block also lasts 100 ms.
        const QByteArray later = tone(kBlockSamples / 2, kRate / 2);
        // pcm is a reference, so first and later must outlive the array. The third block returns
        // to the first rate, to show that the conversion ends with the block that needed it.
        const struct
        {
            const QByteArray &pcm;
            int rate;
        } blocks[] = {{first, kRate}, {later, kRate / 2}, {first, kRate}};
        for (const auto &b : blocks) {
            ConvertFrame a;
            a.kind = 1;
            a.length = b.pcm.size();
            a.param1 = 1;
            a.param2 = b.rate;
            a.stream = 1;
            a.data = reinterpret_cast<const unsigned char *>(b.pcm.constData());
            convert.addFrame(&a);
        }
        convert.stopConvert();
        // The stream keeps the rate of the first block.
        QCOMPARE(convert.codecObject()->audioSampleRate(), kRate);
        const QJsonObject audio = streamOf(probe(path), 0);
        QCOMPARE(audio.value("sample_rate").toString(), QString::number(kRate));
        // Three 100 ms blocks, the middle one resampled.
        const double seconds = audio.value("duration").toString().toDouble();
        // Written unconverted, the 2205 samples of the middle block would last only 50 ms at
        // 44100. The total would then be 0.25 s, well outside the tolerance.
        QVERIFY2(std::abs(seconds - 0.3) <= 0.02, qPrintable(QString::number(seconds)));
    }
};

ORBICON_TEST_MAIN_GUI(TestRecordings)
#include "tst_recordings.moc"
