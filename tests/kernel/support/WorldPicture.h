#pragma once

#include "capture/sim/TestPattern.h"

#include <QImage>

// A rendered ARGB32 picture (bytes A, R, G, B, as the capture formats lay
// them) as a QImage of the same colours. Qt's ARGB32 is a native-endian word,
// so the picture's bytes cannot be wrapped as one: on this machine that
// swaps red, green and blue.
inline QImage worldQImage(const TestPattern::Image &argb)
{
    QImage image(argb.width, argb.height, QImage::Format_RGB32);
    if (argb.planes.isEmpty())
        return QImage();
    const TestPattern::Plane &p = argb.planes.first();
    for (int y = 0; y < argb.height; ++y) {
        const uchar *src = reinterpret_cast<const uchar *>(argb.bytes.constData()) + p.offset + qint64(y) * p.bytesPerRow;
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < argb.width; ++x)
            line[x] = qRgb(src[x * 4 + 1], src[x * 4 + 2], src[x * 4 + 3]);
    }
    return image;
}
