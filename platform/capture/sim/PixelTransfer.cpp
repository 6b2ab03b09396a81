/*
 * Checks a camera plug-in's frame and rewrites its pixels in the format asked for. convert() runs
 * fault() first, so the later steps can walk the planes without bounds checks. The same format is
 * passed on as it lies, NV12 to I420 only rearranges chroma, and the other pairs go through an
 * ARGB picture. I420 is never written by the matrix conversion: a bi-planar picture comes first
 * and splitChroma() separates it. No state is kept between calls.
 */
#include "PixelTransfer.h"

#include "graphics/ImageConversion.h"

#include <cstring>

namespace PixelTransfer {

namespace {

// One plane of luma followed by one of interleaved Cb and Cr; the two formats differ only in value
// range.
bool isBiPlanar(quint32 f) { return f == PixelFormat::NV12 || f == PixelFormat::NV12Full; }

// Any format other than NV12Full counts as video range.
const ImageConversion::PixelRange &rangeOf(quint32 f)
{
    return f == PixelFormat::NV12Full ? ImageConversion::kFullRange : ImageConversion::kVideoRange;
}

// An empty picture of the format with tight rows, planes back to back.
TestPattern::Image blank(quint32 format, int width, int height)
{
    TestPattern::Image img;
    img.subtype = format;
    img.width = width;
    img.height = height;
    // The offset is the byte count before the plane is appended, so the order of the calls sets
    // both the plane index and the position.
    const auto add = [&img](int w, int bytesPerSample, int h) {
        TestPattern::Plane p;
        p.offset = img.bytes.size();
        p.width = w;
        p.height = h;
        p.bytesPerRow = w * bytesPerSample;
        img.planes.append(p);
        img.bytes.append(QByteArray(p.bytesPerRow * h, '\0'));
    };
    // Chroma is halved both ways and rounded up, so an odd last column or row keeps its samples:
    // 5x3 pixels have 3x2 chroma.
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    if (format == PixelFormat::ARGB32) {
        add(width, 4, height);
    } else if (isBiPlanar(format)) {
        // For 4x2 pixels luma takes bytes 0 to 7 and the two chroma pairs bytes 8 to 11.
        add(width, 1, height);
        add(cw, 2, ch);
    } else {
        // For 4x2 pixels luma takes 8 bytes, then Cb starts at 8 and Cr at 10, with 2 bytes each.
        add(width, 1, height);
        add(cw, 1, ch);
        add(cw, 1, ch);
    }
    return img;
}

// data() detaches bytes shared with another copy, so writing through the pointer changes this
// picture alone. The pointer holds only until the bytes are next resized or detached.
uchar *planeOf(TestPattern::Image &img, int i) { return reinterpret_cast<uchar *>(img.bytes.data()) + img.planes[i].offset; }

// The frame as it lies, its planes where the plug-in put them.
TestPattern::Image asIs(const DalPlugIns::Frame &frame)
{
    TestPattern::Image img;
    img.subtype = frame.pixelFormat;
    img.width = frame.width;
    img.height = frame.height;
    img.bytes = frame.bytes;
    img.planes.append({0, frame.bytesPerRow[0], frame.width, frame.height});
    // The second plane begins after all luma rows, padding included: with rows of 8 bytes and a
    // height of 2 it starts at byte 16, whatever the width.
    if (isBiPlanar(frame.pixelFormat))
        img.planes.append({frame.bytesPerRow[0] * frame.height, frame.bytesPerRow[1], (frame.width + 1) / 2,
                           (frame.height + 1) / 2});
    return img;
}

// Bi-planar to bi-planar or three-plane of the same range: chroma pairs split.
void splitChroma(const TestPattern::Image &from, TestPattern::Image &to)
{
    const uchar *src = reinterpret_cast<const uchar *>(from.bytes.constData());
    const TestPattern::Plane &y = from.planes[0];
    const TestPattern::Plane &c = from.planes[1];
    uchar *dy = planeOf(to, 0);
    // Copied row by row because the two pictures may have different row lengths; the source's
    // padding is left behind.
    for (int r = 0; r < to.height; ++r)
        std::memcpy(dy + qint64(r) * to.planes[0].bytesPerRow, src + y.offset + qint64(r) * y.bytesPerRow, size_t(to.width));
    const TestPattern::Plane &dc = to.planes[1];
    for (int r = 0; r < dc.height; ++r) {
        const uchar *pairs = src + c.offset + qint64(r) * c.bytesPerRow;
        // A bi-planar target keeps the pairs interleaved. Its rows are tight, so their length is
        // exactly the bytes to copy.
        if (to.planes.size() == 2) {
            std::memcpy(planeOf(to, 1) + qint64(r) * dc.bytesPerRow, pairs, size_t(dc.bytesPerRow));
            continue;
        }
        uchar *cb = planeOf(to, 1) + qint64(r) * dc.bytesPerRow;
        uchar *cr = planeOf(to, 2) + qint64(r) * to.planes[2].bytesPerRow;
        // Pairs lie as Cb, Cr: the bytes 10 20 11 21 become 10 11 in one plane and 20 21 in the
        // other.
        for (int x = 0; x < dc.width; ++x) {
            cb[x] = pairs[2 * x];
            cr[x] = pairs[2 * x + 1];
        }
    }
}

} // namespace

QString fault(const DalPlugIns::Frame &frame)
{
    // The sizes must be positive before the arithmetic below means anything. Products are taken in
    // 64 bits so that large dimensions do not wrap and pass the check.
    const int w = frame.width, h = frame.height;
    if (w <= 0 || h <= 0)
        return QStringLiteral("a frame of %1x%2").arg(w).arg(h);
    qint64 need = 0;
    if (frame.pixelFormat == PixelFormat::ARGB32) {
        if (qint64(frame.bytesPerRow[0]) < qint64(w) * 4)
            return QStringLiteral("ARGB rows of %1 bytes for %2 pixels").arg(frame.bytesPerRow[0]).arg(w);
        need = qint64(frame.bytesPerRow[0]) * h;
    } else if (isBiPlanar(frame.pixelFormat)) {
        // Chroma rows hold two bytes for each pair: a width of 5 needs at least 5 bytes of luma
        // and 6 of chroma.
        if (frame.bytesPerRow[0] < w || qint64(frame.bytesPerRow[1]) < 2 * qint64((w + 1) / 2))
            return QStringLiteral("4:2:0 rows of %1 and %2 bytes for %3 pixels")
                .arg(frame.bytesPerRow[0])
                .arg(frame.bytesPerRow[1])
                .arg(w);
        // Uses the frame's own row lengths: 4x2 pixels with rows of 4 bytes in both planes need 4
        // * 2 + 4 * 1 = 12.
        need = qint64(frame.bytesPerRow[0]) * h + qint64(frame.bytesPerRow[1]) * ((h + 1) / 2);
    } else {
        return QStringLiteral("pixel format %1").arg(PixelFormat::name(frame.pixelFormat));
    }
    // Only too few bytes are a fault; extra ones at the end are accepted.
    if (qint64(frame.bytes.size()) < need)
        return QStringLiteral("%1 bytes for a %2 frame of %3x%4 that needs %5")
            .arg(frame.bytes.size())
            .arg(PixelFormat::name(frame.pixelFormat))
            .arg(w)
            .arg(h)
            .arg(need);
    return QString();
}

bool convert(const DalPlugIns::Frame &frame, quint32 to, TestPattern::Image *out, QString *why)
{
    // The reason is optional. *out is assigned only on the paths that return true, so a refusal
    // leaves it as it was.
    const auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    const QString wrong = fault(frame);
    if (!wrong.isEmpty())
        return refuse(wrong);
    const quint32 from = frame.pixelFormat;
    // Comes before the check of target formats and needs no conversion, so odd sizes pass too.
    // Rows keep the length the plug-in gave them.
    if (to == 0 || to == from) {
        *out = asIs(frame);
        return true;
    }
    if (to != PixelFormat::ARGB32 && to != PixelFormat::I420 && !isBiPlanar(to))
        return refuse(QStringLiteral("no conversion to %1").arg(PixelFormat::name(to)));
    const int w = frame.width, h = frame.height;
    const TestPattern::Image src = asIs(frame);
    const uchar *bytes = reinterpret_cast<const uchar *>(src.bytes.constData());

    // Same range of Y'CbCr: only the chroma layout changes.
    if (from == PixelFormat::NV12 && to == PixelFormat::I420) {
        *out = blank(to, w, h);
        splitChroma(src, *out);
        return true;
    }
    // The rest goes through 32-bit pixels, which the matrix conversions need
    // at even sizes.
    if (w % 2 || h % 2)
        return refuse(QStringLiteral("no %1 to %2 conversion of odd size %3x%4")
                          .arg(PixelFormat::name(from), PixelFormat::name(to))
                          .arg(w)
                          .arg(h));
    TestPattern::Image argb;
    // An ARGB source is used with its own row length, which is why the steps below read the length
    // from the plane.
    if (from == PixelFormat::ARGB32) {
        argb = src;
    } else {
        argb = blank(PixelFormat::ARGB32, w, h);
        ImageConversion::YpCbCrToArgb toArgb;
        // The source's range is applied here and the target's further down, so NV12 to NV12Full is
        // rescaled on its way through ARGB.
        if (!ImageConversion::YpCbCrToArgb::prepare(ImageConversion::Matrix::BT709, rangeOf(from), &toArgb)
            || toArgb.convert(bytes, src.planes[0].bytesPerRow, bytes + src.planes[1].offset, src.planes[1].bytesPerRow,
                              w, h, planeOf(argb, 0), argb.planes[0].bytesPerRow, 255)
                   != ImageConversion::NoError)
            return refuse(QStringLiteral("the %1 frame does not convert").arg(PixelFormat::name(from)));
    }
    if (to == PixelFormat::ARGB32) {
        *out = argb;
        return true;
    }
    // I420 is first made as NV12, which has the same video range, so that only its chroma needs
    // splitting afterwards.
    const quint32 biPlanar = to == PixelFormat::I420 ? PixelFormat::NV12 : to;
    TestPattern::Image yuv = blank(biPlanar, w, h);
    ImageConversion::ArgbToYpCbCr toYuv;
    const uchar *pixels = reinterpret_cast<const uchar *>(argb.bytes.constData()) + argb.planes[0].offset;
    if (!ImageConversion::ArgbToYpCbCr::prepare(ImageConversion::Matrix::BT709, rangeOf(biPlanar), &toYuv)
        || toYuv.convert(pixels, argb.planes[0].bytesPerRow, w, h, planeOf(yuv, 0), yuv.planes[0].bytesPerRow,
                         planeOf(yuv, 1), yuv.planes[1].bytesPerRow)
               != ImageConversion::NoError)
        return refuse(QStringLiteral("the %1 frame does not convert").arg(PixelFormat::name(from)));
    if (to == biPlanar) {
        *out = yuv;
        return true;
    }
    *out = blank(to, w, h);
    splitChroma(yuv, *out);
    return true;
}

} // namespace PixelTransfer
