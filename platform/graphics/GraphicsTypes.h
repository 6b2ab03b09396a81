#pragma once

#include <QtGlobal>

// Geometry in doubles, as the drawing calls take it. Whether y runs down
// (cropping, top-left origin) or up (drawing, bottom-left origin) is the
// caller's: each call says which it expects.
struct GPoint
{
    double x = 0;
    double y = 0;
    bool operator==(const GPoint &o) const { return x == o.x && y == o.y; }
};

struct GSize
{
    double width = 0;
    double height = 0;
    bool operator==(const GSize &o) const { return width == o.width && height == o.height; }
};

struct GRect
{
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool isZero() const { return x == 0 && y == 0 && width == 0 && height == 0; }
    bool operator==(const GRect &o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

namespace Graphics {

// The one bitmap layout drawing supports: 32-bit big-endian order with
// premultiplied alpha first, that is A, R, G, B bytes in memory.
constexpr quint32 kBitmapInfoARGB = 0x4002;
constexpr int kBitsPerComponent = 8;

// The colour spaces a context can be made with; only device RGB exists.
enum class ColorSpace { DeviceRGB };

// Four-character pixel-format codes.
constexpr quint32 fourCC(char a, char b, char c, char d)
{
    return (quint32(quint8(a)) << 24) | (quint32(quint8(b)) << 16) | (quint32(quint8(c)) << 8) | quint32(quint8(d));
}
constexpr quint32 kPixelFormat420v = fourCC('4', '2', '0', 'v');
constexpr quint32 kPixelFormat420f = fourCC('4', '2', '0', 'f');
constexpr quint32 kPixelFormatARGB = 32;
constexpr quint32 kPixelFormatBGRA = fourCC('B', 'G', 'R', 'A');

// An opaque or translucent colour in 0..255 components (not premultiplied).
struct Argb
{
    quint8 a = 255;
    quint8 r = 0;
    quint8 g = 0;
    quint8 b = 0;
};

} // namespace Graphics
