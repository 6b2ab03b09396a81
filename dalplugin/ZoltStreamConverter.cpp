// ZoltStream: moving frames between byte blocks, bi-planar buffers and
// ARGB pictures, and the older smart-view picture.
#include "ZoltStream.h"

#include "PlugInLog.h"

#include "StreamUtilities.h"
#include "graphics/BitmapContext.h"
#include "graphics/ImageConversion.h"

#include <algorithm>
#include <cstring>

// NV12 of any relay client's size: rows copied one by one, so a buffer with
// padded rows gets its colours right; sizes that are not even and positive,
// or more than the data holds, give no buffer.
PixelBufferRef ZoltStream::yuvBufferFromNSData(const QByteArray &data, int width, int height) const
{
    // The product is taken in 64 bits, so a huge size from a client cannot wrap around and pass
    // the test. 1920 x 1080 needs 3,110,400 bytes; data beyond that is accepted and ignored.
    if (width <= 0 || height <= 0 || width % 2 || height % 2 ||
        qint64(width) * height * 3 / 2 > qint64(data.size()))
        return nullptr;
    PixelBufferRef buffer = PixelBuffer::create(width, height, Graphics::kPixelFormat420v);
    if (!buffer) {
        ZVZ_LOG("Unable to create cvpixelbuffer: %d", -6661);
        return nullptr;
    }
    buffer->lockBaseAddress(false);
    const auto *src = reinterpret_cast<const uchar *>(data.constData());
    // The source rows are packed at exactly width bytes, while the buffer's rows start bytesPerRow
    // apart, so the two offsets advance separately.
    for (int r = 0; r < height; ++r)
        std::memcpy(buffer->baseAddress(0) + qint64(r) * buffer->bytesPerRow(0), src + qint64(r) * width, size_t(width));
    // Chroma starts right after the luma: byte 2,073,600 for 1920 x 1080. Its rows hold width / 2
    // interleaved pairs, again width bytes, and there are half as many of them.
    const uchar *chroma = src + qint64(width) * height;
    for (int r = 0; r < height / 2; ++r)
        std::memcpy(buffer->baseAddress(1) + qint64(r) * buffer->bytesPerRow(1), chroma + qint64(r) * width,
                    size_t(width));
    buffer->unlockBaseAddress();
    return buffer;
}

// Joins both planes into one block, row padding included. The result is therefore the packed
// layout yuvBufferFromNSData reads only when bytesPerRow equals the width. A buffer without planes
// gives an empty array.
QByteArray ZoltStream::nsdataFromYUVBuffer(PixelBuffer &buffer)
{
    if (!buffer.isPlanar())
        return {};
    buffer.lockBaseAddress(true);
    // This constructor copies the bytes, so the result stays valid after the unlock.
    QByteArray out(reinterpret_cast<const char *>(buffer.baseAddress(0)), buffer.height() * buffer.bytesPerRow(0));
    out.append(reinterpret_cast<const char *>(buffer.baseAddress(1)), buffer.bytesPerRow(1) * buffer.height() / 2);
    buffer.unlockBaseAddress();
    return out;
}

// With no points, or with a null or non-planar buffer, the caller gets its own buffer back, not a
// converted copy. Otherwise the frame is converted to ARGB and laid out by cropImage into a new
// buffer, so the caller must be ready for either pixel format.
PixelBufferRef ZoltStream::yuvToARGB(const PixelBufferRef &buffer, const QVector<GRect> &smartPoints) const
{
    if (smartPoints.isEmpty()) {
        ZVZ_LOG("=========== show origin when smartPoint empty");
        return buffer;
    }
    if (!buffer || !buffer->isPlanar())
        return buffer;
    const int w = buffer->width(), h = buffer->height();
    PixelBufferRef argb = PixelBuffer::create(w, h, Graphics::kPixelFormatARGB);
    if (!argb) {
        ZVZ_LOG("Init image buffer error: %zd", size_t(ImageConversion::NullPointer));
        return nullptr;
    }
    ImageConversion::YpCbCrToArgb conversion;
    int error = 0;
    if (!ImageConversion::YpCbCrToArgb::prepare(ImageConversion::Matrix::BT601, ImageConversion::kVideoRange,
                                                &conversion, &error))
        ZVZ_LOG("Get generate conversion error: %zd", size_t(error));
    buffer->lockBaseAddress(true);
    error = conversion.convert(buffer->baseAddress(0), buffer->bytesPerRow(0), buffer->baseAddress(1),
                               buffer->bytesPerRow(1), w, h, argb->baseAddress(0), argb->bytesPerRow(0), 255);
    buffer->unlockBaseAddress();
    if (error)
        ZVZ_LOG("Convert generate conversion error: %zd", size_t(error));
    // The view size passed is the picture's own size, so cropImage works at a scale of 1 here.
    return pixelBufferFromImage(cropImage(*argb, smartPoints, w, h));
}

// Lays out the whole picture at three quarters size with the cut-outs around it, each a quarter of
// the width and height. For 1920 x 1080 the first four go to y 810 at x 0, 480, 960 and 1440; the
// fifth to seventh stay at x 1440 with y 540, 270 and 0. An eighth would land at y -270, outside
// the surface.
GraphicsImage ZoltStream::cropImage(const PixelBuffer &argb, const QVector<GRect> &rects, double viewWidth,
                                    double viewHeight)
{
    const int W = int(viewWidth), H = int(viewHeight);
    const GraphicsImage full = GraphicsImage::fromArgb(argb.baseAddress(0), W, H, argb.bytesPerRow(0));
    auto surface = BitmapContext::create(nullptr, W, H, Graphics::kBitsPerComponent, W * 4,
                                         Graphics::ColorSpace::DeviceRGB, Graphics::kBitmapInfoARGB);
    // The null image returned here becomes a null buffer in pixelBufferFromImage.
    if (full.isNull() || !surface)
        return {};
    const double scale = std::max(full.width() / viewWidth, full.height() / viewHeight);
    int c = 0, r = 1;
    for (const GRect &rect : rects) {
        const GRect scaled {rect.x * scale, rect.y * scale, rect.width * scale, rect.height * scale};
        const GRect cut = convert16x9Rect(scaled, {viewWidth, viewHeight});
        const GraphicsImage part = full.cropped(cut);
        // An empty cut draws nothing but still uses up its place, so the later cut-outs do not
        // move.
        if (!part.isNull())
            surface->draw(part, {viewWidth / 4 * c, viewHeight - r * viewHeight / 4, viewWidth / 4, viewHeight / 4});
        // Once the column reaches 3 it stays there and only the row grows, which turns the line of
        // tiles into the side column.
        if (c + 1 == 4)
            ++r;
        else
            ++c;
    }
    surface->draw(full, {0, 0, 3 * viewWidth / 4, 3 * viewHeight / 4});
    return surface->makeImage();
}

GRect ZoltStream::convert16x9Rect(const GRect &rect, const GSize &fullSize)
{
    return StreamUtilities::convert16x9Rect(rect, fullSize);
}

// Rows are copied singly because image and buffer may pad them differently. A null image or a
// failed allocation gives null.
PixelBufferRef ZoltStream::pixelBufferFromImage(const GraphicsImage &image)
{
    if (image.isNull())
        return nullptr;
    PixelBufferRef buffer = PixelBuffer::create(image.width(), image.height(), Graphics::kPixelFormatARGB);
    if (!buffer)
        return nullptr;
    for (int r = 0; r < image.height(); ++r)
        std::memcpy(buffer->baseAddress(0) + qint64(r) * buffer->bytesPerRow(0), image.constScanLine(r),
                    size_t(image.width()) * 4);
    return buffer;
}

// The bytes come out as A, R, G, B, so the new buffer is labelled 32-bit
// ARGB rather than BGRA.
PixelBufferRef ZoltStream::toARGB(const PixelBufferRef &buffer, int *error)
{
    // Cleared first so that no old value survives. It also stays 0 when the buffer is null or
    // cannot be created, so callers must test the returned pointer, not just the error.
    if (error)
        *error = 0;
    if (!buffer)
        return nullptr;
    const quint32 f = buffer->pixelFormat();
    // Other formats come back as the same buffer, unconverted.
    if (f != Graphics::kPixelFormat420v && f != Graphics::kPixelFormat420f)
        return buffer;
    PixelBufferRef out = PixelBuffer::create(buffer->width(), buffer->height(), Graphics::kPixelFormatARGB);
    if (!out || !buffer->baseAddress(0) || !buffer->baseAddress(1))
        return nullptr;
    ImageConversion::YpCbCrToArgb conversion;
    int e = 0;
    // The two formats differ only in value range: video range keeps luma within 16 to 235, full
    // range uses 0 to 255. The wrong range would give washed-out or clipped pictures.
    const ImageConversion::PixelRange &range =
        f == Graphics::kPixelFormat420v ? ImageConversion::kVideoRange : ImageConversion::kFullRange;
    if (!ImageConversion::YpCbCrToArgb::prepare(ImageConversion::Matrix::BT709, range, &conversion, &e)) {
        if (error)
            *error = e;
        return nullptr;
    }
    buffer->lockBaseAddress(true);
    e = conversion.convert(buffer->baseAddress(0), buffer->bytesPerRow(0), buffer->baseAddress(1),
                           buffer->bytesPerRow(1), buffer->width(), buffer->height(), out->baseAddress(0),
                           out->bytesPerRow(0), 255);
    buffer->unlockBaseAddress();
    if (e) {
        if (error)
            *error = e;
        return nullptr;
    }
    return out;
}
