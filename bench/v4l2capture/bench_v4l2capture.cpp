// A camera's 1920x1080 MJPEG frames through the V4L2 capture back end's
// path (decode, conversion to the output's I420, the frame handed to a
// delegate) against FFmpeg's MJPEG decoder alone, measured in the same run
// on the same frames. Prints milliseconds per frame and the ratio.
//
//   bench_v4l2capture [--frames N] [--jpeg file.jpg]
#include "capture/CaptureDelegate.h"
#include "capture/linux/FrameConverter.h"
#include "capture/sim/TestPattern.h"
#include "WorldPicture.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kW = 1920, kH = 1080;

// A few different pictures, so no frame is decoded twice in a row.
QList<QByteArray> worldJpegs(int count)
{
    QList<QByteArray> out;
    for (int i = 0; i < count; ++i) {
        // The multiplier spaces the pictures out: a count of 4 renders the pattern at 0, 7, 14 and
        // 21.
        const QImage picture = worldQImage(TestPattern::render(quint64(i) * 7, kW, kH, PixelFormat::ARGB32));
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPEG", 85);
        out << jpeg;
    }
    return out;
}

// What a delegate does at least: reads the planes.
class Reader : public CaptureDelegate
{
public:
    quint64 sum = 0;
    void captureOutputDidOutputSampleBuffer(const CaptureFrame &frame) override
    {
        // One byte from the first row and one from the last, at bytesPerRow * 1079 for a plane of
        // 1080 rows, so both ends of each plane must be readable. The sum runs on over all frames
        // and calls.
        for (const CapturePlane &p : frame.planes)
            sum += p.base[0] + p.base[p.bytesPerRow * (p.height - 1)];
    }
    void captureOutputDidDropSampleBuffer() override {}
};

double sessionPath(const QList<QByteArray> &jpegs, int frames, Reader *reader)
{
    // One converter and one image serve the whole call and are constructed before the timer
    // starts.
    FrameConverter converter;
    FrameConverter::Image image;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < frames; ++i) {
        // The pictures go round: with 4 of them, frame 4 takes picture 0 again. The list must not
        // be empty.
        const QByteArray &jpeg = jpegs.at(i % jpegs.size());
        FrameConverter::Source s;
        s.subtype = PixelFormat::MJPEG;
        s.width = kW;
        s.height = kH;
        // The source only points into the list's bytes, so jpegs has to stay unchanged while
        // convert runs.
        s.data = reinterpret_cast<const unsigned char *>(jpeg.constData());
        s.size = size_t(jpeg.size());
        QString why;
        if (!converter.convert(s, PixelFormat::I420, kW, kH, &image, &why)) {
            fprintf(stderr, "session path: %s\n", qPrintable(why));
            return -1;
        }
        // The delegate is called inside the timed loop and reads the planes before the next
        // convert writes to the same image.
        reader->captureOutputDidOutputSampleBuffer(FrameConverter::frameOf(image, quint64(i)));
    }
    // Nanoseconds to milliseconds, then per frame: 1.2e9 ns over 200 frames gives 6 ms.
    return double(timer.nsecsElapsed()) / 1e6 / frames;
}

double decoderAlone(const QList<QByteArray> &jpegs, int frames, quint64 *sum)
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext *context = avcodec_alloc_context3(codec);
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    if (!context || !frame || !packet || avcodec_open2(context, codec, nullptr) < 0)
        return -1;
    QList<QByteArray> padded;
    // FFmpeg may read past the end of its input and asks for zeroed padding there. Adding it
    // before the timer starts keeps this copy out of the decoder's figure.
    for (const QByteArray &j : jpegs)
        padded << j + QByteArray(AV_INPUT_BUFFER_PADDING_SIZE, '\0');
    double ms = -1;
    QElapsedTimer timer;
    timer.start();
    int i = 0;
    for (; i < frames; ++i) {
        const QByteArray &j = padded.at(i % padded.size());
        // The packet borrows the bytes: padded still owns them, and av_packet_free releases only
        // the packet.
        packet->data = reinterpret_cast<uint8_t *>(const_cast<char *>(j.constData()));
        packet->size = j.size() - AV_INPUT_BUFFER_PADDING_SIZE;
        if (avcodec_send_packet(context, packet) < 0 || avcodec_receive_frame(context, frame) < 0)
            break;
        *sum += frame->data[0][0];
    }
    // Only a full run yields a time. A break at the first failing frame leaves ms at -1, which
    // main turns into exit code 1.
    if (i == frames)
        ms = double(timer.nsecsElapsed()) / 1e6 / frames;
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int frames = 200;
    const QStringList args = app.arguments();
    int at = args.indexOf(QStringLiteral("--frames"));
    // A value that is no number converts to 0 and so runs one frame; an option without a value
    // keeps the 200.
    if (at >= 0 && at + 1 < args.size())
        frames = qMax(1, args.at(at + 1).toInt());
    QList<QByteArray> jpegs;
    at = args.indexOf(QStringLiteral("--jpeg"));
    if (at >= 0 && at + 1 < args.size()) {
        QFile f(args.at(at + 1));
        if (!f.open(QIODevice::ReadOnly)) {
            fprintf(stderr, "cannot read %s\n", qPrintable(args.at(at + 1)));
            return 1;
        }
        // With a file there is just one picture, decoded again for each frame, and the session
        // path is still told 1920x1080 whatever the file holds.
        jpegs << f.readAll();
    } else {
        jpegs = worldJpegs(4);
    }

    Reader reader;
    quint64 sum = 0;
    // Both warm-up times are dropped. Each call builds its own converter or decoder, so only state
    // outside these carries over to the measured runs.
    sessionPath(jpegs, 10, &reader); // warm-up
    decoderAlone(jpegs, 10, &sum);
    const double session = sessionPath(jpegs, frames, &reader);
    const double decoder = decoderAlone(jpegs, frames, &sum);
    printf("MJPEG 1920x1080, %d frames of %d pictures (%lld bytes each on average)\n", frames, int(jpegs.size()),
           [&jpegs] { qint64 n = 0; for (const QByteArray &j : jpegs) n += j.size(); return (long long)(n / jpegs.size()); }());
    printf("  session path (decode, I420, delegate): %.3f ms per frame\n", session);
    printf("  FFmpeg's decoder alone:                %.3f ms per frame\n", decoder);
    printf("  session / decoder:                     %.3f\n", decoder > 0 ? session / decoder : 0.0);
    // Using both sums in the exit code gives the reads behind them an effect, so the compiler
    // cannot discard them.
    return session > 0 && decoder > 0 && (reader.sum | sum) != quint64(-1) ? 0 : 1;
}
