/*
 * Opens an RTSP address on the caller's thread, then decodes and converts its pictures on the
 * stream's own thread. The order is openStream, start(), closeStream; run() returns at once when
 * no input is open. The two sides meet in stopRequested and the stall watch, which the loop and
 * FFmpeg's interrupt callback both consult, so a blocked network call can be ended from outside. A
 * loop that has ended leaves its input and decoder in place until closeStream or the next
 * openStream releases them.
 */
#include "IfRemoteStream.h"

#include "FfmpegHandles.h"
#include "LogCategories.h"
#include "SecretMask.h"
#include "UVCZir.h"
#include "UVCZirRegistry.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <memory>
#include <thread>

namespace {
// FFmpeg counts the probe size in bytes (128 KiB here) and the analysis time in microseconds (one
// second here). Both limit how long run() examines the stream before decoding starts.
constexpr int kProbeSize = 131072;
constexpr int kAnalyzeDuration = 1000000;
constexpr int kDefaultCamera = 255;
constexpr auto kRetryPause = std::chrono::milliseconds(10);
constexpr AVPixelFormat kOutFormat = AV_PIX_FMT_YUVJ420P;

using namespace FfmpegHandles;

// The destination of the conversion: one tightly packed picture.
struct Destination
{
    std::unique_ptr<AVFrame, FrameFree> source;
    std::unique_ptr<AVFrame, FrameFree> frame;
    std::unique_ptr<uint8_t, BufferFree> buffer;
    // The size the buffer was made for. 0x0 matches no picture, so after a failed resize the next
    // picture tries make() again.
    int width = 0;
    int height = 0;
    int size = 0;

    // Also replaces the source frame, so a pointer to the last decoded picture is dead after the
    // call. The size is stored before the allocations; after a false result the caller must not
    // rely on width and height.
    bool make(int w, int h)
    {
        source.reset(av_frame_alloc());
        frame.reset(av_frame_alloc());
        width = w;
        height = h;
        size = av_image_get_buffer_size(kOutFormat, w, h, 1);
        if (!source || !frame || size <= 0)
            return false;
        buffer.reset(static_cast<uint8_t *>(av_malloc(size_t(size))));
        if (!buffer)
            return false;
        // Copies nothing: it points the three planes into the buffer. Alignment 1 means rows
        // without padding, so 1920x1080 takes 2073600 bytes of Y and 518400 each of U and V,
        // 3110400 in all.
        av_image_fill_arrays(frame->data, frame->linesize, buffer.get(), kOutFormat, w, h, 1);
        return true;
    }
};
} // namespace

IfRemoteStream::IfRemoteStream(VideoFrameCallback frameCallback, int streamId, int channel)
    : QThread(nullptr), frameCallback(frameCallback), streamId(streamId), channel(channel)
{
    // run() starts no event loop, so slots queued to this object would not be delivered; its
    // methods are called directly.
    moveToThread(this);
}

// In a destructor the virtual call resolves to this class's closeStream, which joins the loop
// before the members go.
IfRemoteStream::~IfRemoteStream() { closeStream(); }

// FFmpeg calls this during blocking work, on whichever thread does that work; a non-zero answer
// makes the call fail early.
int IfRemoteStream::interrupted(void *self)
{
    auto *stream = static_cast<IfRemoteStream *>(self);
    // A stalled read ends at the limit, not at the next socket time-out.
    return stream->stopRequested.load() || stream->stall.stalled();
}

bool IfRemoteStream::pulling() const { return running || isRunning(); }

int IfRemoteStream::openStream(const QString &url)
{
    // Also between start() and the end of the set-up.
    if (pulling())
        return 0;
    // An input left by a loop that ended is released first, not leaked.
    if (input || decoder) {
        // The loop has ended, and wait() makes sure its thread is finished before the input and
        // decoder are freed.
        wait();
        releaseInput();
    }
    // interrupted() reads both of these during the open, so a stop or stall left from the last run
    // would abort the new connection at once.
    stopRequested = false;
    stall.stop();
    input = avformat_alloc_context();
    decoder = nullptr;
    if (!input)
        return AVERROR(ENOMEM);
    avformat_network_init();
    // A stalled camera must not hold a close that waits without a limit.
    input->interrupt_callback.callback = &IfRemoteStream::interrupted;
    input->interrupt_callback.opaque = this;

    // max_delay and timeout are in microseconds: 0.4 and 2.5 seconds. With TCP, the media travels
    // inside the RTSP connection.
    AVDictionary *options = nullptr;
    av_dict_set(&options, "buffer_size", "2048000", 0);
    av_dict_set(&options, "max_delay", "400000", 0);
    av_dict_set(&options, "rtsp_transport", "tcp", 0);
    // This FFmpeg takes the RTSP socket time-out as "timeout"; "stimeout" and
    // "rw_timeout" are not read for RTSP.
    av_dict_set(&options, "timeout", "2500000", 0);
    const int code = avformat_open_input(&input, url.toUtf8().constData(), nullptr, &options);
    if (code < 0) {
        char text[1024] = {0};
        av_strerror(code, text, sizeof text);
        qCDebug(lcMedia, "Couldn't open RTSP : %d(%s)", code, text);
        qCDebug(lcMedia, "RTSP address %s", qPrintable(SecretMask::maskAddressCredentials(url)));
        input = nullptr; // freed by the failed open
    }
    // After the open the dictionary holds the options FFmpeg did not use, so it is freed on
    // success and on failure.
    av_dict_free(&options);
    return code;
}

int IfRemoteStream::checkStream(const QString &url)
{
    // A running loop keeps its input: closing it here would free it under
    // the loop.
    if (pulling())
        return 0;
    const int result = openStream(url);
    // Set before the release so that the interrupt callback cuts short any network wait while
    // closing.
    stopRequested = true;
    releaseInput();
    return result;
}

void IfRemoteStream::closeStream()
{
    stopRequested = true;
    quit();
    // stopRequested is what ends run(); quit() only concerns an event loop. The join is left out
    // on the stream's own thread, which cannot wait for itself.
    if (QThread::currentThread() != this)
        wait();
    releaseInput();
}

void IfRemoteStream::releaseInput()
{
    if (decoder)
        avcodec_free_context(&decoder);
    if (input) {
        av_read_pause(input);
        avformat_close_input(&input);
    }
    input = nullptr;
    decoder = nullptr;
}

void IfRemoteStream::run()
{
    if (!input)
        return;
    // Both free calls also null the pointer, so isOpen() is false after a failed set-up and a
    // later closeStream frees nothing twice.
    auto giveUp = [this] {
        if (decoder)
            avcodec_free_context(&decoder);
        if (input)
            avformat_close_input(&input);
    };
    input->probesize = kProbeSize;
    input->max_analyze_duration = kAnalyzeDuration;
    if (avformat_find_stream_info(input, nullptr) < 0) {
        stopRequested = true;
        giveUp();
        return;
    }
    videoIndex = -1;
    // Only the first video stream is used; packets of the others are read and dropped in the loop.
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            videoIndex = int(i);
            break;
        }
    }
    // Playback already runs since the open: another PLAY would make the
    // server seek and lose pictures.
    if (videoIndex < 0) {
        giveUp();
        return;
    }
    const AVCodecParameters *parameters = input->streams[videoIndex]->codecpar;
    const AVCodec *codec = avcodec_find_decoder(parameters->codec_id);
    decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!decoder || avcodec_parameters_to_context(decoder, parameters) < 0 || avcodec_open2(decoder, codec, nullptr) < 0) {
        giveUp();
        return;
    }
    // The output buffer is sized from these values before the first picture is decoded.
    if (decoder->width <= 0 || decoder->height <= 0) {
        qCDebug(lcMedia, "codec_ctx frame error!");
        giveUp();
        return;
    }

    running = true;
    // Started only now, so the time spent on probing and opening the decoder does not count
    // towards the stall limit.
    stall.start(RtspStall::limitMs());
    Destination out;
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<SwsContext, ScaleFree> scaler;
    int skip = kSkipCount;
    if (packet && out.make(decoder->width, decoder->height)) {
        // One packet may yield no picture or several, so pictures are taken until the decoder has
        // no more to give.
        auto deliver = [&] {
            while (avcodec_receive_frame(decoder, out.source.get()) >= 0) {
                // Counted before the size check and the skipping, so pictures that are dropped on
                // purpose still show that the camera is alive.
                stall.picture();
                const AVFrame *picture = out.source.get();
                const int w = picture->width;
                const int h = picture->height;
                if (w != out.width || h != out.height) {
                    qCDebug(lcMedia, "bufWidth %d", out.width);
                    qCDebug(lcMedia, "codec_ctx->width %d", w);
                    // Without room for the new size nothing is converted.
                    if (!out.make(w, h))
                        out.width = out.height = 0;
                    // The scaler is fixed to one size and must be rebuilt. The picture that
                    // brought the new size is dropped as well, since make() has just freed its
                    // frame.
                    scaler.reset();
                    skip = kSkipCount;
                    continue;
                }
                // With kSkipCount at 15 the counter falls from 15 to 1 over 14 dropped pictures,
                // and the 15th is the first one delivered.
                if (skip > 1) {
                    --skip;
                    continue;
                }
                if (!scaler)
                    scaler.reset(sws_getContext(w, h, AVPixelFormat(picture->format), w, h, kOutFormat,
                                                SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
                if (!scaler)
                    continue;
                sws_scale(scaler.get(), picture->data, picture->linesize, 0, h, out.frame->data, out.frame->linesize);
                // The next picture overwrites the same buffer, so the callback must finish with
                // the bytes or copy them before it returns. A 1280x720 picture comes with a size
                // of 1382400.
                if (frameCallback && w <= kMaxWidth && h <= kMaxHeight)
                    frameCallback(out.buffer.get(), unsigned(w), unsigned(h), unsigned(out.size), 0, channel, 1);
            }
        };
        while (!stopRequested) {
            const int code = av_read_frame(input, packet.get());
            if (code == AVERROR_EOF) {
                qCDebug(lcMedia, "get AVERROR_EOF!");
                // An empty packet puts the decoder into draining, so the pictures it still holds
                // are delivered before notifyEOF.
                avcodec_send_packet(decoder, nullptr);
                deliver();
                emit notifyEOF(streamId);
                break;
            }
            // Tested before the general error branch: a stall makes the read fail through
            // interrupted(), and that failure must end the loop instead of being retried. A
            // requested stop is excluded, so closing does not report an end of stream.
            if (stall.stalled() && !stopRequested) {
                qCDebug(lcMedia, "no picture for %lld ms: the stream has ended", qlonglong(stall.limit()));
                emit notifyEOF(streamId);
                break;
            }
            if (code < 0) {
                // Other read errors are retried; the pause keeps a read that fails at once from
                // spinning.
                std::this_thread::sleep_for(kRetryPause);
                continue;
            }
            if (packet->stream_index == videoIndex && avcodec_send_packet(decoder, packet.get()) >= 0)
                deliver();
            av_packet_unref(packet.get());
        }
        // Frees what the last packet still holds when the loop was left by a break.
        av_packet_unref(packet.get());
    }
    stall.stop();
    running = false;
}

void IfRemoteStream::setRTSPEnable(bool enable, const QString &url)
{
    if (UVCZirPtr camera = getUVCZirInstance(kDefaultCamera))
        camera->setRtspStream(enable, url);
}

void IfRemoteStream::startVirtualStream()
{
    if (UVCZirPtr camera = getUVCZirInstance(kDefaultCamera))
        camera->startVirtualStream();
}

void IfRemoteStream::stopVirtualStream()
{
    if (UVCZirPtr camera = getUVCZirInstance(kDefaultCamera))
        camera->stopVirtualStream();
}

void IfRemoteStream::setVirtualCameraCallback(VZirFrameCallback fn)
{
    // A null callback is ignored, so this call cannot remove one set earlier.
    if (!fn)
        return;
    if (UVCZirPtr camera = getUVCZirInstance(kDefaultCamera))
        camera->setVirtualCameraCallback(fn, channel);
}
