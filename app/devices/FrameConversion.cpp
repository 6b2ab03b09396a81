/*
 * Checks captured frames and rearranges their bytes into the layouts the callbacks and the relay
 * take. The fault functions come first in the path: they return a reason, or an empty string when
 * the frame may be read, and vZirLayout() relies on that check having passed. packI420() gathers a
 * frame into one block, which then goes either to i420ToNv12InPlace() or to relayFrame(). No state
 * is kept; reusable buffers are handed in by the caller.
 */
#include "FrameConversion.h"

#include <cstring>

namespace {

// Copies up to `count` bytes of a plane's rows (rowWidth bytes of each) into dst.
void copyPlaneRows(const CapturePlane &plane, int rowWidth, unsigned char *dst, qint64 count)
{
    if (!plane.base || rowWidth <= 0 || count <= 0)
        return;
    // A plane whose stride is shorter than the row asked for is read only up to its stride, so one
    // row never takes bytes of the next.
    const int width = plane.bytesPerRow > 0 ? qMin(rowWidth, plane.bytesPerRow) : rowWidth;
    qint64 written = 0;
    for (int row = 0; row < plane.height && written < count; ++row) {
        // The cap matters for odd sizes, where the chroma size is truncated. A 5x3 frame has Y =
        // 15, C = 7 and 3 bytes per chroma plane, while its plane has 2 rows of 3: only the first
        // row is copied.
        const qint64 n = qMin<qint64>(width, count - written);
        std::memcpy(dst + written, plane.base + qint64(row) * plane.bytesPerRow, size_t(n));
        written += rowWidth; // a short row leaves its tail zero
    }
}

// Whether rows of a plane, rowBytes read from each, lie inside the frame's
// buffer (a frame without one is taken at its word).
bool insideBuffer(const CaptureFrame &frame, const CapturePlane &plane, qint64 rowBytes, int rows)
{
    if (!frame.baseAddress || frame.dataSize == 0)
        return true;
    const unsigned char *begin = frame.baseAddress;
    const unsigned char *end = begin + frame.dataSize;
    if (plane.base < begin || plane.base > end)
        return false;
    // The last row needs only its visible bytes, since a buffer may end without the final padding.
    // For 1920x1080 at stride 2048 that is 2048 x 1079 + 1920 = 2,211,712 bytes.
    return qint64(plane.bytesPerRow) * (rows - 1) + rowBytes <= end - plane.base;
}

} // namespace

// The order of the tests matters: the size and both planes must be known to be good before the
// strides and the buffer limits are worked out from them. The first failure is the one reported.
QString FrameConversion::nv12Fault(const CaptureFrame &frame)
{
    const int w = frame.width, h = frame.height;
    if (frame.subtype != PixelFormat::NV12 && frame.subtype != PixelFormat::NV12Full)
        return QStringLiteral("pixel format %1, not bi-planar 4:2:0").arg(PixelFormat::name(frame.subtype));
    if (w <= 0 || h <= 0)
        return QStringLiteral("a frame of %1x%2").arg(w).arg(h);
    if (frame.planes.size() < 2 || !frame.planes[0].base || !frame.planes[1].base)
        return QStringLiteral("%1 plane(s)").arg(frame.planes.size());
    const CapturePlane &y = frame.planes[0];
    const CapturePlane &c = frame.planes[1];
    // Chroma is halved rounding up, so an odd width still has a pair for its last column: width 5
    // needs 3 pairs, 6 bytes.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    if (y.bytesPerRow < w || y.height < h || c.bytesPerRow < 2 * cw || c.height < ch)
        return QStringLiteral("planes of %1x%2 and %3x%4 bytes for %5x%6")
            .arg(y.bytesPerRow)
            .arg(y.height)
            .arg(c.bytesPerRow)
            .arg(c.height)
            .arg(w)
            .arg(h);
    if (!insideBuffer(frame, y, w, h) || !insideBuffer(frame, c, 2 * cw, ch))
        return QStringLiteral("planes outside the %1-byte buffer").arg(frame.dataSize);
    return QString();
}

QString FrameConversion::argbFault(const CaptureFrame &frame)
{
    // Goes by the format description's size, which is also what the callback is told. 1920x1080
    // needs 8,294,400 bytes.
    const qint64 need = qint64(frame.format.width) * frame.format.height * 4;
    if (frame.subtype != PixelFormat::ARGB32)
        return QStringLiteral("pixel format %1, not 32-bit ARGB").arg(PixelFormat::name(frame.subtype));
    if (!frame.baseAddress || frame.format.width <= 0 || frame.format.height <= 0 || qint64(frame.dataSize) < need)
        return QStringLiteral("%1 bytes for %2x%3 ARGB").arg(frame.dataSize).arg(frame.format.width).arg(frame.format.height);
    return QString();
}

// The stride must be at least the frame width, which vZirStride() of the luma stride ensures once
// nv12Fault() has passed. The result points into the frame or into scratch, so it holds only while
// that buffer is left alone.
const unsigned char *FrameConversion::vZirLayout(const CaptureFrame &frame, unsigned stride, QByteArray &scratch)
{
    const CapturePlane &y = frame.planes[0];
    const CapturePlane &c = frame.planes[1];
    const int h = frame.height, ch = (h + 1) / 2;
    const qint64 total = qint64(stride) * (h + ch);
    // The frame's own bytes are used only if both planes have the wanted stride, chroma starts
    // right after the last luma row, and the buffer covers the padding of the last row too.
    // nv12Fault() does not check that last padding.
    const bool asItLies = y.bytesPerRow == int(stride) && c.bytesPerRow == int(stride)
                          && c.base == y.base + qint64(stride) * h && frame.baseAddress
                          && y.base - frame.baseAddress + total <= qint64(frame.dataSize);
    if (asItLies)
        return y.base;
    // Zeroing keeps bytes of an earlier frame out of the row padding.
    scratch.fill('\0', int(total));
    unsigned char *dst = reinterpret_cast<unsigned char *>(scratch.data());
    for (int row = 0; row < h; ++row)
        std::memcpy(dst + qint64(row) * stride, y.base + qint64(row) * y.bytesPerRow, size_t(frame.width));
    // For an odd width this is one byte more than the width. It still fits, because a stride that
    // is a multiple of 32 is even.
    const size_t pairs = size_t(2 * ((frame.width + 1) / 2));
    for (int row = 0; row < ch; ++row)
        std::memcpy(dst + qint64(h + row) * stride, c.base + qint64(row) * c.bytesPerRow, pairs);
    return dst;
}

QByteArray FrameConversion::packI420(const CaptureFrame &frame)
{
    const int w = frame.width, h = frame.height;
    // For 1920x1080: Y = 2,073,600, C = 1,036,800 and Q = 518,400, 3,110,400 bytes in all.
    const qint64 Y = lumaSize(w, h);
    const qint64 C = chromaSize(w, h);
    const qint64 Q = C / 2;
    QByteArray packed(int(Y + C), '\0');
    unsigned char *dst = reinterpret_cast<unsigned char *>(packed.data());

    if (frame.planes.size() >= 3) {
        copyPlaneRows(frame.planes[0], w, dst, Y);
        const int cw = (w + 1) / 2;
        copyPlaneRows(frame.planes[1], cw, dst + Y, Q);
        copyPlaneRows(frame.planes[2], cw, dst + Y + Q, Q);
    } else if (frame.baseAddress) {
        // One block without plane information: take it as it lies.
        std::memcpy(dst, frame.baseAddress, size_t(qMin<qint64>(Y + C, qint64(frame.dataSize))));
    }
    return packed;
}

void FrameConversion::i420ToNv12InPlace(unsigned char *frame, int width, int height, QByteArray &scratch)
{
    const qint64 Y = lumaSize(width, height);
    const qint64 C = chromaSize(width, height);
    const qint64 Q = C / 2;
    // The pairs cannot be written straight into the frame: Cr[0] would land on Cb[1] before that
    // was read. They are built in scratch and copied back as a whole.
    scratch.resize(int(C));
    unsigned char *pairs = reinterpret_cast<unsigned char *>(scratch.data());
    const unsigned char *cb = frame + Y;
    const unsigned char *cr = frame + Y + Q;
    for (qint64 k = 0; k < Q; ++k) {
        pairs[2 * k] = cb[k];
        pairs[2 * k + 1] = cr[k];
    }
    std::memcpy(frame + Y, pairs, size_t(C));
}

QByteArray FrameConversion::relayFrame(const QByteArray &packedI420, int width, int height)
{
    // The size test on the block guards the fixed-length copies below, which read RelayFrameSize
    // bytes whatever the block's length.
    if (width != RelayWidth || height != RelayHeight || packedI420.size() < RelayFrameSize)
        return QByteArray();
    QByteArray frame(RelayFrameSize, '\0');
    std::memcpy(frame.data(), packedI420.constData(), RelayLumaSize);
    std::memcpy(frame.data() + RelayCbOffset, packedI420.constData() + RelayLumaSize, RelayChromaSize);
    std::memcpy(frame.data() + RelayCrOffset, packedI420.constData() + RelayLumaSize + RelayChromaSize,
                RelayChromaSize);
    return frame;
}
