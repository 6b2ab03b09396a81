#pragma once

#include "graphics/GraphicsTypes.h"

#include <memory>
#include <vector>

// An immutable picture in A,R,G,B bytes (alpha premultiplied). Copies and
// crops share the pixels, so cutting many regions out of one frame costs no
// pixel copy.
class GraphicsImage
{
public:
    GraphicsImage() = default;

    // A copy of w x h pixels read at bytesPerRow; a null image for bad sizes.
    static GraphicsImage fromArgb(const uchar *pixels, int width, int height, int bytesPerRow);
    // The pixels where they lie, not copied: for work that ends before the
    // memory changes or goes (a frame locked while a pipeline reads it).
    static GraphicsImage referencing(const uchar *pixels, int width, int height, int bytesPerRow);

    bool isNull() const { return !m_base; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int bytesPerRow() const { return m_bytesPerRow; }
    const uchar *constScanLine(int row) const { return m_base + m_offset + size_t(row) * size_t(m_bytesPerRow); }

    // The part inside rect (origin top-left, as image cropping counts),
    // widened to whole pixels and cut to the picture; a null image when
    // nothing is left.
    GraphicsImage cropped(const GRect &rect) const;

private:
    std::shared_ptr<const std::vector<uchar>> m_pixels; // null for referenced pixels
    const uchar *m_base = nullptr;
    size_t m_offset = 0;
    int m_width = 0;
    int m_height = 0;
    int m_bytesPerRow = 0;
};
