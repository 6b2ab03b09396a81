// ZoltStream: up to four sources at half size, tiled two by two.
#include "ZoltStream.h"

#include "PlugInLog.h"

#include "StreamUtilities.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Builds one picture of two by two tiles from up to four stored frames. The first map entry sets
// the frame size; halveYUV then shrinks each usable source into its own slot of three packed
// planes, and the two fill methods copy those slots into place. Writer and readers must agree on
// the slot sizes: halvedLumaSize for luma, a quarter of each side for chroma. The output must hold
// width * height * 3 / 2 bytes, or kI420FrameSize when there is no usable first entry.
void ZoltStream::handleRtspBuffers(const QMap<QString, RtspBufferStore> &buffers, uchar *out,
                                   const QStringList &sequence)
{
    const auto first = buffers.constBegin();
    if (buffers.isEmpty() || first.value().width() == 0 || first.value().height() == 0) {
        std::vector<uchar> black(size_t(StreamUtilities::kI420FrameSize));
        StreamUtilities::fillColor(0, StreamUtilities::kFrameWidth, StreamUtilities::kFrameHeight, black.data());
        std::memcpy(out, black.data(), black.size());
        return;
    }
    const int width = first.value().width();
    const int height = first.value().height();
    // A halved source takes every even row and column, so an odd side
    // rounds up: the luma slot is sized for that, not a quarter of the frame.
    const int q = halvedLumaSize(width, height);
    // For 1920 x 1080 a luma slot is 960 * 540 = 518,400 bytes and a chroma slot 480 * 270 =
    // 129,600.
    const int q16 = (width / 4) * (height / 4);
    QByteArray halveY(4 * q, 0), halveU(4 * q16, 0), halveV(4 * q16, 0);
    const int n = std::min<int>(sequence.size(), 4);
    // The place in the sequence is also the tile number. A skipped source leaves its slot at zero
    // and the others keep their places.
    for (int k = 0; k < n; ++k) {
        const auto it = buffers.constFind(sequence.at(k));
        if (it == buffers.constEnd() || it->width() == 0 || it->height() == 0)
            continue;
        // Every source is taken at the first one's size; another size, or
        // data shorter than that frame, would be read out of bounds: skipped.
        if (it->width() != width || it->height() != height
            || it->bufferData().size() < qint64(width) * height * 3 / 2)
            continue;
        const QByteArray data = it->bufferData();
        halveYUV(reinterpret_cast<const uchar *>(data.constData()), width, height,
                 reinterpret_cast<uchar *>(halveY.data()), reinterpret_cast<uchar *>(halveU.data()),
                 reinterpret_cast<uchar *>(halveV.data()), k * q, k * q16);
    }
    std::vector<uchar> frame(size_t(width) * height * 3 / 2, 0);
    fillAllRtspStreamOfY(halveY, width, height, frame.data());
    fillAllRtspStreamWithData(halveU, halveV, width, height, frame.data());
    std::memcpy(out, frame.data(), frame.size());
}

// Example: 5 x 3 gives 3 * 2 = 6, where a plain quarter of 15 would give 3 and the slots would
// overlap.
int ZoltStream::halvedLumaSize(int width, int height)
{
    return ((width + 1) / 2) * ((height + 1) / 2);
}

// Picks samples without averaging. The two indexes are the start of the source's slot, so several
// sources can share the output planes.
void ZoltStream::halveYUV(const uchar *yuv, int width, int height, uchar *halveY, uchar *halveU, uchar *halveV,
                          int indexY, int indexUV)
{
    if (height >= 1) {
        int i = indexY;
        for (int r = 0; r < height; r += 2)
            for (int c = 0; c < width; c += 2)
                halveY[i++] = yuv[qint64(r) * width + c];
    }
    if (height >= 4) {
        const uchar *u = yuv + qint64(width) * height;
        const uchar *v = u + qint64(width / 2) * (height / 2);
        int i = indexUV;
        for (int j = 0; j < height / 4; ++j)
            for (int k = 0; k < width / 4; ++k) {
                // Every second sample of every second chroma row. At width 1920, j = 1 and k = 2
                // read offset 2 * 960 + 4 = 1924.
                halveU[i] = u[qint64(2 * j) * (width / 2) + 2 * k];
                halveV[i] = v[qint64(2 * j) * (width / 2) + 2 * k];
                ++i;
            }
    }
}

// Tiles 0 and 1 form the top row, 2 and 3 the bottom one.
void ZoltStream::fillAllRtspStreamOfY(const QByteArray &halveY, int width, int height, uchar *out)
{
    if (height < 2)
        return;
    const int q = halvedLumaSize(width, height);
    const int stride = (width + 1) / 2;
    // The test for q avoids a division by zero when the width is zero.
    const int n = std::min(q > 0 ? halveY.size() / q : 0, 4);
    const auto *s = reinterpret_cast<const uchar *>(halveY.constData());
    // The right and bottom tiles take the odd column and row the halving kept.
    for (int t = 0; t < n; ++t) {
        const int col = t % 2 ? width / 2 : 0;
        const int top = t >= 2 ? height / 2 : 0;
        // At width 5 a slot row holds 3 samples: the left tile uses 2 of them at column 0, the
        // right tile all 3 from column 2, which fills the row exactly.
        const int columns = t % 2 ? width - width / 2 : width / 2;
        const int rows = t >= 2 ? height - height / 2 : height / 2;
        for (int r = 0; r < rows; ++r)
            std::memcpy(out + qint64(r + top) * width + col, s + qint64(t) * q + qint64(r) * stride, size_t(columns));
    }
}

void ZoltStream::fillAllRtspStreamWithData(const QByteArray &halveU, const QByteArray &halveV, int width, int height,
                                           uchar *out)
{
    // The tile count comes from the U data alone, so a shorter V block would be read past its end.
    if (halveU.size() != halveV.size()) {
        ZVZ_LOG("[test] Just for check. In theory, it's must be equal.");
        return;
    }
    if (height < 4)
        return;
    const int q = (width / 4) * (height / 4);
    const int n = std::min(q > 0 ? halveU.size() / q : 0, 4);
    uchar *uPlane = out + qint64(width) * height;
    // V follows U, which takes a quarter of the luma size: for 1920 x 1080 it starts at 2,073,600
    // + 518,400 = 2,592,000.
    uchar *vPlane = out + qint64(width) * height * 5 / 4;
    const auto *u = reinterpret_cast<const uchar *>(halveU.constData());
    const auto *v = reinterpret_cast<const uchar *>(halveV.constData());
    for (int t = 0; t < n; ++t)
        for (int j = 0; j < height / 4; ++j) {
            // For tile 3 of 1920 x 1080, the first row goes to row 270, column 480, read from
            // offset 3 * 129,600 = 388,800.
            const int row = j + (t >= 2 ? height / 4 : 0);
            const int col = t % 2 ? width / 4 : 0;
            const qint64 src = qint64(t) * q + qint64(j) * (width / 4);
            std::memcpy(uPlane + qint64(row) * (width / 2) + col, u + src, size_t(width / 4));
            std::memcpy(vPlane + qint64(row) * (width / 2) + col, v + src, size_t(width / 4));
        }
}
