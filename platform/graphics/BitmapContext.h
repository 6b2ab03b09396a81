#pragma once

#include <QByteArray>

#include "graphics/GraphicsImage.h"
#include "graphics/GraphicsTypes.h"

#include <memory>
#include <vector>

// A drawing canvas over caller memory (or memory of its own) in A,R,G,B
// bytes, rows top to bottom in memory. Drawing coordinates have their origin
// at the bottom-left with y upwards; fractional edges are rounded to whole
// pixels. Pictures are drawn opaque (copied, scaled bilinearly); everything
// outside the canvas is clipped. Not thread-safe: one drawer at a time.
class BitmapContext
{
public:
    // Null unless 8 bits per component, device RGB, the A,R,G,B layout
    // (Graphics::kBitmapInfoARGB), a positive size and bytesPerRow of at
    // least 4 x width. Without data the canvas has zeroed memory of its own.
    static std::unique_ptr<BitmapContext> create(void *data, int width, int height, int bitsPerComponent,
                                                 int bytesPerRow, Graphics::ColorSpace space, quint32 bitmapInfo);

    int width() const { return m_width; }
    int height() const { return m_height; }
    int bytesPerRow() const { return m_bytesPerRow; }
    uchar *data() { return m_data; }
    const uchar *data() const { return m_data; }

    void fill(const GRect &rect, Graphics::Argb colour);
    // The same bytes once the rectangles in paintedLater have been painted
    // over whole (by fills or pictures drawn after this one): their pixels
    // are left out here.
    void fill(const GRect &rect, Graphics::Argb colour, const std::vector<GRect> &paintedLater);
    void draw(const GraphicsImage &image, const GRect &rect);
    // Draws image i into rect i, the same bytes as draw() one after the
    // other; pictures whose pixels do not overlap are drawn at once.
    void drawEach(const std::vector<GraphicsImage> &images, const std::vector<GRect> &rects);
    // A copy of the canvas as it is now.
    GraphicsImage makeImage() const;
    // The canvas as it is now, rows packed at width * 4 bytes.
    QByteArray packedBytes() const;

private:
    BitmapContext(uchar *data, int width, int height, int bytesPerRow);
    // The rectangle in memory rows and columns, cut to the canvas; false
    // when nothing is left. Also gives the uncut pixel size.
    bool toPixels(const GRect &rect, int *x0, int *y0, int *x1, int *y1) const;

    std::vector<uchar> m_own;
    uchar *m_data;
    int m_width;
    int m_height;
    int m_bytesPerRow;
};
