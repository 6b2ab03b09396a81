/*
 * Mixes the pictures of up to three sources on one YUV 4:2:0 canvas and records it as H.264, with
 * 16-bit PCM sound, into a container file. After openRecording, composePicture scales a picture
 * into its slot and handOut emits a stamped copy; encodePicture turns such a copy into packets,
 * and writePacket puts packets into the file. writeAudio makes its own packets and emits them by
 * the same signal. outputLock guards the output and its counters, and signals are emitted after it
 * is released. finish drains the encoder, writes the trailer and ends all further writing.
 */
#include "IfCodec.h"

#include "LogCategories.h"
#include "RecorderPlaceholders.h"

#include <QDateTime>
#include <QFile>
#include <QPainter>
#include <QPainterPath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace {
// Values for the type argument of openDecoder. 51 leaves the source's present decoder alone,
// whereas a value not listed here closes it.
constexpr int kDecoderH264 = 54;
constexpr int kDecoderH263a = 52;
constexpr int kDecoderH263b = 53;
constexpr int kDecoderNone = 51;
constexpr int kBitRate = 4194304;
constexpr int kInitialBuffer = 3145728;
constexpr int kAudioBitRate = 256000;
constexpr int kScratchBytes = 4096;
constexpr int kErrorTextSize = 255;

QString errorText(int err)
{
    char text[kErrorTextSize] = {};
    av_strerror(err, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

// Returns a picture whose pixels are not initialised, or null. av_frame_free also clears the
// pointer, which is how a failed buffer allocation ends up as null. The caller owns the frame.
AVFrame *allocPicture(int width, int height)
{
    AVFrame *f = av_frame_alloc();
    if (!f)
        return nullptr;
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    if (av_frame_get_buffer(f, 0) < 0)
        av_frame_free(&f);
    return f;
}

// Bit n of a row's mask says whether source n is shown. Layout 6, for example, has mask 5, binary
// 101: source 0 goes to slot 0 and source 2 to slot 1, side by side, and source 1 is left out.
struct LayoutEntry
{
    int layout;
    IfCodec::LayoutRow row;
};

// Source 0, 1, 2 slots per layout; -1 where a source is left out.
const LayoutEntry kLayouts[] = {
    {0, {1, {2, -1, -1}}},  {1, {2, {-1, 2, -1}}},  {2, {4, {-1, -1, 2}}}, {3, {3, {0, 1, -1}}},
    {4, {3, {3, 4, -1}}},   {5, {3, {4, 3, -1}}},   {6, {5, {0, -1, 1}}},  {7, {5, {4, -1, 3}}},
    {8, {5, {3, -1, 4}}},   {9, {6, {-1, 0, 1}}},   {10, {6, {-1, 3, 4}}}, {11, {7, {4, 5, 3}}},
    {12, {7, {5, 3, 4}}},   {13, {7, {3, 5, 4}}},
};

// Each entry is x, y, width, height. Slots 0 and 1 stand side by side, slot 2 fills the canvas,
// and slot 3 is a large picture with 4 and 5 in the column to its right. All values are multiples
// of 4, so halving them for the chroma planes loses nothing.
const IfCodec::Rect kSlotRects[IfCodec::kSlots] = {
    {0, 120, 640, 480}, {640, 120, 640, 480}, {0, 0, 1280, 720},
    {0, 0, 960, 720},   {960, 0, 320, 240},   {960, 480, 320, 240},
};
} // namespace

IfCodec::Rect IfCodec::slotRect(int slot)
{
    return slot >= 0 && slot < kSlots ? kSlotRects[slot] : Rect{};
}

IfCodec::LayoutRow IfCodec::layoutRow(int layout)
{
    for (const LayoutEntry &e : kLayouts)
        if (e.layout == layout)
            return e.row;
    return LayoutRow{};
}

// Gives the largest area inside the slot that keeps the picture's shape, centred. A 1280x720
// picture in slot 0 (640x480 at y 120) gives r = 75, so the height becomes 360 and y becomes 180.
// A 640x480 picture in slot 2 gives r = 133, so the width becomes 960 and x becomes 160. An empty
// picture or slot returns the slot unchanged.
IfCodec::Rect IfCodec::fitPicture(int w, int h, const Rect &slot)
{
    if (w <= 0 || h <= 0 || slot.width <= 0 || slot.height <= 0)
        return slot;
    // The height-to-width ratio of the picture relative to the slot, in whole percent. Less than
    // one percent too tall still gives 100 and fills the slot. The 64-bit product avoids overflow
    // with large pictures.
    const qint64 r = qint64(h) * slot.width * 100 / (qint64(w) * slot.height);
    Rect out = slot;
    if (r > 100) {
        // Clearing the two low bits rounds down to a multiple of 4. The margin left over is then a
        // multiple of 4 too, so half of it is even and the chroma planes can be addressed at
        // exactly half the position.
        out.width = qint16((qint64(w) * slot.height / h) & ~qint64(3));
        out.x = qint16(slot.x + (slot.width - out.width) / 2);
    } else if (r < 100) {
        out.height = qint16((qint64(h) * slot.width / w) & ~qint64(3));
        out.y = qint16(slot.y + (slot.height - out.height) / 2);
    }
    return out;
}

IfCodec::IfCodec(uint layoutIn, const QString &path, QObject *parent)
    : QObject(parent), outputPath(path), stampImage(kCanvasWidth, kStampRows, QImage::Format_RGB888),
      layout(int(layoutIn))
{
    // Registered by name because queued connections must be able to copy these argument types into
    // an event.
    qRegisterMetaType<COMPLETE_CODE>("COMPLETE_CODE");
    qRegisterMetaType<AVFrame *>("AVFrame*");
    qRegisterMetaType<AVPacket *>("AVPacket*");
    slotRects.fill(Rect{});
    slotPlacement.fill(Rect{});
}

IfCodec::~IfCodec()
{
    for (StreamRecord &s : streams) {
        avcodec_free_context(&s.decoderContext);
        sws_freeContext(s.scaler);
    }
    for (Placeholder &p : placeholders)
        av_frame_free(&p.picture);
    // The free functions used here accept null, so this also works when openRecording failed half
    // way or never ran.
    av_frame_free(&canvas);
    avcodec_free_context(&pcmDecoder);
    swr_free(&resampler);
    std::lock_guard<std::mutex> lock(outputLock);
    freeOutput();
}

bool IfCodec::isFinished() const
{
    std::lock_guard<std::mutex> lock(outputLock);
    return finished;
}

int IfCodec::audioSampleRate() const
{
    std::lock_guard<std::mutex> lock(outputLock);
    return sampleRate;
}

int IfCodec::audioChannels() const
{
    std::lock_guard<std::mutex> lock(outputLock);
    return channels;
}

// Codes collected under outputLock are emitted here once it is free. The mutex is not recursive,
// so a directly connected slot that asked isFinished while it was held would deadlock.
void IfCodec::emitCodes(const QList<COMPLETE_CODE> &codes)
{
    for (COMPLETE_CODE c : codes)
        emit sendComplete(c);
}

// Prepares the canvas and the layout before the output, since composePicture draws as soon as
// opened is set. A failure emits its code and returns false; what was already allocated stays for
// the destructor.
bool IfCodec::openRecording()
{
    canvas = allocPicture(kCanvasWidth, kCanvasHeight);
    if (!canvas) {
        qCDebug(lcMedia, "Could not alloc picture.");
        emit sendComplete(CODE_ALLOC_FAILED);
        return false;
    }
    paintBlack(Rect{0, 0, kCanvasWidth, kCanvasHeight});

    const AVCodec *pcm = avcodec_find_decoder(AV_CODEC_ID_PCM_S16LE);
    if (!pcm) {
        qCDebug(lcMedia, "Could not find audio decoder.");
        emit sendComplete(CODE_DECODER_NOT_FOUND);
        return false;
    }
    pcmDecoder = avcodec_alloc_context3(pcm);
    if (pcmDecoder) {
        pcmDecoder->sample_rate = sampleRate;
        av_channel_layout_default(&pcmDecoder->ch_layout, channels);
    }
    if (!pcmDecoder || avcodec_open2(pcmDecoder, pcm, nullptr) < 0) {
        qCDebug(lcMedia, "Could not open audio decoder.");
        emit sendComplete(CODE_DECODER_OPEN_FAILED);
        return false;
    }
    scratch.assign(kScratchBytes, 0);

    applyLayout(layout);

    QList<COMPLETE_CODE> codes;
    bool ok;
    {
        std::lock_guard<std::mutex> lock(outputLock);
        ok = openOutput(codes);
    }
    emitCodes(codes);
    return ok;
}

// Call with outputLock held and output null, or the old output would leak. Failure codes are
// appended to the list instead of being emitted, and every failure goes through freeOutput, so the
// caller finds either a file with its header written or a null output.
bool IfCodec::openOutput(QList<COMPLETE_CODE> &codes)
{
    output = new Output;
    const QByteArray file = QFile::encodeName(outputPath);
    // No format is named, so FFmpeg picks the container from the file name's extension, for
    // example QuickTime for .mov.
    if (avformat_alloc_output_context2(&output->format, nullptr, nullptr, file.constData()) < 0 || !output->format) {
        qCDebug(lcMedia, "Alloc File Error.");
        codes << CODE_OUTPUT_FAILED;
        freeOutput();
        return false;
    }
    // Every container but AVI gets its packets through the interleaving writer, which holds them
    // back and sorts audio and video by decoding time.
    output->interleaved = std::strcmp(output->format->oformat->name, "avi") != 0;
    if (!addAudioStream(codes) || !addVideoStream(codes)) {
        freeOutput();
        return false;
    }
    av_dump_format(output->format, 0, file.constData(), 1);
    // Formats with this flag do their own input and output and need no file handle. fileOpen
    // remembers for closeFile whether there is one to close.
    if (!(output->format->oformat->flags & AVFMT_NOFILE)) {
        const int err = avio_open(&output->format->pb, file.constData(), AVIO_FLAG_WRITE);
        if (err < 0) {
            qCDebug(lcMedia) << "Open File Error." << errorText(err);
            codes << CODE_OUTPUT_FAILED;
            freeOutput();
            return false;
        }
        output->fileOpen = true;
    }
    // The muxer may replace the streams' time bases here, which is why packets are later rescaled
    // from the encoder's base to the stream's.
    const int err = avformat_write_header(output->format, nullptr);
    if (err < 0) {
        qCDebug(lcMedia) << "Write Header Error." << errorText(err);
        codes << CODE_OUTPUT_FAILED;
        freeOutput();
        return false;
    }
    // Starts at -1 because encodePicture takes only an index above the last one, and the first
    // picture has index 0.
    pictureIndex = -1;
    audioBytes = 0;
    audioSamples = 0;
    writeCount = 0;
    finished = false;
    videoDrained = false;
    outputUsed = false;
    opened = true;
    return true;
}

// Runs before addVideoStream, so sound is stream 0 and the picture stream 1. The stream belongs to
// the format context and is freed with it, while the encoder context has to be freed separately.
bool IfCodec::addAudioStream(QList<COMPLETE_CODE> &codes)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    if (!codec) {
        qCDebug(lcMedia, "Could not find audio encoder.");
        codes << CODE_ENCODER_NOT_FOUND;
        return false;
    }
    output->audioStream = avformat_new_stream(output->format, nullptr);
    output->audioEncoder = avcodec_alloc_context3(codec);
    if (!output->audioStream || !output->audioEncoder) {
        qCDebug(lcMedia, "Could not alloc audio encode stream.");
        codes << CODE_STREAM_FAILED;
        return false;
    }
    AVCodecContext *c = output->audioEncoder;
    c->sample_fmt = AV_SAMPLE_FMT_S16;
    c->sample_rate = sampleRate;
    av_channel_layout_default(&c->ch_layout, channels);
    c->bit_rate = kAudioBitRate;
    c->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    c->profile = 1;
    // Packets count samples of the stream's rate.
    c->time_base = AVRational{1, sampleRate};
    // Such containers keep the codec's setup data once in the file header, so the encoder must be
    // told before it is opened not to repeat it in the packets.
    if (output->format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int err = avcodec_open2(c, codec, nullptr);
    if (err < 0) {
        qCDebug(lcMedia) << "Could not open audio encoder." << errorText(err);
        codes << CODE_ENCODER_OPEN_FAILED;
        return false;
    }
    // Copied only after avcodec_open2, which may fill in setup data, and before the header is
    // written from these parameters.
    avcodec_parameters_from_context(output->audioStream->codecpar, c);
    output->audioStream->time_base = c->time_base;
    return true;
}

bool IfCodec::addVideoStream(QList<COMPLETE_CODE> &codes)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) {
        qCDebug(lcMedia, "Could not find video encoder.");
        codes << CODE_ENCODER_NOT_FOUND;
        return false;
    }
    output->videoStream = avformat_new_stream(output->format, nullptr);
    output->videoEncoder = avcodec_alloc_context3(codec);
    if (!output->videoStream || !output->videoEncoder) {
        qCDebug(lcMedia, "Could not alloc video encode stream.");
        codes << CODE_STREAM_FAILED;
        return false;
    }
    output->videoStream->id = 0;
    AVCodecContext *c = output->videoEncoder;
    c->width = kCanvasWidth;
    c->height = kCanvasHeight;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // Time stamps given to this encoder count twenty-fifths of a second; encodePicture uses its
    // tick index as that count.
    c->time_base = AVRational{1, 25};
    c->framerate = AVRational{25, 1};
    c->gop_size = 25;
    // Without B-frames packets leave the encoder in picture order. The baseline profile set below
    // does not allow them either.
    c->max_b_frames = 0;
    c->refs = 1;
    // Target, minimum and maximum are equal, which asks for a constant 4194304 bits per second.
    // The rate buffer holds one second of that and starts three quarters full, 3145728 bits.
    c->bit_rate = kBitRate;
    c->bit_rate_tolerance = kBitRate;
    c->rc_min_rate = kBitRate;
    c->rc_max_rate = kBitRate;
    c->rc_buffer_size = kBitRate;
    c->rc_initial_buffer_occupancy = kInitialBuffer;
    c->qmin = 1;
    c->qmax = 31;
    c->max_qdiff = 30;
    c->thread_count = 0;
    c->profile = FF_PROFILE_H264_BASELINE;
    if (output->format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Spends processor time to get better quality from the fixed rate. The result is ignored, so
    // an encoder that has no such option is still opened.
    av_opt_set(c->priv_data, "preset", "veryslow", 0);
    const int err = avcodec_open2(c, codec, nullptr);
    if (err < 0) {
        qCDebug(lcMedia) << "Could not open video encoder." << errorText(err);
        codes << CODE_ENCODER_OPEN_FAILED;
        return false;
    }
    avcodec_parameters_from_context(output->videoStream->codecpar, c);
    output->videoStream->time_base = c->time_base;
    return true;
}

// Call with outputLock held. Failures are logged and the next step still runs, so the handle is
// closed even when the trailer could not be written.
void IfCodec::closeFile(bool withTrailer)
{
    if (!output || !output->format)
        return;
    if (withTrailer) {
        // A null packet empties what the muxer still holds back, before the trailer completes the
        // file.
        int err = output->interleaved ? av_interleaved_write_frame(output->format, nullptr)
                                      : av_write_frame(output->format, nullptr);
        if (err < 0)
            qCDebug(lcMedia) << "av_write_frame failed." << errorText(err);
        err = av_write_trailer(output->format);
        if (err < 0)
            qCDebug(lcMedia) << "av_write_trailer failed." << errorText(err);
    }
    if (output->fileOpen) {
        const int err = avio_closep(&output->format->pb);
        if (err < 0)
            qCDebug(lcMedia) << "avio_close failed." << errorText(err);
        // Keeps freeOutput from closing the handle a second time after finish has done so.
        output->fileOpen = false;
    }
}

// Call with outputLock held. If finish has not run, the file is closed without a trailer. opened
// is cleared even when there was no output, so it cannot stay true without one.
void IfCodec::freeOutput()
{
    if (output) {
        closeFile(false);
        avcodec_free_context(&output->videoEncoder);
        avcodec_free_context(&output->audioEncoder);
        avformat_free_context(output->format);
        delete output;
        output = nullptr;
    }
    opened = false;
}

// A source that the layout leaves out keeps its old slot number, but its cleared mask bit stops
// composePicture and showPlaceholder before they use it.
void IfCodec::applyLayout(int value)
{
    const LayoutRow row = layoutRow(value);
    streamMask = row.streamMask;
    for (int n = 0; n < kSources; ++n)
        if (row.slot[n] >= 0)
            streams[size_t(n)].slot = row.slot[n];
    for (int i = 0; i < kSlots; ++i)
        slotRects[size_t(i)] = kSlotRects[i];
    // Forgetting the placements makes the next picture of each source count as changed, so its
    // slot is cleared and its scaler rebuilt.
    slotPlacement.fill(Rect{});
}

void IfCodec::onResetLayout(int value)
{
    // The whole canvas is cleared because the new slots need not cover the old ones, and a source
    // that is no longer shown would leave its last picture behind.
    if (canvas)
        paintBlack(Rect{0, 0, kCanvasWidth, kCanvasHeight});
    layout = value;
    applyLayout(value);
}

// Writes luma 16 and chroma 128, which is black in limited-range video. Chroma planes have half
// the width and height: for slot 1, at 640,120 and 640x480, luma takes 480 rows of 640 bytes and
// each chroma plane 240 rows of 320 bytes, starting at row 60, byte 320.
void IfCodec::paintBlack(const Rect &r)
{
    if (!canvas || r.height <= 0 || r.width <= 0)
        return;
    // Goes row by row because linesize can be larger than the visible width.
    for (int i = 0; i < r.height; ++i)
        std::memset(canvas->data[0] + (r.y + i) * canvas->linesize[0] + r.x, 16, size_t(r.width));
    for (int i = 0; i < r.height / 2; ++i) {
        const int row = r.y / 2 + i;
        std::memset(canvas->data[1] + row * canvas->linesize[1] + r.x / 2, 128, size_t(r.width / 2));
        std::memset(canvas->data[2] + row * canvas->linesize[2] + r.x / 2, 128, size_t(r.width / 2));
    }
}

// The picture must be YUV 4:2:0 and at least as large as p, and p must lie inside the canvas;
// neither is checked here. Only p's part of the canvas changes.
void IfCodec::copyToCanvas(const AVFrame *picture, const Rect &p)
{
    if (!canvas || !picture || p.height <= 0)
        return;
    for (int i = 0; i < p.height; ++i)
        std::memcpy(canvas->data[0] + (p.y + i) * canvas->linesize[0] + p.x,
                    picture->data[0] + i * picture->linesize[0], size_t(p.width));
    for (int i = 0; i < p.height / 2; ++i) {
        const int row = p.y / 2 + i;
        for (int plane = 1; plane <= 2; ++plane)
            std::memcpy(canvas->data[plane] + row * canvas->linesize[plane] + p.x / 2,
                        picture->data[plane] + i * picture->linesize[plane], size_t(p.width / 2));
    }
}

// Closes the source's old decoder before looking for a new one, so after a failure the source has
// none and decoderType is 0.
void IfCodec::openDecoder(int source, int type)
{
    if (source < 0 || source >= kSources)
        return;
    StreamRecord &s = streams[size_t(source)];
    if (type == kDecoderNone)
        return;
    avcodec_free_context(&s.decoderContext);
    s.decoderType = 0;
    AVCodecID id = AV_CODEC_ID_NONE;
    if (type == kDecoderH264)
        id = AV_CODEC_ID_H264;
    else if (type == kDecoderH263a || type == kDecoderH263b)
        id = AV_CODEC_ID_H263;
    if (id == AV_CODEC_ID_NONE)
        return;
    const AVCodec *codec = avcodec_find_decoder(id);
    if (!codec) {
        emit sendComplete(CODE_DECODER_NOT_FOUND);
        return;
    }
    s.decoderContext = avcodec_alloc_context3(codec);
    if (!s.decoderContext || avcodec_open2(s.decoderContext, codec, nullptr) < 0) {
        // Drops a context that could not be opened, because showPlaceholder takes a non-null
        // context as a usable decoder.
        avcodec_free_context(&s.decoderContext);
        emit sendComplete(CODE_DECODER_OPEN_FAILED);
        return;
    }
    s.decoderType = id == AV_CODEC_ID_H264 ? 28 : 5;
}

void IfCodec::showPlaceholder(int n)
{
    if (n < 0 || n >= kSources || !(streamMask & (1 << n)) || !canvas)
        return;
    Placeholder &ph = placeholders[size_t(n)];
    const int slot = streams[size_t(n)].slot;
    // Decoding and scaling happen once per source; the result is kept, and later calls only copy
    // it to the canvas.
    if (!ph.picture) {
        // Source 0's decoder is borrowed for the still pictures of all sources. Without it nothing
        // is drawn and no code is emitted.
        AVCodecContext *dec = streams[0].decoderContext;
        if (!dec)
            return;
        AVFrame *decoded = av_frame_alloc();
        AVPacket *pkt = av_packet_alloc();
        if (!decoded || !pkt) {
            qCDebug(lcMedia, "Alloc Frame fail.");
            av_frame_free(&decoded);
            av_packet_free(&pkt);
            emit sendComplete(CODE_ALLOC_FAILED);
            return;
        }
        const unsigned char *bits = n == 2 ? RecorderPlaceholders::source2 : RecorderPlaceholders::sources01;
        const size_t size = n == 2 ? RecorderPlaceholders::source2Size : RecorderPlaceholders::sources01Size;
        // The bits are copied into a packet of their own because FFmpeg decoders may read past the
        // end of the data, and av_new_packet adds the padding they need.
        av_new_packet(pkt, int(size));
        std::memcpy(pkt->data, bits, size);
        int ret = avcodec_send_packet(dec, pkt);
        int got = 0;
        if (ret >= 0) {
            ret = avcodec_receive_frame(dec, decoded);
            if (ret == AVERROR(EAGAIN)) {
                // One access unit: the decoder gives it up at the end of input.
                avcodec_send_packet(dec, nullptr);
                ret = avcodec_receive_frame(dec, decoded);
                // After the end-of-input packet the decoder would refuse more data; flushing makes
                // it ready for the next packet.
                avcodec_flush_buffers(dec);
            }
            got = ret >= 0 ? 1 : 0;
        }
        av_packet_free(&pkt);
        // EAGAIN and end of stream mean only that no picture came out, and are logged below as
        // waiting rather than as an error.
        if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) {
            qCDebug(lcMedia) << "displayBlankVideo" << "decode error, nPic=" << got << "nRet=" << ret;
            av_frame_free(&decoded);
            return;
        }
        if (!got) {
            qCDebug(lcMedia) << "displayBlankVideo" << "decode wait, nPic=" << got << "nRet=" << ret;
            av_frame_free(&decoded);
            return;
        }
        const Rect place = fitPicture(decoded->width, decoded->height, slotRects[size_t(slot)]);
        ph.placement = place;
        ph.picture = allocPicture(place.width, place.height);
        SwsContext *sws = sws_getContext(decoded->width, decoded->height, AVPixelFormat(decoded->format), place.width,
                                         place.height, AV_PIX_FMT_YUV420P, SWS_SPLINE, nullptr, nullptr, nullptr);
        if (!ph.picture || !sws) {
            av_frame_free(&ph.picture);
            sws_freeContext(sws);
            av_frame_free(&decoded);
            qCDebug(lcMedia, "Alloc Frame fail.");
            emit sendComplete(CODE_ALLOC_FAILED);
            return;
        }
        sws_scale(sws, decoded->data, decoded->linesize, 0, decoded->height, ph.picture->data, ph.picture->linesize);
        sws_freeContext(sws);
        av_frame_free(&decoded);
    }
    // Recorded for the comparison in composePicture, which clears the slot when the next live
    // picture is placed or sized differently.
    slotPlacement[size_t(slot)] = ph.placement;
    paintBlack(slotRects[size_t(slot)]);
    copyToCanvas(ph.picture, ph.placement);
    qCDebug(lcMedia) << "displayBlankVideo" << "type=" << n;
}

// Draws one YUYV picture and returns whether the canvas was handed out. If kTickMs were 40, a
// picture at 1000 would be handed out at once. One at 1030 falls in the same tick and is only
// drawn. One at 1050 starts the next tick, so the canvas is first handed out with time 1040 and
// then drawn on; its own tick now counts as encoded, so it waits for a later call.
bool IfCodec::composePicture(int n, quint64 tIn, const PictureRecord &rec)
{
    if (n < 0 || n >= kSources || !(streamMask & (1 << n)) || !opened || !canvas)
        return false;
    // YUYV takes two bytes per pixel, so a 640x480 picture needs at least 614400 bytes.
    const int w = rec.width, h = rec.height;
    if (w <= 0 || h <= 0 || rec.data.size() < size_t(w) * size_t(h) * 2)
        return false;
    // A picture older than the first one counts as the first tick.
    const quint64 t = firstTime && tIn < firstTime ? firstTime.load() : tIn;
    bool handed = false;
    // Something was drawn since the last hand-out and the new picture belongs to a later tick, so
    // the canvas has to go out before this picture overwrites it.
    if (lastTime > lastEncodedTime && (lastTime - firstTime) / kTickMs < (t - firstTime) / kTickMs) {
        lastEncodedTime += kTickMs;
        handOut(lastEncodedTime);
        handed = true;
    }
    // Zero means that no picture has come yet; the first one sets the origin from which ticks are
    // counted.
    if (firstTime == 0)
        firstTime = t;

    StreamRecord &s = streams[size_t(n)];
    const Rect slot = slotRects[size_t(s.slot)];
    const Rect place = fitPicture(w, h, slot);
    Rect &last = slotPlacement[size_t(s.slot)];
    if (place.x != last.x || place.y != last.y || w != last.width || h != last.height || !s.scaler
        || s.sourceWidth != w || s.sourceHeight != h || s.scaledWidth != place.width
        || s.scaledHeight != place.height) {
        // Removes the margins and edges that a picture of another shape left in the slot.
        paintBlack(slot);
        // Position comes from the fitted area but size from the source picture, matching what the
        // test above compares.
        last = Rect{place.x, place.y, qint16(w), qint16(h)};
        sws_freeContext(s.scaler);
        s.scaler = sws_getContext(w, h, AV_PIX_FMT_YUYV422, place.width, place.height, AV_PIX_FMT_YUV420P, SWS_SPLINE,
                                  nullptr, nullptr, nullptr);
        s.sourceWidth = w;
        s.sourceHeight = h;
        s.scaledWidth = place.width;
        s.scaledHeight = place.height;
    }
    if (s.scaler) {
        const uint8_t *src[4] = {rec.data.data(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {w * 2, 0, 0, 0};
        // The scaler writes straight into the canvas, using its strides. An area at 0,180 starts
        // at luma row 180 and chroma row 90.
        uint8_t *dst[4] = {canvas->data[0] + place.y * canvas->linesize[0] + place.x,
                           canvas->data[1] + place.y / 2 * canvas->linesize[1] + place.x / 2,
                           canvas->data[2] + place.y / 2 * canvas->linesize[2] + place.x / 2, nullptr};
        const int dstStride[4] = {canvas->linesize[0], canvas->linesize[1], canvas->linesize[2], 0};
        sws_scale(s.scaler, src, srcStride, 0, h, dst, dstStride);
    }

    // Sources may deliver out of order, so an older picture is drawn without turning the clock
    // back.
    if (t > lastTime)
        lastTime = t;
    // This tick has already been handed out; what was just drawn goes out when a picture of a
    // later tick arrives.
    if (lastEncodedTime != 0 && (lastTime - firstTime) / kTickMs == (lastEncodedTime - firstTime) / kTickMs)
        return handed;
    lastEncodedTime = lastTime.load();
    handOut(lastEncodedTime);
    return true;
}

// Turns the time, in local time, into a mask of luma values as wide as the canvas. A zero in the
// mask leaves the picture visible, so the black background of the image disappears.
void IfCodec::renderStamp(quint64 time)
{
    const QString text = QDateTime::fromMSecsSinceEpoch(qint64(time)).toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    if (text == stampText && !stampLuma.empty())
        return; // the text changes once a second
    stampText = text;
    stampImage.fill(Qt::black);
    {
        // The inner block ends the painter before the image's pixels are read.
        QPainter painter(&stampImage);
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(16);
        font.setWeight(87);
        QPainterPath path;
        path.addText(10, 40, font, text);
        QPen pen(Qt::white, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        painter.setPen(pen);
        painter.setBrush(QColor(64, 64, 64));
        painter.drawPath(path);
    }
    stampLuma.assign(size_t(kCanvasWidth) * kStampRows, 0);
    for (int y = 0; y < kStampRows; ++y) {
        const uchar *row = stampImage.constScanLine(y);
        for (int x = 0; x < kCanvasWidth; ++x) {
            // Weights red, green and blue by the usual BT.601 factors for brightness.
            const int luma = int(0.299 * row[x * 3] + 0.587 * row[x * 3 + 1] + 0.114 * row[x * 3 + 2]);
            // Raises dark but drawn pixels, so a luma of 5 becomes 20, while 0 keeps its meaning
            // of not drawn.
            if (luma != 0)
                stampLuma[size_t(y * kCanvasWidth + x)] = quint8(qBound(20, luma, 255));
        }
    }
}

// Emits a copy because the canvas goes on changing while the picture waits to be encoded. The
// stamp goes on the copy too, otherwise old digits would pile up on the canvas. Only luma is
// replaced, so the letters take on the colour beneath them. The receiver of the signal owns the
// frame, and encodePicture frees it.
void IfCodec::handOut(quint64 time)
{
    AVFrame *picture = allocPicture(kCanvasWidth, kCanvasHeight);
    if (!picture) {
        qCDebug(lcMedia, "Could not alloc picture.");
        emit sendComplete(CODE_ALLOC_FAILED);
        return;
    }
    av_frame_copy(picture, canvas);
    renderStamp(time);
    for (int y = 0; y < kStampRows; ++y) {
        uint8_t *dst = picture->data[0] + y * picture->linesize[0];
        const quint8 *luma = stampLuma.data() + y * kCanvasWidth;
        for (int x = 0; x < kCanvasWidth; ++x)
            if (luma[x])
                dst[x] = luma[x];
    }
    ++handedOutCount;
    emit sendEncodeFrame(picture, time);
}

// Call with outputLock held and an output present. Collects packets until the encoder wants more
// input or has reached its end; the caller owns them.
QList<AVPacket *> IfCodec::receiveVideoPackets()
{
    QList<AVPacket *> out;
    for (;;) {
        AVPacket *pkt = av_packet_alloc();
        if (!pkt)
            break;
        if (avcodec_receive_packet(output->videoEncoder, pkt) < 0) {
            av_packet_free(&pkt);
            break;
        }
        pkt->stream_index = output->videoStream->index;
        // A picture shows for one tick; without a duration the file's last one has none and is dropped on playback.
        if (pkt->duration <= 0)
            pkt->duration = 1;
        // Converts time stamps and duration together, so the duration has to be set before this.
        // If the muxer chose a base of 1/12800, index 3 becomes 1536 and one tick becomes 512.
        av_packet_rescale_ts(pkt, output->videoEncoder->time_base, output->videoStream->time_base);
        out << pkt;
    }
    return out;
}

// Takes ownership of the picture and frees it on every path. Its time becomes a tick index counted
// from the first encoded picture: with a tick of 40 ms, times 1000, 1040 and 1120 give 0, 1 and 3,
// and the gap preserves the real timing. Returns true only if the encoder accepted the picture.
bool IfCodec::encodePicture(AVFrame *picture, quint64 time)
{
    QList<AVPacket *> packets;
    bool ok = false;
    {
        std::lock_guard<std::mutex> lock(outputLock);
        if (output && opened && !finished && !videoDrained) {
            qint64 index = 0;
            if (encodeBase == 0)
                encodeBase = time;
            else
                index = qint64((time - encodeBase) / kTickMs);
            // The encoder needs rising time stamps, so a second picture for the same tick is
            // dropped.
            if (index > pictureIndex) {
                pictureIndex = index;
                picture->pts = index;
                // Leaves the choice between key picture and predicted picture to the encoder.
                picture->pict_type = AV_PICTURE_TYPE_NONE;
                const int ret = avcodec_send_frame(output->videoEncoder, picture);
                outputUsed = true;
                if (ret < 0)
                    qCDebug(lcMedia).noquote() << QStringLiteral("encode failed, ret=%1, frame=%2").arg(ret).arg(index);
                else
                    ok = true;
                packets = receiveVideoPackets();
            }
        }
    }
    av_frame_free(&picture);
    for (AVPacket *p : packets)
        emit sendWriteFrame(p);
    return ok;
}

// Ends the video while the file stays open, so sound can still be written. The null frame makes
// the encoder give up what it holds; it accepts nothing afterwards, and videoDrained makes
// encodePicture refuse and finish skip this step.
void IfCodec::drainVideo()
{
    QList<AVPacket *> packets;
    {
        std::lock_guard<std::mutex> lock(outputLock);
        if (!output || !opened || finished || videoDrained)
            return;
        avcodec_send_frame(output->videoEncoder, nullptr);
        videoDrained = true;
        packets = receiveVideoPackets();
    }
    for (AVPacket *p : packets)
        emit sendWriteFrame(p);
}

// Call with outputLock held. A null packet flushes. The interleaving writer takes over the
// packet's data and the plain one does not, but in both cases the caller still frees the packet
// itself.
int IfCodec::writeLocked(AVPacket *packet)
{
    return output->interleaved ? av_interleaved_write_frame(output->format, packet)
                               : av_write_frame(output->format, packet);
}

// Takes ownership of the packet and frees it even when the file is already finished. Returns true
// only when the write, and the flush if one was due, succeeded.
bool IfCodec::writePacket(AVPacket *packet)
{
    bool refused = false;
    bool written = false;
    {
        std::lock_guard<std::mutex> lock(outputLock);
        if (output && opened && !finished) {
            // With kFlushEvery at 25, for example, the 25th packet finds the count at 24, triggers
            // the flush and resets the count.
            const bool flush = writeCount >= kFlushEvery - 1;
            writeCount = flush ? 0 : writeCount + 1;
            outputUsed = true;
            int ret = writeLocked(packet);
            if (ret >= 0 && flush) {
                // Empties the interleaving queue and puts what it held on disk,
                // so a crash loses at most the last stretch.
                ret = writeLocked(nullptr);
                if (ret >= 0 && output->format->pb)
                    avio_flush(output->format->pb);
            }
            if (ret < 0) {
                qCDebug(lcMedia) << "Write Frame Error." << (flush ? "true" : "false");
                refused = true;
            } else {
                written = true;
            }
        }
    }
    av_packet_free(&packet);
    if (refused)
        emit sendComplete(CODE_PACKET_REFUSED);
    return written;
}

// Call with outputLock held. Time stamps come from the number of samples so far, not from a clock,
// so blocks follow each other without gaps. A stereo block of 4096 bytes is 1024 samples, so the
// first starts at 0 and the next at 1024. Returns null when memory runs out, leaving the counters
// as they were.
AVPacket *IfCodec::makeAudioPacket(const unsigned char *bytes, int length)
{
    AVPacket *pkt = av_packet_alloc();
    if (!pkt || av_new_packet(pkt, length) < 0) {
        av_packet_free(&pkt);
        return nullptr;
    }
    std::memcpy(pkt->data, bytes, size_t(length));
    const int frameBytes = 2 * channels;
    const qint64 samples = length / frameBytes;
    pkt->pts = pkt->dts = audioSamples;
    pkt->duration = samples;
    av_packet_rescale_ts(pkt, output->audioEncoder->time_base, output->audioStream->time_base);
    pkt->stream_index = output->audioStream->index;
    audioBytes += length;
    audioSamples += samples;
    return pkt;
}

// Converts a block to the file's channels and rate. The resampler is kept while the input format
// stays the same, because it holds samples over from one block to the next. Returns false on
// failure and also when no samples came out.
bool IfCodec::convertAudio(const unsigned char *bytes, int length, int inChannels, int inRate,
                           std::vector<unsigned char> &out)
{
    if (!resampler || resampleChannels != inChannels || resampleRate != inRate) {
        swr_free(&resampler);
        AVChannelLayout inLayout, outLayout;
        av_channel_layout_default(&inLayout, inChannels);
        av_channel_layout_default(&outLayout, channels);
        if (swr_alloc_set_opts2(&resampler, &outLayout, AV_SAMPLE_FMT_S16, sampleRate, &inLayout, AV_SAMPLE_FMT_S16,
                                inRate, 0, nullptr) < 0
            || swr_init(resampler) < 0) {
            swr_free(&resampler);
            return false;
        }
        resampleChannels = inChannels;
        resampleRate = inRate;
    }
    const int inSamples = length / (2 * inChannels);
    // An upper limit that includes samples still held from earlier blocks; the buffer is cut to
    // the real count after the conversion.
    const int outMax = swr_get_out_samples(resampler, inSamples);
    if (outMax <= 0)
        return false;
    out.resize(size_t(outMax) * 2 * size_t(channels));
    uint8_t *dst[1] = {out.data()};
    const uint8_t *src[1] = {bytes};
    const int got = swr_convert(resampler, dst, outMax, src, inSamples);
    if (got <= 0)
        return false;
    out.resize(size_t(got) * 2 * size_t(channels));
    return true;
}

// The first argument, a time, is ignored. As long as the file is unused, a block in another format
// changes the file to that format; afterwards such blocks are converted to the file's format
// instead.
void IfCodec::writeAudio(quint64, const unsigned char *bytes, int length, int ch, int rate)
{
    if (!bytes || length <= 0 || ch <= 0 || rate <= 0)
        return;
    AVPacket *pkt = nullptr;
    QList<COMPLETE_CODE> codes;
    {
        std::lock_guard<std::mutex> lock(outputLock);
        if (!output || !opened || finished)
            return;
        if (ch != channels || rate != sampleRate) {
            if (!outputUsed) {
                // Nothing but the header is written yet: start the file again in this format.
                qCDebug(lcMedia) << "reset audio channels" << ch << "sample_rate" << rate;
                // Set before openOutput, which builds the audio stream from these two values.
                channels = ch;
                sampleRate = rate;
                freeOutput();
                openOutput(codes); // on failure the block is dropped below
            }
        }
        // Asked again because the restart may have failed and left no output.
        if (output && opened) {
            if (ch == channels && rate == sampleRate) {
                pkt = makeAudioPacket(bytes, length);
            } else {
                std::vector<unsigned char> converted;
                if (convertAudio(bytes, length, ch, rate, converted) && !converted.empty())
                    pkt = makeAudioPacket(converted.data(), int(converted.size()));
            }
            // Set when the packet is made, not when it is written, so that a later block cannot
            // restart the file while this packet is still on its way.
            if (pkt)
                outputUsed = true;
        }
    }
    emitCodes(codes);
    if (pkt)
        emit sendWriteFrame(pkt);
}

// Closes the file with its trailer, once: a second call returns early and does not remove the file
// either. The output structures stay until the destructor frees them.
void IfCodec::finish(bool removeFile)
{
    {
        std::lock_guard<std::mutex> lock(outputLock);
        if (!output || !opened || finished)
            return;
        if (!videoDrained) {
            avcodec_send_frame(output->videoEncoder, nullptr);
            videoDrained = true;
            // Written directly, because packets sent by signal could reach writePacket after
            // finished is set and would then be dropped.
            for (AVPacket *p : receiveVideoPackets()) {
                writeLocked(p);
                av_packet_free(&p);
            }
        }
        closeFile(true);
        finished = true;
    }
    // Done after closing, since some systems do not delete a file that is still open.
    if (removeFile)
        QFile::remove(outputPath);
    qCDebug(lcMedia) << "waitWriteEnd" << firstTime.load() << lastTime.load();
}
