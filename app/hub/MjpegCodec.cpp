/*
 * Camera pictures go through two independent steps here: NV12 to packed I420, then I420 to one
 * JPEG. Both check their arguments first and answer -1 on a refusal. A conversion that changes the
 * size borrows the calling thread's CodecCache for its scaler, while a same-size one copies bytes
 * by hand and never touches the cache. Encoding takes its encoder, frame and packet from the same
 * cache, and drops the encoder after any send or receive failure so that the next call opens a new
 * one.
 */
#include "MjpegCodec.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

// The kept scaler and encoder of one thread; freed when the thread ends.
struct CodecCache
{
    SwsContext *scaler = nullptr;
    AVCodecContext *encoder = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    int encoderWidth = 0;
    int encoderHeight = 0;
    // Timestamp of the next frame, counted in the encoder's time base; it restarts at 0 with each
    // newly opened encoder.
    int64_t pts = 0;

    ~CodecCache()
    {
        sws_freeContext(scaler);
        dropEncoder();
        av_frame_free(&frame);
        av_packet_free(&packet);
    }

    // Clearing the size together with the encoder keeps the two in step: a nonzero size means an
    // open encoder of exactly that size.
    void dropEncoder()
    {
        avcodec_free_context(&encoder);
        encoderWidth = encoderHeight = 0;
    }

    // The MJPEG encoder for this size, opened once.
    AVCodecContext *encoderFor(int width, int height)
    {
        if (encoder && encoderWidth == width && encoderHeight == height)
            return encoder;
        dropEncoder();
        const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
        if (!codec) {
            printf("Codec not found.\n");
            return nullptr;
        }
        encoder = avcodec_alloc_context3(codec);
        if (!encoder)
            return nullptr;
        encoder->codec_type = AVMEDIA_TYPE_VIDEO;
        // The JPEG variant of I420: full-range YUV 4:2:0.
        encoder->pix_fmt = AV_PIX_FMT_YUVJ420P;
        encoder->width = width;
        encoder->height = height;
        encoder->time_base = AVRational{1, 25};
        if (avcodec_open2(encoder, codec, nullptr) < 0) {
            printf("Could not open codec.\n");
            // The size is still 0 x 0 here, so after a failed open the next call tries again from
            // the start.
            avcodec_free_context(&encoder);
            return nullptr;
        }
        encoderWidth = width;
        encoderHeight = height;
        pts = 0;
        return encoder;
    }
};

// Being thread_local, the cache needs no lock, but a context made on one thread is never seen or
// freed by another.
CodecCache &cache()
{
    thread_local CodecCache c;
    return c;
}

} // namespace

// Odd heights round the chroma rows up: height 5 with line size 8 gives 8 * (5 + 3) = 64 bytes.
// The 64-bit arithmetic keeps large sizes from overflowing int.
qint64 nv12Bytes(int height, int lineSize)
{
    return qint64(lineSize) * (qint64(height) + (qint64(height) + 1) / 2);
}

int convertNV12ToI420(const unsigned char *src, qint64 srcSize, unsigned char *dst, qint64 dstSize, int srcWidth,
                      int srcHeight, int srcLineSize, int dstWidth, int dstHeight, int *dstLineSizeY)
{
    if (!src || !dst || srcWidth <= 0 || srcHeight <= 0 || srcLineSize < srcWidth || dstWidth <= 0 || dstHeight <= 0)
        return -1;
    // A chroma line holds a Cb Cr pair for every two pixels, the last one
    // too when the width is odd.
    if (srcLineSize < 2 * ((qint64(srcWidth) + 1) / 2) || srcSize < nv12Bytes(srcHeight, srcLineSize))
        return -1;
    // Both chroma planes are counted with rounded-up sides: 5 x 3 needs 15 + 2 * 3 * 2 = 27 bytes.
    if (dstSize < qint64(dstWidth) * dstHeight + 2 * qint64((dstWidth + 1) / 2) * ((dstHeight + 1) / 2))
        return -1;
    if (srcWidth == dstWidth && srcHeight == dstHeight) {
        // Same size: a plane copy and a chroma split. libswscale's unscaled
        // NV12 path crashed here on a tightly sized 640x360 frame.
        for (int y = 0; y < srcHeight; ++y)
            memcpy(dst + size_t(y) * dstWidth, src + size_t(y) * srcLineSize, size_t(dstWidth));
        // Chroma starts after whole luma lines, padding included: at line size 704 and height 360
        // that is byte 253440, whatever the picture width.
        const unsigned char *uv = src + size_t(srcLineSize) * srcHeight;
        unsigned char *u = dst + size_t(dstWidth) * dstHeight;
        unsigned char *v = u + size_t(dstWidth / 2) * (dstHeight / 2);
        for (int y = 0; y < dstHeight / 2; ++y) {
            const unsigned char *row = uv + size_t(y) * srcLineSize;
            for (int x = 0; x < dstWidth / 2; ++x) {
                u[size_t(y) * (dstWidth / 2) + x] = row[2 * x];
                v[size_t(y) * (dstWidth / 2) + x] = row[2 * x + 1];
            }
        }
        if (dstLineSizeY)
            *dstLineSizeY = dstWidth;
        return 0;
    }
    CodecCache &c = cache();
    // sws_getCachedContext returns the same context while the parameters match, otherwise it frees
    // the old one and makes another. Its result must therefore replace c.scaler, even when it is
    // null.
    c.scaler = sws_getCachedContext(c.scaler, srcWidth, srcHeight, AV_PIX_FMT_NV12, dstWidth, dstHeight,
                                    AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!c.scaler)
        return -1;
    const uint8_t *srcPlanes[4] = {src, src + size_t(srcLineSize) * size_t(srcHeight), nullptr, nullptr};
    const int srcStrides[4] = {srcLineSize, srcLineSize, 0, 0};
    uint8_t *dstPlanes[4] = {};
    int dstStrides[4] = {};
    // Alignment 1 leaves no padding between lines, which gives the packed layout that the dstSize
    // check assumed.
    av_image_fill_arrays(dstPlanes, dstStrides, dst, AV_PIX_FMT_YUV420P, dstWidth, dstHeight, 1);
    const int lines = sws_scale(c.scaler, srcPlanes, srcStrides, 0, srcHeight, dstPlanes, dstStrides);
    if (dstLineSizeY)
        *dstLineSizeY = dstStrides[0];
    // The scaler answers the number of lines it wrote: the destination's height.
    return lines == dstHeight ? 0 : -1;
}

int encodeI420ToJpeg(const unsigned char *i420, int *length, int width, int height, int lineSizeY,
                     unsigned char *output, int capacity)
{
    if (!i420 || !length || !output || width <= 0 || height <= 0 || lineSizeY < width || capacity <= 0)
        return -1;
    CodecCache &c = cache();
    AVCodecContext *encoder = c.encoderFor(width, height);
    if (!encoder)
        return -1;
    // The frame and packet shells are made once per thread and outlive encoder changes.
    if (!c.frame)
        c.frame = av_frame_alloc();
    if (!c.packet)
        c.packet = av_packet_alloc();
    if (!c.frame || !c.packet)
        return -1;

    AVFrame *frame = c.frame;
    const size_t lumaBytes = size_t(lineSizeY) * size_t(height);
    frame->format = AV_PIX_FMT_YUVJ420P;
    frame->width = width;
    frame->height = height;
    // The planes borrow the caller's bytes and no buffer reference is set, so freeing the frame
    // later leaves the picture alone. For 640 x 360 with line size 640, U starts at 230400 and V
    // at 288000.
    frame->data[0] = const_cast<uint8_t *>(i420);
    frame->data[1] = const_cast<uint8_t *>(i420) + lumaBytes;
    frame->data[2] = const_cast<uint8_t *>(i420) + lumaBytes * 5 / 4;
    frame->linesize[0] = width;
    frame->linesize[1] = width / 2;
    frame->linesize[2] = width / 2;
    // Encoders expect rising timestamps, so each frame sent to the same encoder gets the next
    // number.
    frame->pts = c.pts++;

    if (avcodec_send_frame(encoder, frame) < 0) {
        printf("Encode Error.\n");
        // A failed encoder may hold a broken state: start afresh next time.
        c.dropEncoder();
        return -1;
    }
    // One packet is expected for the frame just sent. EAGAIN, meaning no output yet, is not logged
    // but still counts as a failure.
    const int got = avcodec_receive_packet(encoder, c.packet);
    if (got < 0) {
        if (got != AVERROR(EAGAIN))
            printf("Encode Error.\n");
        // Dropping the encoder also discards a picture it still holds, which could otherwise come
        // out as the answer to a later call.
        c.dropEncoder();
        return -1;
    }
    int result = -1;
    // An image larger than capacity is not copied even in part, and the encoder is kept because it
    // did not fail.
    if (c.packet->size <= capacity) {
        memcpy(output, c.packet->data, size_t(c.packet->size));
        *length = c.packet->size;
        result = 0;
    }
    av_packet_unref(c.packet);
    return result;
}

// Only the calling thread's contexts go, so a thread that converted or encoded has to call this
// itself; its frame and packet shells stay until it ends.
void releaseMjpegContexts()
{
    CodecCache &c = cache();
    sws_freeContext(c.scaler);
    // Without the null, the next sws_getCachedContext or the cache's destructor would use a freed
    // context.
    c.scaler = nullptr;
    c.dropEncoder();
}
