/*
 * Opens RTSP addresses with FFmpeg, decodes their video and hands out YUV420P pictures. The
 * connection is made on the caller's thread, and only a successful open gets a read loop on a
 * thread of its own. The single stream keeps the camera's size and goes to one shared sink; multi
 * streams are scaled to a fixed size and go to a completion per address. A Run carries the stop
 * request into a loop and its blocked reads, an Opened carries the FFmpeg contexts, and finished
 * threads are joined at the next open or at shutdown.
 */
#include "RtspStream.h"

#include "AssistantLog.h"
#include "FfmpegHandles.h"
#include "RtspStall.h"
#include "SecretMask.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstring>

namespace {
// Lines of the converted picture are padded to a multiple of this many bytes: a width of 854 gives
// 896 for Y and 448 for each chroma plane.
constexpr int kAlign = 64;
// The probe size is in bytes and the analysis time in microseconds, so stream detection takes at
// most 128 KiB or one second of media.
constexpr int kProbeSize = 131072;
constexpr int kAnalyzeDuration = 1000000;
// Read errors other than the end are retried after this pause, not in a busy loop.
constexpr auto kRetryPause = std::chrono::milliseconds(10);

using namespace FfmpegHandles;
} // namespace

// The stop flag of one run: the interrupt callback reads it, so a blocked
// read on a stalled camera ends when the run is stopped.
struct RtspStream::Run
{
    // Atomic because other threads set it while the loop and the interrupt callback read it.
    std::atomic<bool> stop {false};
    // Set as the thread's last step, which lets joinFinished join without a real wait.
    std::atomic<bool> finished {false};
    // Points at the stream's own flag and must be set before the first stopped() call, which reads
    // through it.
    const std::atomic<bool> *shutdown = nullptr;
    // Armed by the single loop: a read on a camera that sends nothing ends
    // at the stall limit.
    RtspStall::Watch stall;
    bool stopped() const { return stop.load() || shutdown->load(); }
    bool interrupted() const { return stopped() || stall.stalled(); }
};

// The contexts of one run, from open to end.
struct RtspStream::Opened
{
    std::unique_ptr<AVFormatContext, FormatClose> format;
    std::unique_ptr<AVCodecContext, CodecFree> codec;
    int videoStreamIndex = -1;
    int outWidth = 0;
    int outHeight = 0;
    // The size pictures arrive in, kept apart from the output size, because a multi stream's
    // output stays fixed while its camera may change.
    int sourceWidth = 0;
    int sourceHeight = 0;
    std::unique_ptr<AVFrame, FrameFree> frame;
    std::unique_ptr<AVFrame, FrameFree> outFrame;
    std::unique_ptr<uint8_t, BufferFree> outBuffer;
    int outBufferSize = 0;
    std::unique_ptr<AVPacket, PacketFree> packet;
    std::unique_ptr<SwsContext, ScaleFree> scaler;
    int skip = RtspStream::kSkipCount;

    // The converted picture's frame and buffer at the output size; the
    // decoder's frame is made once, with the run.
    bool allocateOutput()
    {
        // Replaces frame and buffer together, since the frame only points into the buffer. Any
        // failure leaves outBuffer empty, which take checks before converting. An unknown size of
        // 0x0 makes the size call return an error and ends here too.
        outFrame.reset(av_frame_alloc());
        outBuffer.reset();
        outBufferSize = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, outWidth, outHeight, kAlign);
        if (!outFrame || outBufferSize <= 0)
            return false;
        outBuffer.reset(static_cast<uint8_t *>(av_malloc(size_t(outBufferSize))));
        if (!outBuffer)
            return false;
        // Lays the three planes one after another in the single buffer: for 854x480 that is 430080
        // bytes of Y and twice 107520 of chroma, 645120 in all.
        av_image_fill_arrays(outFrame->data, outFrame->linesize, outBuffer.get(), AV_PIX_FMT_YUV420P, outWidth,
                             outHeight, kAlign);
        return true;
    }

    // Whether the picture is delivered: the first kSkipCount - 1 pictures
    // after the open or a size change are not, nor the one that changes
    // the size. A delivered picture is converted into outFrame.
    bool take(const AVFrame *picture, bool multi)
    {
        if (picture->width != sourceWidth || picture->height != sourceHeight) {
            sourceWidth = picture->width;
            sourceHeight = picture->height;
            if (!multi) {
                outWidth = picture->width;
                outHeight = picture->height;
            }
            // Without an output for the new size nothing is converted until
            // a later size change gets one.
            if (!allocateOutput())
                qCDebug(lcAssistant, "Zolt VirtualZir Assistant: no output for %dx%d", outWidth, outHeight);
            // Starts the count over, so pictures right after a change are dropped as they are
            // after an open.
            skip = RtspStream::kSkipCount;
            return false;
        }
        // The count stops at 1 and stays there. If it started at 3, two pictures would bring it to
        // 2 and then 1, and the third would be delivered.
        if (skip > 1) {
            --skip;
            return false;
        }
        if (!outBuffer || !outFrame)
            return false;
        convert(picture);
        return true;
    }

    void convert(const AVFrame *picture)
    {
        // The cached context is reused while sizes and format stay the same; otherwise FFmpeg
        // frees it and makes another. The handle therefore gives up its pointer first, or the old
        // context would be freed twice.
        scaler.reset(sws_getCachedContext(scaler.release(), picture->width, picture->height,
                                          AVPixelFormat(picture->format), outWidth, outHeight, AV_PIX_FMT_YUV420P,
                                          SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
        if (scaler)
            sws_scale(scaler.get(), picture->data, picture->linesize, 0, picture->height, outFrame->data,
                      outFrame->linesize);
    }
};

RtspStream *RtspStream::sharedInstance()
{
    static RtspStream instance;
    return &instance;
}

RtspStream::RtspStream() { avformat_network_init(); }

RtspStream::~RtspStream() { shutdown(); }

// Does not wait for a call in progress, because the loop copies the sink before calling it. A
// caller that is about to destroy what the sink uses must end the loops first.
void RtspStream::setSingleSink(SingleSink sink)
{
    std::lock_guard<std::mutex> g(m_singleMutex);
    m_singleSink = std::move(sink);
}

// Ends every loop and waits for it, so it must not be called from a sink or completion, which
// would join its own thread. The flag stays up: a later open is interrupted at once. A second call
// finds an empty list.
void RtspStream::shutdown()
{
    m_shutdown = true;
    std::list<Loop> loops;
    {
        std::lock_guard<std::mutex> g(m_loopsMutex);
        // Taken out under the lock and joined outside it, so the list is not blocked while threads
        // wind down.
        loops.swap(m_loops);
    }
    for (Loop &loop : loops)
        loop.thread.join();
}

void RtspStream::joinFinished()
{
    std::list<Loop> done;
    {
        std::lock_guard<std::mutex> g(m_loopsMutex);
        for (auto it = m_loops.begin(); it != m_loops.end();) {
            // Taken before the splice, after which the iterator walks the other list.
            auto next = std::next(it);
            if (it->run->finished)
                done.splice(done.end(), m_loops, it);
            it = next;
        }
    }
    for (Loop &loop : done)
        loop.thread.join();
}

void RtspStream::startLoop(std::function<void()> body, const std::shared_ptr<Run> &run)
{
    std::lock_guard<std::mutex> g(m_loopsMutex);
    // The entry keeps the run alive until the thread is joined; the format context holds only a
    // bare pointer to it.
    m_loops.push_back(Loop {std::thread([body = std::move(body), run] {
                                body();
                                run->finished = true;
                            }),
                            run});
}

// Connects, finds the first video stream and prepares its decoder. It blocks the caller until that
// is done, fails, or the run is interrupted. On failure it returns null, and whatever was already
// made is freed by its handles.
std::unique_ptr<RtspStream::Opened> RtspStream::open(const QString &url, bool multi, const char *method,
                                                     const std::shared_ptr<Run> &run)
{
    auto opened = std::make_unique<Opened>();
    AVFormatContext *format = avformat_alloc_context();
    if (!format) {
        qCDebug(lcAssistant, "Zolt VirtualZir Assistant: %s avformat_alloc_context() failed!", method);
        return nullptr;
    }
    format->interrupt_callback.callback = [](void *opaque) -> int {
        return static_cast<Run *>(opaque)->interrupted();
    };
    // FFmpeg calls back with this pointer during blocking reads, so the run has to outlive the
    // context.
    format->interrupt_callback.opaque = run.get();

    AVDictionary *options = nullptr;
    av_dict_set(&options, "buffer_size", "2048000", 0);
    // In microseconds, 0.4 s, as is the time-out below, 3 s.
    av_dict_set(&options, "max_delay", "400000", 0);
    av_dict_set(&options, "rtsp_transport", "tcp", 0);
    // This FFmpeg takes the RTSP socket time-out as "timeout" ("stimeout" is gone).
    av_dict_set(&options, "timeout", "3000000", 0);
    const int code = avformat_open_input(&format, url.toUtf8().constData(), nullptr, &options);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed after success and
    // failure alike.
    av_dict_free(&options);
    // A failed open has already freed the context, which is why the handle takes it over only
    // afterwards.
    if (code < 0) {
        qCDebug(lcAssistant, "Zolt VirtualZir Assistant: %s avformat_open_input() failed: %d (%s)", method, code,
                qPrintable(errorText(code)));
        qCDebug(lcAssistant, "Zolt VirtualZir Assistant: %s address %s", method,
                qPrintable(SecretMask::maskAddressCredentials(url)));
        return nullptr;
    }
    opened->format.reset(format);
    format->probesize = kProbeSize;
    format->max_analyze_duration = kAnalyzeDuration;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        qCDebug(lcAssistant, "Zolt VirtualZir Assistant: %s avformat_find_stream_info() failed!", method);
        return nullptr;
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            opened->videoStreamIndex = int(i);
            break;
        }
    }
    // No second PLAY: opening an RTSP address already starts playback, and
    // another PLAY makes the server seek and lose pictures.
    if (opened->videoStreamIndex < 0) {
        qCDebug(lcAssistant, "Zolt VirtualZir Assistant: %s avcodec_find_decoder() failed!", method);
        return nullptr;
    }
    AVCodecParameters *parameters = format->streams[opened->videoStreamIndex]->codecpar;
    const AVCodec *decoder = avcodec_find_decoder(parameters->codec_id);
    if (!decoder) {
        qCDebug(lcAssistant, "Zolt VirtualZir Assistant: %s avcodec_find_decoder() failed!", method);
        return nullptr;
    }
    // Declares the fixed size to the decoder. If the camera's pictures turn out to have another
    // size, the first one passes through take's size change, and the output stays at the fixed
    // size.
    if (multi) {
        parameters->width = kMultiWidth;
        parameters->height = kMultiHeight;
    }
    opened->codec.reset(avcodec_alloc_context3(decoder));
    // The order matters: each step needs the one before, and the first failure skips the rest.
    if (!opened->codec || avcodec_parameters_to_context(opened->codec.get(), parameters) < 0 ||
        avcodec_open2(opened->codec.get(), decoder, nullptr) < 0) {
        qCDebug(lcAssistant, "Zolt VirtualZir Assistant: %s avcodec_open2() failed!", method);
        return nullptr;
    }
    opened->sourceWidth = opened->codec->width;
    opened->sourceHeight = opened->codec->height;
    opened->outWidth = multi ? kMultiWidth : opened->sourceWidth;
    opened->outHeight = multi ? kMultiHeight : opened->sourceHeight;
    opened->packet.reset(av_packet_alloc());
    opened->frame.reset(av_frame_alloc());
    if (!opened->packet || !opened->frame || !opened->allocateOutput()) {
        qCDebug(lcAssistant, "Zolt VirtualZir Assistant: %s frame allocation failed!", method);
        return nullptr;
    }
    return opened;
}

bool RtspStream::openRtspStream(const QString &url)
{
    joinFinished();
    auto run = std::make_shared<Run>();
    run->shutdown = &m_shutdown;
    {
        // A loop of an earlier open that has not ended yet ends now: one
        // single stream at a time.
        std::lock_guard<std::mutex> g(m_singleMutex);
        // Replacing the run before connecting also lets closeRtspStream interrupt an open that is
        // still blocked, and keeps the older loop from lowering the flag of this one.
        if (m_singleRun)
            m_singleRun->stop = true;
        m_singleRun = run;
    }
    std::unique_ptr<Opened> opened = open(url, false, "openRtspStream:", run);
    if (!opened)
        return false;
    // Raised before the thread starts, because the loop ends as soon as it finds the flag down.
    m_startStreaming = true;
    // Shared because the loop body goes into a std::function, which must be copyable.
    std::shared_ptr<Opened> o(std::move(opened));
    startLoop([this, o, run] { singleLoop(o, run); }, run);
    return true;
}

// Asks the loop to end without waiting for it, so a picture in progress may still reach the sink;
// the thread is joined later.
void RtspStream::closeRtspStream()
{
    m_startStreaming = false;
    std::lock_guard<std::mutex> g(m_singleMutex);
    if (m_singleRun)
        m_singleRun->stop = true;
}

bool RtspStream::getStartStreaming() const { return m_startStreaming; }

void RtspStream::singleLoop(const std::shared_ptr<Opened> &o, const std::shared_ptr<Run> &run)
{
    auto deliver = [this, &o, &run] {
        // One packet may yield no picture or several, so the decoder is read until it has no more.
        while (avcodec_receive_frame(o->codec.get(), o->frame.get()) >= 0) {
            // Counts for the stall limit even when take drops the picture, since the camera is
            // evidently sending.
            run->stall.picture();
            const AVFrame *picture = o->frame.get();
            const int width = picture->width;
            const int height = picture->height;
            if (!o->take(picture, false))
                continue;
            // Copied so that the sink runs without the lock and can take locks of its own.
            SingleSink sink;
            {
                std::lock_guard<std::mutex> g(m_singleMutex);
                sink = m_singleSink;
            }
            // The first plane's address covers the whole picture, as the planes share one buffer.
            // Lines keep their padding, so the receiver needs the line sizes: 896 and 448 for a
            // width of 854.
            if (sink)
                sink(o->outFrame->data[0], width, height, o->outFrame->linesize[0], o->outFrame->linesize[1],
                     o->outBufferSize);
        }
    };
    const auto ended = [this, &run] {
        std::lock_guard<std::mutex> g(m_singleMutex);
        // A newer open owns the flag now.
        if (m_singleRun == run)
            m_startStreaming = false;
    };
    run->stall.start(RtspStall::limitMs());
    // The flag is shared by successive single streams; the run's own stop ends an older loop even
    // after a newer open has raised the flag again.
    while (m_startStreaming && !run->stopped()) {
        const int code = av_read_frame(o->format.get(), o->packet.get());
        if (code == AVERROR_EOF) {
            qCDebug(lcAssistant, "Zolt VirtualZir Assistant: %s get AVERROR_EOF!", "openRtspStream:");
            // The pictures the decoder still holds are the stream's last ones.
            avcodec_send_packet(o->codec.get(), nullptr);
            deliver();
            ended();
            break;
        }
        // Tested before the general error case, because a read cut off by the stall limit returns
        // an error and would otherwise be retried without end. A requested stop is not reported as
        // a stall.
        if (run->stall.stalled() && !run->stopped()) {
            qCDebug(lcAssistant, "Zolt VirtualZir Assistant: %s no picture for %lld ms: the stream has ended",
                    "openRtspStream:", qlonglong(run->stall.limit()));
            ended();
            break;
        }
        if (code < 0) {
            std::this_thread::sleep_for(kRetryPause);
            continue;
        }
        // Packets of other streams, such as audio, are read and dropped.
        if (o->packet->stream_index == o->videoStreamIndex && avcodec_send_packet(o->codec.get(), o->packet.get()) >= 0)
            deliver();
        av_packet_unref(o->packet.get());
    }
    // Releases the packet when the loop was left by a break; an empty packet is unaffected.
    av_packet_unref(o->packet.get());
}

// Does not look for a loop already running on the same address: the caller asks checkRTSPIsOpening
// first. Two loops would share one state entry, and the first to end would mark it closed.
bool RtspStream::openRtspStreamMulti(const QString &url, MultiCompletion completion)
{
    joinFinished();
    auto run = std::make_shared<Run>();
    run->shutdown = &m_shutdown;
    std::unique_ptr<Opened> opened = open(url, true, "openRtspStreamMulti:andCompletion:", run);
    if (!opened)
        return false;
    // Set before the thread starts, so the false that the loop writes at its end comes last.
    setState(url, true);
    std::shared_ptr<Opened> o(std::move(opened));
    startLoop([this, o, url, completion, run] { multiLoop(o, url, completion, run); }, run);
    return true;
}

void RtspStream::multiLoop(const std::shared_ptr<Opened> &o, const QString &url, const MultiCompletion &completion,
                           const std::shared_ptr<Run> &run)
{
    auto deliver = [&o, &completion] {
        while (avcodec_receive_frame(o->codec.get(), o->frame.get()) >= 0) {
            if (!o->take(o->frame.get(), true))
                continue;
            const int w = o->outWidth;
            const int h = o->outHeight;
            // Packs the planes without line padding, unlike the single stream. At 1280x720 this is
            // 921600 bytes of Y and twice 230400 of chroma, 1382400 in all, with line sizes 1280
            // and 640.
            QByteArray data(w * h * 3 / 2, Qt::Uninitialized);
            char *out = data.data();
            for (int plane = 0; plane < 3; ++plane) {
                const int pw = plane == 0 ? w : w / 2;
                const int ph = plane == 0 ? h : h / 2;
                for (int row = 0; row < ph; ++row) {
                    std::memcpy(out, o->outFrame->data[plane] + row * o->outFrame->linesize[plane], size_t(pw));
                    out += pw;
                }
            }
            if (completion)
                completion(data, w, h, w, w / 2, int(data.size()));
        }
    };
    while (hasState(url) && !run->stopped()) {
        const int code = av_read_frame(o->format.get(), o->packet.get());
        // Any read error ends a multi stream, where the single loop retries. The address then
        // counts as closed, and a caller that checks can open it again.
        if (code < 0) {
            if (code == AVERROR_EOF)
                qCDebug(lcAssistant, "Zolt VirtualZir Assistant: %s get AVERROR_EOF! with %s",
                        "openRtspStreamMulti:andCompletion:", qPrintable(SecretMask::maskAddressCredentials(url)));
            avcodec_send_packet(o->codec.get(), nullptr);
            deliver();
            break;
        }
        if (o->packet->stream_index == o->videoStreamIndex && avcodec_send_packet(o->codec.get(), o->packet.get()) >= 0)
            deliver();
        av_packet_unref(o->packet.get());
    }
    av_packet_unref(o->packet.get());
    // Comes after the last delivery, so no picture of this run arrives once the address reads as
    // closed.
    setState(url, false);
}

// True from a successful open until the loop ends; an address never opened reads as false.
bool RtspStream::checkRTSPIsOpening(const QString &url) const
{
    std::lock_guard<std::mutex> g(m_stateMutex);
    return m_rtspState.value(url, false);
}

QHash<QString, bool> RtspStream::rtspState() const
{
    std::lock_guard<std::mutex> g(m_stateMutex);
    return m_rtspState;
}

void RtspStream::setState(const QString &url, bool open)
{
    std::lock_guard<std::mutex> g(m_stateMutex);
    m_rtspState.insert(url, open);
}

// Asks only whether the address has an entry, so it is also true for one that has ended, whose
// entry stays with the value false.
bool RtspStream::hasState(const QString &url) const
{
    std::lock_guard<std::mutex> g(m_stateMutex);
    return m_rtspState.contains(url);
}
