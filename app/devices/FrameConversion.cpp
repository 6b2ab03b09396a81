#include "FrameConversion.h"

#include <cstring>

namespace {

// Copies up to `count` bytes of a plane's rows (rowWidth bytes of each) into dst.
void copyPlaneRows(const CapturePlane &plane, int rowWidth, unsigned char *dst, qint64 count)
{
    if (!plane.base || rowWidth <= 0 || count <= 0)
        return;
    const int width = plane.bytesPerRow > 0 ? qMin(rowWidth, plane.bytesPerRow) : rowWidth;
    qint64 written = 0;
    for (int row = 0; row < plane.height && written < count; ++row) {
        const qint64 n = qMin<qint64>(width, count - written);
        std::memcpy(dst + written, plane.base + qint64(row) * plane.bytesPerRow, size_t(n));
        written += rowWidth; // a short row leaves its tail zero
    }
}

} // namespace

QByteArray FrameConversion::packI420(const CaptureFrame &frame)
{
    const int w = frame.width, h = frame.height;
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
    if (width != RelayWidth || height != RelayHeight || packedI420.size() < RelayFrameSize)
        return QByteArray();
    QByteArray frame(RelayFrameSize, '\0');
    std::memcpy(frame.data(), packedI420.constData(), RelayLumaSize);
    std::memcpy(frame.data() + RelayCbOffset, packedI420.constData() + RelayLumaSize, RelayChromaSize);
    std::memcpy(frame.data() + RelayCrOffset, packedI420.constData() + RelayLumaSize + RelayChromaSize,
                RelayChromaSize);
    return frame;
}
