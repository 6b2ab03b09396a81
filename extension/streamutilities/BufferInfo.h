#pragma once

#include "graphics/GraphicsTypes.h"

// One ARGB frame in memory, as the smart-view operations read it. The
// memory belongs to a locked pixel buffer that outlives the operations.
struct BufferInfo
{
    uchar *baseAddress = nullptr;
    int bytesPerRow = 0;
    GSize fullSize;
    Graphics::ColorSpace colorSpace = Graphics::ColorSpace::DeviceRGB;
    quint32 bitmapInfo = Graphics::kBitmapInfoARGB;
    int bitsPerComponent = Graphics::kBitsPerComponent;
};
