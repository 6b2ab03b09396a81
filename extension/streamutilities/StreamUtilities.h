#pragma once

#include "RtspBufferStore.h"
#include "graphics/GraphicsTypes.h"
#include "graphics/PixelBuffer.h"

#include <QByteArray>
#include <QMap>
#include <QStringList>
#include <QVariantMap>

// The virtual camera's multi-source picture in planar 4:2:0 memory (I420:
// Y, then U, then V, rows back to back): shrinking by decimation, tile
// placement by layout number, backgrounds and outlines from a colour table,
// the '420v' frames the extension publishes, and ARGB to NV12.
//
// The layout entry points write one whole outWidth x outHeight frame. A
// source whose record is not of that size, or whose data is shorter than a
// frame of it, is skipped like a missing one (its tile stays black). All
// writes are cut to the output frame.
class StreamUtilities
{
public:
    using Sources = QMap<QString, RtspBufferStore>;

    static constexpr int kFrameWidth = 1920;
    static constexpr int kFrameHeight = 1080;
    static constexpr int kI420FrameSize = kFrameWidth * kFrameHeight * 3 / 2;
    static constexpr int kArgbRowBytes = kFrameWidth * 4;

    // Layouts 0 and 10: one source full frame (layout 0), or the 2 x 2 grid.
    static void HandleDefaultStreams(const Sources &sources, uchar *out, long layout, const QStringList &sequence,
                                     int outWidth = kFrameWidth, int outHeight = kFrameHeight);
    // Two half-size tiles: layout 1 one above the other, any other side by side.
    static void HandleDualStreams(const Sources &sources, uchar *out, long layout, const QStringList &sequence,
                                  int outWidth = kFrameWidth, int outHeight = kFrameHeight);
    // Layouts 2 to 5: the first source full frame, the others in corner L.
    static void HandlePipeStreams(const Sources &sources, uchar *out, long layout, const QStringList &sequence,
                                  int outWidth = kFrameWidth, int outHeight = kFrameHeight);
    // Layouts 6 to 9: three half-size tiles.
    static void HandleStackStreams(const Sources &sources, uchar *out, long layout, const QStringList &sequence,
                                   int outWidth = kFrameWidth, int outHeight = kFrameHeight);

    // Every n-th sample of every n-th row of each plane.
    static void divideNumber(int n, const uchar *yuv, int width, int height, uchar *halveY, uchar *halveU,
                             uchar *halveV);
    static void copyFullYUV(const uchar *yuv, int width, int height, uchar *y, uchar *u, uchar *v);
    // Places a tile of rect's size from its three planes (luma stride
    // rect width, chroma stride half of it) at the layout's position.
    static void copyPipeY(const uchar *y, const uchar *u, const uchar *v, int width, int height, uchar *out,
                          long layout, const GRect &rect);
    // Layouts 8, 9: every second column; 6, 7: every second row; else nothing.
    static void copyForHalfStream(const uchar *yuv, int width, int height, uchar *halveY, uchar *halveU,
                                  uchar *halveV, long layout);
    static void fillColor(int index, int width, int height, uchar *out);
    // {"y", "u", "v"} of the colour table; empty for an index outside it.
    static QVariantMap getColor(int index);
    static void drawRectangleAt(const GRect &rect, int width, int height, uchar *out, int colorY, int colorU,
                                int colorV, int thick);
    static void drawRectangleAt(const GRect &rect, int width, int height, uchar *out, int colorIndex, int thick);

    // '420v' 1920 x 1080, contents undefined.
    static PixelBufferRef GeneratePixelBuffer();
    // 32-bit ARGB 1920 x 1080.
    static PixelBufferRef GenerateARGBPixelBuffer();
    // Y 0, CbCr 128.
    static PixelBufferRef GetBlackPixelBuffer();
    // From one NV12 frame of 3,110,400 bytes; null (logged) for less.
    static PixelBufferRef GetErrImagePixelBuffer(const QByteArray &nv12);
    static void FillARGBDataIntoPixelBuffer(PixelBuffer *buffer, const QByteArray &argb);
    // Un-premultiplies the source in place; writes NV12 (BT.709, full
    // range) at 0 and the packed 4-bit alpha at 2 x w x h: the destination
    // holds w x h x 5 / 2 bytes. Returns the conversion's error code.
    static int ConvertARGBSource(uchar *argb, uchar *yuv, int width, int height, int bytesPerRow);
    // The same bytes with the source left as it is, so a caller whose frame
    // is only lent to it needs no copy of it first.
    static int ConvertARGBSourceKept(const uchar *argb, uchar *yuv, int width, int height, int bytesPerRow);

    // Widens a tracked region to a cut-out of the full frame's aspect
    // ratio, 1.5 times its size, kept inside the frame.
    static GRect convert16x9Rect(const GRect &rect, const GSize &fullSize);
    // Layouts 7 and 9 draw the last source alone: it moves to the front.
    static QStringList sequenceForLayout(const QStringList &sequence, long layout);

    // Planar 4:2:0 to NV12 in place: the chroma after the luma becomes
    // interleaved Cb Cr.
    static void interleaveChroma(uchar *yuv, int width, int height);
};
