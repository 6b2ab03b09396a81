#pragma once

#include <QByteArray>
#include <QImage>
#include <QtGlobal>

// A small NV12 test picture: the frame split into a 4 x 2 grid of blocks,
// each with its own luma and neutral chroma, except block 5, which has a
// strong blue-difference chroma. Bytes past the line width are 0xEE, so a
// reader that ignores the line size sees wrong pictures.
namespace Nv12Fixture {

inline quint8 blockLuma(int block)
{
    static const quint8 luma[8] = {30, 70, 110, 150, 190, 120, 90, 220};
    return luma[block];
}

constexpr int kColourBlock = 5;

inline int blockOf(int x, int y, int width, int height)
{
    return (y * 2 / height) * 4 + x * 4 / width;
}

inline QByteArray make(int width, int height, int lineSize)
{
    QByteArray bytes(lineSize * height * 3 / 2, char(0xEE));
    uchar *d = reinterpret_cast<uchar *>(bytes.data());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            d[y * lineSize + x] = blockLuma(blockOf(x, y, width, height));
    uchar *uv = d + lineSize * height;
    for (int y = 0; y < height / 2; ++y) {
        for (int x = 0; x < width / 2; ++x) {
            const bool colour = blockOf(x * 2, y * 2, width, height) == kColourBlock;
            uv[y * lineSize + x * 2] = colour ? 220 : 128;
            uv[y * lineSize + x * 2 + 1] = colour ? 60 : 128;
        }
    }
    return bytes;
}

// The centre of a block in a picture of that size.
inline QPoint blockCentre(int block, int width, int height)
{
    return QPoint((block % 4) * width / 4 + width / 8, (block / 4) * height / 2 + height / 4);
}

} // namespace Nv12Fixture
