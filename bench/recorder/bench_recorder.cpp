// The recorder's throughput: 1920x1080 YUYV pictures of the simulated
// camera fed into a recording as fast as the intake takes them (the feeder
// waits while 30 are queued), one 40 ms tick apart, so every picture is
// composed, stamped, encoded and written. Prints pictures per second against
// real time (25/s) and against the bare H.264 encoder with the same settings
// on the same pictures in the same run, and the time stopConvert takes to
// drain what is still queued.
//
//   bench_recorder [--pictures N]
#include "IfCodec.h"
#include "IfConvertAVI.h"
#include "IfLoadAndDecode.h"
#include "capture/CaptureTypes.h"
#include "capture/sim/TestPattern.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <cstdio>

namespace {

// The encoder of a recording alone: same settings, 1280x720 pictures made once.
double bareEncoderPerSecond(const QVector<QByteArray> &yuyv, int pictures)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    AVCodecContext *c = avcodec_alloc_context3(codec);
    c->width = 1280;
    c->height = 720;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // pts counts in pictures at 25 a second, and with gop_size 25 a key frame comes at least once
    // a second.
    c->time_base = AVRational{1, 25};
    c->gop_size = 25;
    c->max_b_frames = 0;
    c->refs = 1;
    // Least, average and greatest rate are equal, which asks for a constant rate, and the buffer
    // holds one second of it; the next line starts it three quarters full (3145728 / 4194304).
    c->bit_rate = c->rc_min_rate = c->rc_max_rate = c->rc_buffer_size = c->bit_rate_tolerance = 4194304;
    c->rc_initial_buffer_occupancy = 3145728;
    c->qmin = 1;
    c->qmax = 31;
    c->max_qdiff = 30;
    c->thread_count = 0;
    c->profile = FF_PROFILE_H264_BASELINE;
    // A private option of the encoder, so it has to be set before avcodec_open2 to take effect.
    av_opt_set(c->priv_data, "preset", "veryslow", 0);
    if (avcodec_open2(c, codec, nullptr) < 0)
        return -1;
    // All scaling is done before the timer starts, so only encoding is counted here.
    SwsContext *sws = sws_getContext(1920, 1080, AV_PIX_FMT_YUYV422, 1280, 720, AV_PIX_FMT_YUV420P, SWS_SPLINE,
                                     nullptr, nullptr, nullptr);
    QVector<AVFrame *> frames;
    for (const QByteArray &src : yuyv) {
        AVFrame *f = av_frame_alloc();
        f->format = AV_PIX_FMT_YUV420P;
        f->width = 1280;
        f->height = 720;
        av_frame_get_buffer(f, 0);
        const uint8_t *in[1] = {reinterpret_cast<const uint8_t *>(src.constData())};
        const int stride[1] = {1920 * 2};
        sws_scale(sws, in, stride, 0, 1080, f->data, f->linesize);
        frames << f;
    }
    sws_freeContext(sws);
    AVPacket *pkt = av_packet_alloc();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < pictures; ++i) {
        // The pictures go round while pts keeps rising: with 32 of them, i = 32 sends the first
        // again with pts 32.
        AVFrame *f = frames[i % frames.size()];
        f->pts = i;
        avcodec_send_frame(c, f);
        // Taking out finished packets after every picture keeps the encoder from refusing the next
        // one for want of room.
        while (avcodec_receive_packet(c, pkt) == 0)
            av_packet_unref(pkt);
    }
    // A null frame ends the stream and makes the encoder give up what it still holds, which
    // belongs to the measured work.
    avcodec_send_frame(c, nullptr);
    while (avcodec_receive_packet(c, pkt) == 0)
        av_packet_unref(pkt);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    av_packet_free(&pkt);
    for (AVFrame *f : frames)
        av_frame_free(&f);
    avcodec_free_context(&c);
    return pictures / seconds;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt reads this when QGuiApplication is made, so it is set first; a platform already chosen is
    // kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    int pictures = 250;
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--pictures"));
    if (at >= 0 && at + 1 < args.size())
        pictures = qMax(30, args.at(at + 1).toInt());

    QVector<QByteArray> yuyv;
    // Rendered before timing and used again for the bare encoder; 32 pictures of 4147200 bytes
    // take about 133 MB.
    for (int i = 0; i < 32; ++i)
        yuyv << TestPattern::render(quint64(i), 1920, 1080, PixelFormat::YUYV).bytes;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.mov"));
    // A made-up clock in ms that moves 40 per picture whatever the real speed, so the recording is
    // offered an even 25 pictures a second. At i = 25 it stands 1000 ms after its start.
    std::atomic<quint64> now{1700000000000ULL};
    IfConvertAVI convert(QString(), path, QStringLiteral("bench"), 0);
    convert.intake()->setClock([&now] { return now.load(); });
    // Waiting here keeps the start-up of the recording out of the timing.
    while (!convert.intake()->isStarted())
        QThread::msleep(5);

    QElapsedTimer timer;
    timer.start();
    qint64 waits = 0;
    for (int i = 0; i < pictures; ++i) {
        while (convert.intake()->queuedPictures().size() >= IfLoadAndDecode::kMaxQueued) {
            // Counts sleeps of half a millisecond, not pictures held up; one picture may add many.
            ++waits;
            QThread::usleep(500);
        }
        const QByteArray &bytes = yuyv[i % yuyv.size()];
        ConvertFrame f;
        f.kind = 0;
        f.length = bytes.size();
        f.param1 = 1920;
        f.param2 = 1080;
        f.stream = 0;
        f.data = reinterpret_cast<const unsigned char *>(bytes.constData());
        convert.addFrame(&f);
        now += 40;
    }
    const qint64 fedMs = timer.elapsed();
    QElapsedTimer drain;
    drain.start();
    convert.stopConvert();
    const double drainMs = double(drain.nsecsElapsed()) / 1e6;
    // Read after stopConvert, so the rate includes the drain: 250 pictures in 5 s are 50 a second,
    // twice real time.
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const int encoded = convert.codecObject()->handedOut();
    const double perSecond = encoded / seconds;

    // Run after the recording has stopped so that the two do not compete for the processor.
    const double bare = bareEncoderPerSecond(yuyv, pictures);
    std::printf("recorder: %d pictures 1920x1080 YUYV -> 1280x720 H.264 in %.2f s (fed in %lld ms, %lld waits "
                "for the full intake)\n",
                encoded, seconds, static_cast<long long>(fedMs), static_cast<long long>(waits));
    std::printf("  pipeline   %7.1f pictures/s   real time (25/s) x %.2f\n", perSecond, perSecond / 25.0);
    std::printf("  bare x264  %7.1f pictures/s   pipeline / bare  x %.2f\n", bare, bare > 0 ? perSecond / bare : 0.0);
    std::printf("  drain at stop %.0f ms\n", drainMs);
    return encoded > 0 ? 0 : 1;
}
