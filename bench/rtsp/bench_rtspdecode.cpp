// Decode and conversion of 1920x1080 H.264 from the tests' RTSP source by the
// assistant's reader, beside a reference measured in the same run: FFmpeg's
// decoder alone on the same pictures. The stream is first recorded from the
// source (which sends in real time), then both read the recording as fast as
// they can. Prints ms per picture for each and the ratio (the target is at
// most 10 ms a picture), and flags every picture lost beyond the reader's
// start-up skip (the first 14 after an open are dropped by design).
//
//   bench_rtspdecode [--frames N] [--pattern P]
//     N pictures (300); P the test pattern ("smpte": colour bars with a moving
//     noise corner; "snow" is noise only, the hardest to decode)
#include "RtspStream.h"
#include "RtspTestServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

namespace {
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The stream's H.264 as an Annex B file; the number of video packets.
int record(const QString &url, const QString &path)
{
    AVFormatContext *input = nullptr;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "rtsp_transport", "tcp", 0);
    const int code = avformat_open_input(&input, url.toUtf8().constData(), nullptr, &options);
    av_dict_free(&options);
    if (code < 0)
        return -1;
    avformat_find_stream_info(input, nullptr);
    const int video = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    QFile out(path);
    if (video < 0 || !out.open(QIODevice::WriteOnly)) {
        avformat_close_input(&input);
        return -1;
    }
    const AVCodecParameters *par = input->streams[video]->codecpar;
    out.write(reinterpret_cast<const char *>(par->extradata), par->extradata_size);
    AVPacket *packet = av_packet_alloc();
    int packets = 0;
    while (av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == video) {
            out.write(reinterpret_cast<const char *>(packet->data), packet->size);
            ++packets;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&input);
    return packets;
}

// Reference: FFmpeg's demuxer and decoder on the file, pictures counted.
int decodeOnly(const QString &path, double *ms)
{
    AVFormatContext *input = nullptr;
    if (avformat_open_input(&input, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return -1;
    avformat_find_stream_info(input, nullptr);
    const int video = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec *codec = avcodec_find_decoder(input->streams[video]->codecpar->codec_id);
    AVCodecContext *decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, input->streams[video]->codecpar);
    avcodec_open2(decoder, codec, nullptr);
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    int pictures = 0;
    const auto start = Clock::now();
    while (av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == video && avcodec_send_packet(decoder, packet) >= 0)
            while (avcodec_receive_frame(decoder, frame) >= 0)
                ++pictures;
        av_packet_unref(packet);
    }
    avcodec_send_packet(decoder, nullptr);
    while (avcodec_receive_frame(decoder, frame) >= 0)
        ++pictures;
    *ms = msSince(start);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
    return pictures;
}

// The reader in single mode (own size) or multi mode (scaled and copied).
int reader(const QString &path, bool multi, double *ms)
{
    RtspStream stream;
    std::atomic<int> delivered {0};
    stream.setSingleSink([&](const unsigned char *, int, int, int, int, int) { ++delivered; });
    const auto start = Clock::now();
    const bool opened = multi ? stream.openRtspStreamMulti(path, [&](const QByteArray &, int, int, int, int, int) {
        ++delivered;
    })
                              : stream.openRtspStream(path);
    if (!opened)
        return -1;
    while (multi ? stream.checkRTSPIsOpening(path) : stream.getStartStreaming())
        QThread::usleep(200);
    *ms = msSince(start);
    stream.shutdown();
    return delivered;
}
} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int frames = args.contains("--frames") ? args.value(args.indexOf("--frames") + 1).toInt() : 300;
    const QString pattern = args.contains("--pattern") ? args.value(args.indexOf("--pattern") + 1) : QStringLiteral("smpte");

    RtspTestServer server;
    if (!server.start({"--size", "1920x1080", "--frames", QString::number(frames), "--pattern", pattern})) {
        std::fprintf(stderr, "the RTSP source did not start: %s\n", qPrintable(server.errors()));
        return 1;
    }
    const QString file = home.filePath("stream.h264");
    std::printf("recording %d pictures of 1920x1080 (%s) from %s ...\n", frames, qPrintable(pattern),
                qPrintable(server.url()));
    const int packets = record(server.url(), file);
    server.stop();
    if (packets <= 0) {
        std::fprintf(stderr, "nothing recorded\n");
        return 1;
    }

    double refMs = 0, singleMs = 0, multiMs = 0;
    const int refPictures = decodeOnly(file, &refMs);
    const int single = reader(file, false, &singleMs);
    const int multi = reader(file, true, &multiMs);
    if (refPictures <= 0 || single < 0 || multi < 0) {
        std::fprintf(stderr, "decoding failed\n");
        return 1;
    }
    const double ref = refMs / refPictures;
    const double perSingle = singleMs / refPictures;
    const double perMulti = multiMs / refPictures;
    std::printf("pictures: %d (%d delivered in single mode, %d in multi mode)\n", refPictures, single, multi);
    // The reader drops the first pictures after an open by design (the
    // stream's start-up skip); any other picture missing is a loss.
    const int skipped = RtspStream::kSkipCount - 1;
    const int expected = std::max(0, refPictures - skipped);
    bool complete = true;
    for (const auto &mode : {std::make_pair("single", single), std::make_pair("multi", multi)}) {
        if (mode.second == expected) {
            std::printf("  %s mode: every picture but the %d the start-up skip drops\n", mode.first, skipped);
        } else {
            complete = false;
            std::printf("  %s mode: LOST %d picture(s) beyond the %d of the start-up skip\n", mode.first,
                        expected - mode.second, skipped);
        }
    }
    std::printf("reference, FFmpeg decode only:     %6.2f ms a picture\n", ref);
    std::printf("reader, single mode (1920x1080):   %6.2f ms a picture  ratio %.2f  target <= 10 ms: %s\n", perSingle,
                perSingle / ref, perSingle <= 10.0 ? "met" : "NOT met");
    std::printf("reader, multi mode (scaled, copy): %6.2f ms a picture  ratio %.2f  target <= 10 ms: %s\n", perMulti,
                perMulti / ref, perMulti <= 10.0 ? "met" : "NOT met");
    return complete ? 0 : 1;
}
