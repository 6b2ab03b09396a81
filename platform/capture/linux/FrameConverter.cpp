/*
 * Converts a raw or MJPEG camera frame into a requested pixel format and size, in one aligned
 * buffer. The source is first checked and described as plane pointers and strides, with MJPEG
 * going through a decoder that is kept between calls. The output planes are then laid out, and the
 * pixels are either copied row by row or run through a cached scaler. The output image is assigned
 * only when everything succeeded; a failure returns false with a reason. Decoder, packet buffer
 * and scaler are shared state, so one converter must not be used by two threads at once.
 */
#include "FrameConverter.h"

#include "V4l2PixelFormats.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace {

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// Always returns false, so a caller can store the reason and fail in one return statement. A null
// why drops the text.
bool refuse(QString *why, const QString &reason)
{
    if (why)
        *why = reason;
    return false;
}

} // namespace

struct FrameConverter::Codec
{
    AVCodecContext *context = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    // The FFmpeg free functions accept null pointers, so this also cleans up a codec whose setup
    // stopped half way. The packet has no buffer reference of its own; its data points into
    // m_packetBytes, which is not freed here.
    ~Codec()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
};

FrameConverter::FrameConverter() = default;

FrameConverter::~FrameConverter() { sws_freeContext(m_scaler); }

bool FrameConverter::decodeJpeg(const Source &source, QString *why)
{
    if (!m_codec) {
        // Built in a local and moved to m_codec only once open. A failed setup therefore leaves
        // m_codec null, and the next frame tries again.
        auto codec = std::make_unique<Codec>();
        const AVCodec *decoder = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
        if (!decoder || !(codec->context = avcodec_alloc_context3(decoder)) || !(codec->frame = av_frame_alloc())
            || !(codec->packet = av_packet_alloc()))
            return refuse(why, QStringLiteral("no MJPEG decoder"));
        const int opened = avcodec_open2(codec->context, decoder, nullptr);
        if (opened < 0)
            return refuse(why, QStringLiteral("the MJPEG decoder does not open: %1").arg(avError(opened)));
        m_codec = std::move(codec);
    }
    // The decoder reads a little past the end: the padding must be zeros.
    const int size = int(source.size);
    m_packetBytes.resize(size + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(m_packetBytes.data(), source.data, source.size);
    std::memset(m_packetBytes.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    AVPacket *packet = m_codec->packet;
    packet->data = reinterpret_cast<uint8_t *>(m_packetBytes.data());
    // The size leaves out the padding, which is there for the bit reader and is not picture data.
    packet->size = size;
    int result = avcodec_send_packet(m_codec->context, packet);
    if (result >= 0)
        result = avcodec_receive_frame(m_codec->context, m_codec->frame);
    if (result < 0) {
        // A broken picture must not leave the decoder half way through one.
        avcodec_flush_buffers(m_codec->context);
        return refuse(why, QStringLiteral("MJPEG frame of %1 bytes does not decode: %2").arg(size).arg(avError(result)));
    }
    // The rest of the conversion uses the source's dimensions with the decoded planes. A smaller
    // picture would be read past its end, so a mismatch is refused.
    if (m_codec->frame->width != source.width || m_codec->frame->height != source.height)
        return refuse(why, QStringLiteral("MJPEG frame of %1x%2 in a %3x%4 format")
                               .arg(m_codec->frame->width)
                               .arg(m_codec->frame->height)
                               .arg(source.width)
                               .arg(source.height));
    return true;
}

bool FrameConverter::scale(const uint8_t *const planes[4], const int strides[4], int from, int width, int height,
                           uint8_t *const dst[4], const int dstStrides[4], int to, int outWidth, int outHeight,
                           bool fullRange)
{
    // Reuses the context while sizes and formats stay the same; otherwise it frees the old one and
    // makes a new one. The result must therefore replace m_scaler, even when it is null.
    m_scaler = sws_getCachedContext(m_scaler, width, height, AVPixelFormat(from), outWidth, outHeight, AVPixelFormat(to),
                                    SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_scaler)
        return false;
    const int range = fullRange ? 1 : 0;
    int *invTable = nullptr, *table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    // Only the output range is changed. The tables, source range and picture adjustments are read
    // first because the setter takes them all together.
    if (sws_getColorspaceDetails(m_scaler, &invTable, &srcRange, &table, &dstRange, &brightness, &contrast, &saturation) >= 0
        && dstRange != range)
        sws_setColorspaceDetails(m_scaler, invTable, srcRange, table, range, brightness, contrast, saturation);
    // sws_scale returns the number of rows written, so a short result counts as failure.
    return sws_scale(m_scaler, planes, strides, 0, height, dst, dstStrides) == outHeight;
}

bool FrameConverter::convert(const Source &source, quint32 to, int outWidth, int outHeight, Image *out, QString *why)
{
    const int w = source.width, h = source.height;
    if (w <= 0 || h <= 0 || !source.data)
        return refuse(why, QStringLiteral("a frame of %1x%2").arg(w).arg(h));
    const AVPixelFormat target = AVPixelFormat(V4l2PixelFormats::avFormatOf(to));
    if (target == AV_PIX_FMT_NONE)
        return refuse(why, QStringLiteral("no conversion to %1").arg(PixelFormat::name(to)));
    // If either size is missing, both are replaced by the source's, so no half-given size is
    // guessed at.
    if (outWidth <= 0 || outHeight <= 0) {
        outWidth = w;
        outHeight = h;
    }

    const uint8_t *planes[4] = {};
    int strides[4] = {};
    AVPixelFormat from = AV_PIX_FMT_NONE;
    if (source.subtype == PixelFormat::MJPEG) {
        // The limit is 67108864 bytes, which keeps the size and its padding within the int that
        // decodeJpeg uses.
        if (source.size == 0 || source.size > size_t(64 << 20))
            return refuse(why, QStringLiteral("MJPEG frame of %1 bytes").arg(source.size));
        if (!decodeJpeg(source, why))
            return false;
        // These pointers belong to the decoder's frame and hold only until the next decode, so the
        // pixels must be copied out within this call.
        const AVFrame *f = m_codec->frame;
        from = AVPixelFormat(f->format);
        for (int i = 0; i < 4; ++i) {
            planes[i] = f->data[i];
            strides[i] = f->linesize[i];
        }
    } else if (source.subtype == PixelFormat::YUYV || source.subtype == PixelFormat::NV12) {
        const bool yuyv = source.subtype == PixelFormat::YUYV;
        // YUYV packs two bytes per pixel, so 1920 pixels take 3840 bytes; an NV12 luma row takes
        // 1920. A source without a stride is read as tightly packed.
        const int tight = yuyv ? w * 2 : w;
        const int stride = source.bytesPerRow > 0 ? source.bytesPerRow : tight;
        if (stride < tight)
            return refuse(why, QStringLiteral("rows of %1 bytes for %2 pixels").arg(stride).arg(w));
        // The last row needs only its pixels, not the padding after them.
        const size_t need = yuyv ? size_t(stride) * (h - 1) + tight
                                 : size_t(stride) * h + size_t(stride) * ((h + 1) / 2 - 1) + size_t(2 * ((w + 1) / 2));
        // For NV12 at 1920x1080 with a stride of 2048, luma takes 2211840 bytes, the first 539
        // chroma rows 1103872 and the last one 1920, 3317632 in all. The check comes before any
        // pixel is read, so a truncated buffer is never overrun.
        if (source.size < need)
            return refuse(why, QStringLiteral("%1 bytes for a %2 frame of %3x%4 that needs %5")
                                   .arg(source.size)
                                   .arg(PixelFormat::name(source.subtype))
                                   .arg(w)
                                   .arg(h)
                                   .arg(need));
        from = yuyv ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_NV12;
        planes[0] = source.data;
        strides[0] = stride;
        if (!yuyv) {
            // Chroma starts after h full luma rows, padding included, and uses the same stride.
            planes[1] = source.data + size_t(stride) * h;
            strides[1] = stride;
        }
    } else {
        return refuse(why, QStringLiteral("no conversion from %1").arg(PixelFormat::name(source.subtype)));
    }

    // Tight rows; each plane starts on a 64-byte boundary, as the scaler's
    // vector code stores whole aligned words.
    int lineSizes[4] = {};
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(target);
    const int planeCount = av_pix_fmt_count_planes(target);
    if (!desc || planeCount <= 0 || av_image_fill_linesizes(lineSizes, target, outWidth) < 0)
        return refuse(why, QStringLiteral("no %1 picture of %2x%3").arg(PixelFormat::name(to)).arg(outWidth).arg(outHeight));
    constexpr int kAlign = 64;
    int offsets[4] = {}, heights[4] = {};
    int size = 0;
    for (int i = 0; i < planeCount; ++i) {
        // Rounds up, so an odd height keeps its last chroma row: 1081 rows give 541 with vertical
        // halving.
        heights[i] = i == 0 ? outHeight : AV_CEIL_RSHIFT(outHeight, desc->log2_chroma_h);
        offsets[i] = size;
        // Rounds each plane up to 64 bytes. A 426x240 three-plane 4:2:0 picture has 102240 bytes
        // of luma, padded to 102272, and two chroma planes of 25560, padded to 25600, so the
        // planes start at 0, 102272 and 127872.
        size += (lineSizes[i] * heights[i] + kAlign - 1) / kAlign * kAlign;
    }
    Image img;
    img.subtype = to;
    img.width = outWidth;
    img.height = outHeight;
    img.bytes = QByteArray(size + kAlign, Qt::Uninitialized);
    // QByteArray does not promise 64-byte alignment, so the extra kAlign bytes leave room to shift
    // the start. An address 16 past a boundary gives a lead of 48; an aligned one gives 0.
    const int lead = int((kAlign - reinterpret_cast<quintptr>(img.bytes.constData()) % kAlign) % kAlign);
    uint8_t *dst[4] = {};
    int dstStrides[4] = {};
    for (int i = 0; i < planeCount; ++i) {
        offsets[i] += lead;
        // The array is not shared yet, so data() does not detach and the address measured for lead
        // still holds.
        dst[i] = reinterpret_cast<uint8_t *>(img.bytes.data()) + offsets[i];
        dstStrides[i] = lineSizes[i];
    }

    if (from == target && w == outWidth && h == outHeight) {
        // The device's own format at its size: rows copied, no scaler (which
        // copies NV12's interleaved chroma rows only half way).
        for (int i = 0; i < planeCount; ++i)
            for (int r = 0; r < heights[i]; ++r)
                std::memcpy(dst[i] + qint64(r) * dstStrides[i], planes[i] + qint64(r) * strides[i], size_t(lineSizes[i]));
    } else if (!scale(planes, strides, from, w, h, dst, dstStrides, target, outWidth, outHeight,
                      V4l2PixelFormats::isFullRange(to))) {
        return refuse(why, QStringLiteral("no %1 to %2 conversion of %3x%4")
                               .arg(QString::fromLatin1(av_get_pix_fmt_name(from)), PixelFormat::name(to))
                               .arg(w)
                               .arg(h));
    }

    for (int i = 0; i < planeCount; ++i) {
        // Width counts samples, not bytes: an NV12 chroma row of a 1920-pixel picture has 960
        // samples, each a pair, in 1920 bytes.
        const int samples = i == 0 ? outWidth : AV_CEIL_RSHIFT(outWidth, desc->log2_chroma_w);
        img.planes.append({offsets[i], dstStrides[i], samples, heights[i]});
    }
    *out = std::move(img);
    return true;
}

// Describes an image as a capture frame without copying pixels. The frame's pointers lead into
// img.bytes, so the image must outlive the frame and stay unmodified.
CaptureFrame FrameConverter::frameOf(const Image &img, quint64 sequence)
{
    CaptureFrame f;
    f.subtype = img.subtype;
    f.format.width = img.width;
    f.format.height = img.height;
    f.format.subtype = img.subtype;
    f.width = img.width;
    f.height = img.height;
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(img.bytes.constData());
    // first() and last() need a non-empty list. An image without planes gives a frame with null
    // baseAddress, zero dataSize and sequence left at 0.
    if (img.planes.isEmpty())
        return f;
    const Plane &first = img.planes.first(), &last = img.planes.last();
    f.baseAddress = bytes + first.offset;
    // Spans from the first plane to the end of the last, including alignment gaps between planes
    // but not the lead before or the padding after. The 426x240 picture above gives 127872 + 213 *
    // 120 = 153432 bytes.
    f.dataSize = size_t(last.offset + last.bytesPerRow * last.height - first.offset);
    f.sequence = sequence;
    for (const Plane &p : img.planes)
        f.planes.append({bytes + p.offset, p.bytesPerRow, p.width, p.height});
    return f;
}
