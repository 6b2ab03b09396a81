/*
 * Draws the image at its own size through a temporary canvas that writes straight into the
 * returned, initially zeroed bytes, so no second copy is made.
 */
#include "ImagePixelData.h"

#include "graphics/BitmapContext.h"

QByteArray pixelData(const GraphicsImage &image)
{
    const int w = image.width(), h = image.height();
    QByteArray bytes(w * h * 4, '\0');
    auto context = BitmapContext::create(bytes.data(), w, h, Graphics::kBitsPerComponent, w * 4,
                                         Graphics::ColorSpace::DeviceRGB, Graphics::kBitmapInfoARGB);
    if (context)
        context->draw(image, GRect {0, 0, double(w), double(h)});
    return bytes;
}
