/*
 * Makes pictures out of A,R,G,B memory and cuts regions from them. One maker packs the rows into a
 * block taken from FrameMemory, the other keeps just the caller's pointer and stride. Both give a
 * null image for bad arguments. A crop is a copy of the object with a new offset and size, sharing
 * the base pointer, the stride and any ownership.
 */
#include "GraphicsImage.h"

#include "FrameMemory.h"

#include <cmath>
#include <cstring>

GraphicsImage GraphicsImage::fromArgb(const uchar *pixels, int width, int height, int bytesPerRow)
{
    GraphicsImage image;
    if (!pixels || width <= 0 || height <= 0 || bytesPerRow < width * 4)
        return image;
    // Rows are packed tight here, so the stride kept is width * 4 whatever padding the source had.
    const size_t row = size_t(width) * 4;
    // The block goes back to the pool when the last copy or crop is gone.
    auto data = std::shared_ptr<std::vector<uchar>>(new std::vector<uchar>(FrameMemory::shared().take(row * size_t(height))),
                                                    [](std::vector<uchar> *block) {
                                                        FrameMemory::shared().give(std::move(*block));
                                                        delete block;
                                                    });
    for (int y = 0; y < height; ++y)
        std::memcpy(data->data() + row * size_t(y), pixels + size_t(y) * size_t(bytesPerRow), row);
    image.m_base = data->data();
    image.m_pixels = std::move(data);
    image.m_width = width;
    image.m_height = height;
    image.m_bytesPerRow = int(row);
    return image;
}

GraphicsImage GraphicsImage::referencing(const uchar *pixels, int width, int height, int bytesPerRow)
{
    GraphicsImage image;
    if (!pixels || width <= 0 || height <= 0 || bytesPerRow < width * 4)
        return image;
    image.m_base = pixels;
    image.m_width = width;
    image.m_height = height;
    image.m_bytesPerRow = bytesPerRow;
    return image;
}

GraphicsImage GraphicsImage::cropped(const GRect &rect) const
{
    // Written as !(... > 0) so that a NaN size is refused as well.
    if (isNull() || !(rect.width > 0) || !(rect.height > 0))
        return {};
    // Whole pixels that cover the rectangle, then cut to the picture.
    const double x0 = std::max(0.0, std::floor(rect.x));
    const double y0 = std::max(0.0, std::floor(rect.y));
    // x 1.5 and width 2 give x0 = 1 and x1 = ceil(3.5) = 4, so three columns.
    const double x1 = std::min(double(m_width), std::ceil(rect.x + rect.width));
    const double y1 = std::min(double(m_height), std::ceil(rect.y + rect.height));
    if (!(x1 > x0) || !(y1 > y0))
        return {};
    GraphicsImage part = *this;
    // Added to m_offset, so a crop of a crop still counts from the shared base.
    part.m_offset = m_offset + size_t(y0) * size_t(m_bytesPerRow) + size_t(x0) * 4;
    part.m_width = int(x1 - x0);
    part.m_height = int(y1 - y0);
    return part;
}
