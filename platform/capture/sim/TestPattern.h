#pragma once

#include "capture/CaptureTypes.h"

#include <QByteArray>
#include <QVector>

// The moving test picture of a simulated camera: eight colour bars with a
// white bar that moves to the right by step() pixels per frame. Rendered in
// the pixel formats the outputs ask for, optionally with padded rows.
//
// The bars are a scene the camera looks at through a View: the scene
// repeats every picture width to the sides, with sky (kSky) above and floor
// (kFloor) below it. The home view shows exactly one width of it.
class TestPattern
{
public:
    // Where the camera looks: the picture's centre in the scene, moved by
    // panX picture widths to the right and tiltY picture heights up, seen
    // magnified by scale (1: the whole picture).
    struct View
    {
        double panX = 0;
        double tiltY = 0;
        double scale = 1;
        bool isHome() const { return panX == 0 && tiltY == 0 && scale == 1; }
    };
    static const quint8 kSky[3];
    static const quint8 kFloor[3];

    struct Plane
    {
        int offset = 0;
        int bytesPerRow = 0;
        int width = 0;
        int height = 0;
    };
    struct Image
    {
        quint32 subtype = 0;
        int width = 0;
        int height = 0;
        QByteArray bytes;
        QVector<Plane> planes;
    };

    // rowPadding: extra bytes at the end of every row of every plane.
    static Image render(quint64 frameIndex, int width, int height, quint32 subtype, int rowPadding = 0);
    static Image render(quint64 frameIndex, int width, int height, quint32 subtype, int rowPadding, const View &view);

    // Left edge of the moving bar in that frame, and its width.
    static int barX(quint64 frameIndex, int width);
    static int barWidth(int width) { return qMax(2, width / 16) & ~1; }
    static int step(int width) { return qMax(2, width / 64) & ~1; }

    // The colour of a pixel (R, G, B) and its BT.601 video-range YCbCr.
    static void rgbAt(quint64 frameIndex, int width, int x, quint8 rgb[3]);
    static void toYCbCr(const quint8 rgb[3], quint8 ycc[3]);

    // Wraps the image as a frame whose planes point into img.bytes.
    static CaptureFrame frameOf(const Image &img, quint64 sequence);
};
