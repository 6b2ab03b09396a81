// The preview's picture road: a 1920x1080 NV12 frame scaled to 640x360 and
// encoded as JPEG (scaler and encoder kept between frames, and made and freed
// for every frame), beside two references measured in the same run on the
// same picture: the same scaling by swscale followed by libjpeg-turbo's
// encoder called directly, and followed by libavcodec's MJPEG encoder called
// directly, both at the road's quality. The picture is a natural-looking one
// (gradients, edges, texture and sensor noise), not flat blocks. Prints
// milliseconds per frame, the JPEG sizes and luma PSNR, and the ratios; the
// target is the road at most 1.1 x libjpeg-turbo. Then the smart gallery's
// composition of a 1920x1080 frame into four body tiles, against one plain
// copy of the frame.
//
//   bench_mjpeg [--frames N]
#include "MjpegCodec.h"
#include "GLWidget.h"

#include <QByteArray>
#include <QApplication>
#include <cstring>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include <jpeglib.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kSrcW = 1920, kSrcH = 1080, kW = 640, kH = 360;

// Smooth shading, a few hard edges, fine texture and noise: a picture a
// camera sends, so the encoder has real detail to code.
QByteArray naturalNv12()
{
    // NV12 takes one and a half bytes per pixel: 2073600 bytes of luma, then 1036800 of
    // interleaved chroma.
    QByteArray bytes(kSrcW * kSrcH * 3 / 2, Qt::Uninitialized);
    auto *d = reinterpret_cast<uchar *>(bytes.data());
    // The fixed seed gives the same picture on every run, so sizes and PSNR can be compared
    // between runs.
    quint32 x = 12345u;
    const auto noise = [&x](int amplitude) {
        x = x * 1664525u + 1013904223u;
        // Takes the top byte of the generator's state and folds it into -amplitude..amplitude; for
        // 6 that is a remainder of 0 to 12, less 6.
        return int(x >> 24) % (2 * amplitude + 1) - amplitude;
    };
    const auto clamp = [](int v) { return uchar(std::min(255, std::max(0, v))); };
    for (int y = 0; y < kSrcH; ++y)
        for (int c = 0; c < kSrcW; ++c) {
            double v = 60 + 120.0 * c / kSrcW + 40 * std::sin(y / 90.0) * std::cos(c / 140.0);
            // Splits the picture into cells of 240x270, 8 across and 4 down, and brightens those
            // whose column and row add up to a multiple of 3.
            if ((c / 240 + y / 270) % 3 == 0)
                v += 45; // hard edges
            v += 12 * std::sin(c * 0.9) * std::sin(y * 0.7); // texture
            // The upper bounds of the terms add up to about 283, so without the clamp bright spots
            // could wrap round to black.
            d[y * kSrcW + c] = clamp(int(v) + noise(6));
        }
    uchar *uv = d + kSrcW * kSrcH;
    for (int y = 0; y < kSrcH / 2; ++y)
        for (int c = 0; c < kSrcW / 2; ++c) {
            // A chroma row holds 960 pairs of U and V, 1920 bytes, so it has the same stride as a
            // luma row.
            uv[y * kSrcW + 2 * c] = clamp(int(128 + 30 * std::sin(c / 70.0)) + noise(3));
            uv[y * kSrcW + 2 * c + 1] = clamp(int(128 + 30 * std::cos(y / 50.0)) + noise(3));
        }
    return bytes;
}

// The same scaling the road does, with a context of its own.
struct Scaler
{
    SwsContext *sws = sws_getContext(kSrcW, kSrcH, AV_PIX_FMT_NV12, kW, kH, AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR,
                                     nullptr, nullptr, nullptr);
    ~Scaler() { sws_freeContext(sws); }
    void scale(const QByteArray &nv12, uchar *i420) const
    {
        const auto *src = reinterpret_cast<const uint8_t *>(nv12.constData());
        const uint8_t *planes[4] = {src, src + kSrcW * kSrcH, nullptr, nullptr};
        const int strides[4] = {kSrcW, kSrcW, 0, 0};
        // The I420 planes lie back to back: 230400 bytes of Y, then 57600 each of U and V, with V
        // starting at 288000. The caller's buffer must hold 345600 bytes; the encoders below rely
        // on the same layout.
        uint8_t *dst[4] = {i420, i420 + kW * kH, i420 + kW * kH * 5 / 4, nullptr};
        const int dstStrides[4] = {kW, kW / 2, kW / 2, 0};
        sws_scale(sws, planes, strides, 0, kSrcH, dst, dstStrides);
    }
};

// libjpeg-turbo called directly: raw 4:2:0 planes in, as its own tools do.
int turboEncode(const uchar *i420, int quality, std::vector<uchar> *out)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The standard error manager ends the process on a fatal error, which is why the calls below
    // have no checks.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // Starting from a null buffer makes the library allocate and grow the output itself. The
    // pointer and size are final only after jpeg_finish_compress, and the memory is the caller's
    // to free.
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = kW;
    c.image_height = kH;
    c.input_components = 3;
    c.in_color_space = JCS_YCbCr;
    // Needs in_color_space to be set already, and resets the other parameters, so quality, raw
    // input and sampling factors have to follow it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    // Raw input skips colour conversion and downsampling, so the sampling factors below must
    // describe the planes as they are: chroma halved both ways.
    c.raw_data_in = TRUE;
    c.dct_method = JDCT_ISLOW;
    c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 2;
    c.comp_info[1].h_samp_factor = c.comp_info[1].v_samp_factor = 1;
    c.comp_info[2].h_samp_factor = c.comp_info[2].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    JSAMPROW y[16], u[8], v[8];
    JSAMPARRAY planes[3] = {y, u, v};
    for (unsigned row = 0; row < c.image_height; row += 16) {
        for (int i = 0; i < 16; ++i)
            y[i] = const_cast<uchar *>(i420) + std::min<int>(int(row) + i, kH - 1) * kW;
        for (int i = 0; i < 8; ++i) {
            const int r = std::min<int>(int(row) / 2 + i, kH / 2 - 1);
            u[i] = const_cast<uchar *>(i420) + kW * kH + r * (kW / 2);
            v[i] = const_cast<uchar *>(i420) + kW * kH * 5 / 4 + r * (kW / 2);
        }
        jpeg_write_raw_data(&c, planes, 16);
    }
    jpeg_finish_compress(&c);
    out->assign(mem, mem + size);
    free(mem);
    jpeg_destroy_compress(&c);
    return int(size);
}

// libavcodec's MJPEG encoder called directly, set up as the road's is (its
// defaults), kept between frames.
struct AvEncoder
{
    // Stays null when the encoder cannot be opened, since avcodec_free_context clears the pointer;
    // encode() then returns -1 on each call.
    AVCodecContext *ctx = nullptr;
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    int64_t pts = 0;
    AvEncoder()
    {
        const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
        ctx = avcodec_alloc_context3(codec);
        ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
        ctx->width = kW;
        ctx->height = kH;
        ctx->time_base = AVRational {1, 25};
        if (avcodec_open2(ctx, codec, nullptr) < 0)
            avcodec_free_context(&ctx);
    }
    ~AvEncoder()
    {
        avcodec_free_context(&ctx);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    // Returns the JPEG's size in bytes, or -1 on failure. The frame only borrows the caller's
    // planes and has no reference-counted buffers, so libavcodec copies the picture on sending and
    // the caller may reuse its memory afterwards.
    int encode(const uchar *i420)
    {
        if (!ctx)
            return -1;
        frame->format = AV_PIX_FMT_YUVJ420P;
        frame->width = kW;
        frame->height = kH;
        frame->data[0] = const_cast<uchar *>(i420);
        frame->data[1] = const_cast<uchar *>(i420) + kW * kH;
        frame->data[2] = const_cast<uchar *>(i420) + kW * kH * 5 / 4;
        frame->linesize[0] = kW;
        frame->linesize[1] = frame->linesize[2] = kW / 2;
        // Timestamps must keep rising because the context is kept from one frame to the next.
        frame->pts = pts++;
        if (avcodec_send_frame(ctx, frame) < 0 || avcodec_receive_packet(ctx, packet) < 0)
            return -1;
        // The size is read first because av_packet_unref resets the packet.
        const int size = packet->size;
        av_packet_unref(packet);
        return size;
    }
};

// Luma PSNR of a JPEG against the I420 picture it was made from.
double lumaPsnr(const uchar *jpeg, int size, const uchar *i420)
{
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg, static_cast<unsigned long>(size));
    jpeg_read_header(&d, TRUE);
    // Decoding to YCbCr gives the coded luma directly, without the rounding of a trip through RGB.
    // The JPEG has to be kW x kH, as the loop below compares it with the I420 picture pixel by
    // pixel.
    d.out_color_space = JCS_YCbCr;
    jpeg_start_decompress(&d);
    std::vector<uchar> line(size_t(d.output_width) * 3);
    double sum = 0;
    while (d.output_scanline < d.output_height) {
        const int row = int(d.output_scanline);
        JSAMPROW p = line.data();
        jpeg_read_scanlines(&d, &p, 1);
        for (int c = 0; c < kW; ++c) {
            const double e = double(line[size_t(c) * 3]) - double(i420[row * kW + c]);
            sum += e * e;
        }
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    const double mse = sum / (kW * kH);
    // A mean squared error of 65.025 gives 10 * log10(1000) = 30 dB. Identical pictures would
    // divide by zero, so they get 99.
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

struct Timing
{
    // Remains -1 when an encoding fails, which callers can tell from a real time.
    double ms = -1;
    int bytes = 0;
};

// Times scaling and encoding together through the codec's own functions. With fresh set, the kept
// contexts are released before each frame, so each one pays for setting them up again. The last
// JPEG is copied out after the clock is read.
Timing roadMsPerFrame(const QByteArray &nv12, int frames, bool fresh, std::vector<uchar> *lastJpeg)
{
    QByteArray i420(kW * kH * 3 / 2, '\0');
    QByteArray jpeg(kW * kH * 2, '\0');
    Timing t;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < frames; ++i) {
        if (fresh)
            releaseMjpegContexts();
        // Filled in by the conversion and handed on to the encoder, so the two calls must stay in
        // this order.
        int line = 0;
        int length = 0;
        convertNV12ToI420(reinterpret_cast<const uchar *>(nv12.constData()), nv12.size(),
                          reinterpret_cast<uchar *>(i420.data()), i420.size(), kSrcW, kSrcH, kSrcW, kW, kH, &line);
        if (encodeI420ToJpeg(reinterpret_cast<const uchar *>(i420.constData()), &length, kW, kH, line,
                             reinterpret_cast<uchar *>(jpeg.data()), jpeg.size())
            != 0) {
            fprintf(stderr, "encoding failed\n");
            return t;
        }
        t.bytes = length;
    }
    t.ms = double(timer.nsecsElapsed()) / 1e6 / frames;
    if (lastJpeg)
        lastJpeg->assign(jpeg.constData(), jpeg.constData() + t.bytes);
    return t;
}

// Returns the time only if the sink received exactly one full frame, 8294400 bytes, per
// composition; any other total gives -1, so skipped or partial work is not reported as a fast
// result.
double galleryMsPerFrame(int frames)
{
    GLWidget widget;
    qint64 sent = 0;
    widget.setFrameSink([&sent](const QByteArray &frame, int) { sent += frame.size(); });
    QByteArray frame(1920 * 1080 * 4, char(0x40));
    widget.updateImage(1920, 1080, GLWidget::kFrameBytes, frame.size(), reinterpret_cast<const uchar *>(frame.constData()));
    widget.setSmartGalleryRects({GalleryEntry{0, {QRect(100, 200, 200, 500), QRect(600, 200, 200, 500),
                                                  QRect(1100, 200, 200, 500), QRect(1500, 200, 200, 500)}}},
                                2, 0);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < frames; ++i)
        widget.handleSmartGalleryImage();
    const double ms = double(timer.nsecsElapsed()) / 1e6 / frames;
    return sent == qint64(frames) * frame.size() ? ms : -1;
}

double copyMsPerFrame(int frames)
{
    QByteArray from(1920 * 1080 * 4, char(0x40)), to(from.size(), '\0');
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < frames; ++i) {
        // Changes the source before each copy, and the comparison at the end reads the target, so
        // the copying has a result that is used.
        from[i % 64] = char(i);
        memcpy(to.data(), from.constData(), size_t(from.size()));
    }
    return to.at(1) == from.at(1) ? double(timer.nsecsElapsed()) / 1e6 / frames : -1;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before QApplication is constructed, which picks the platform plugin; offscreen
    // lets the widget run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int frames = 300;
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--frames"));
    if (at >= 0 && at + 1 < args.size())
        frames = qMax(1, args.at(at + 1).toInt());

    const QByteArray nv12 = naturalNv12();
    std::vector<uchar> i420(kW * kH * 3 / 2), roadJpeg, turboJpeg;
    Scaler scaler;
    scaler.scale(nv12, i420.data());
    // Besides warming up, this supplies the JPEG whose PSNR sets the fidelity libjpeg-turbo has to
    // match.
    roadMsPerFrame(nv12, 10, false, &roadJpeg); // warm-up
    // libjpeg-turbo at the lowest quality whose pictures are as faithful as
    // the road's (the road's encoder chooses its own quantiser): the same
    // fidelity, whatever the bytes.
    const double roadPsnr = lumaPsnr(roadJpeg.data(), int(roadJpeg.size()), i420.data());
    // Climbs from 1 and stops at the first quality that reaches the road's PSNR. If none does, 100
    // is used.
    int quality = 1;
    for (int q = 1; q <= 100; ++q) {
        quality = q;
        const int size = turboEncode(i420.data(), q, &turboJpeg);
        if (lumaPsnr(turboJpeg.data(), size, i420.data()) >= roadPsnr)
            break;
    }
    // Each measured three times in turn; the medians are compared.
    std::vector<double> road, turbo, av, scaling;
    Timing kept;
    int turboBytes = 0, avBytes = 0;
    AvEncoder avEncoder;
    const auto msPer = [frames](const std::function<void()> &work) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < frames; ++i)
            work();
        return double(timer.nsecsElapsed()) / 1e6 / frames;
    };
    // The candidates take turns within each round rather than running all their rounds in a row,
    // so a slow drift in machine speed affects them alike.
    for (int round = 0; round < 3; ++round) {
        kept = roadMsPerFrame(nv12, frames, false, &roadJpeg);
        road.push_back(kept.ms);
        // Scaling is part of the timed work here and for libavcodec, because the road's time
        // includes it too.
        turbo.push_back(msPer([&] {
            scaler.scale(nv12, i420.data());
            turboBytes = turboEncode(i420.data(), quality, &turboJpeg);
        }));
        av.push_back(msPer([&] {
            scaler.scale(nv12, i420.data());
            avBytes = avEncoder.encode(i420.data());
        }));
        scaling.push_back(msPer([&] { scaler.scale(nv12, i420.data()); }));
    }
    // Takes a copy, so sorting leaves the caller's list alone; of three values it returns the one
    // at index 1.
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double roadMs = median(road), turboMs = median(turbo), avMs = median(av), scaleMs = median(scaling);
    // Setting up for each frame is timed over a third of the frames, 100 by default, and at least
    // one.
    const Timing fresh = roadMsPerFrame(nv12, qMax(1, frames / 3), true, nullptr);
    printf("NV12 1920x1080 -> 640x360 JPEG (natural picture), %d frames x 3\n", frames);
    printf("  road, kept scaler and encoder:     %.3f ms per frame, %6d bytes, luma PSNR %.1f dB\n", roadMs, kept.bytes,
           roadJpeg.empty() ? 0.0 : lumaPsnr(roadJpeg.data(), int(roadJpeg.size()), i420.data()));
    printf("  road, made per frame:              %.3f ms per frame\n", fresh.ms);
    printf("  reference, swscale + libjpeg-turbo: %.3f ms per frame, %6d bytes, luma PSNR %.1f dB (quality %d)\n",
           turboMs, turboBytes, lumaPsnr(turboJpeg.data(), turboBytes, i420.data()), quality);
    printf("  reference, swscale + libavcodec:   %.3f ms per frame, %6d bytes\n", avMs, avBytes);
    printf("  the scaling alone:                 %.3f ms per frame\n", scaleMs);
    const double ratio = turboMs > 0 ? roadMs / turboMs : 0;
    printf("  road / libjpeg-turbo: %.2f (target <= 1.1: %s)   road / libavcodec: %.2f\n", ratio,
           ratio > 0 && ratio <= 1.1 ? "met" : "MISSED", avMs > 0 ? roadMs / avMs : 0.0);
    const int galleryFrames = qMax(1, frames / 10);
    const double gallery = galleryMsPerFrame(galleryFrames);
    const double copy = copyMsPerFrame(galleryFrames);
    printf("Smart gallery, 4 body tiles of a 1920x1080 frame, %d frames\n", galleryFrames);
    printf("  composition:             %.3f ms per frame (target <= 33 ms)\n", gallery);
    printf("  one copy of the frame:   %.3f ms per frame\n", copy);
    printf("  composition / copy:      %.2f\n", copy > 0 ? gallery / copy : 0.0);
    // The exit code is 0 only if the last kept road run and the gallery gave valid times and the
    // road stayed within 1.1 times libjpeg-turbo. The other figures are only printed.
    return kept.ms > 0 && gallery > 0 && ratio <= 1.1 ? 0 : 1;
}
