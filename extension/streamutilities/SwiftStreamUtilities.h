#pragma once

#include "SwiftStreamConverter.h"

// The smart view over an ARGB frame given as bytes (1920 x 1080 x 4).
class SwiftStreamUtilities
{
public:
    static SwiftStreamUtilities *shared();
    SwiftStreamUtilities();

    // mode 0: heads, 1: bodies, anything else: nothing.
    void handleSampleBufferWithMode(int mode, const QByteArray &stream, const QVector<GRect> &smartPoints,
                                    const SwiftStreamConverter::Completion &dataCompletion);

    std::unique_ptr<OperationQueue> parseSampleQueue;
    const quint32 bitmapInfo = Graphics::kBitmapInfoARGB;
    const Graphics::ColorSpace colorSpace = Graphics::ColorSpace::DeviceRGB;
    const int fullBitsPerComponont = Graphics::kBitsPerComponent;
    const GSize fullSize {1920, 1080};

private:
    void fillPixelBuffer(PixelBuffer &buffer, const QByteArray &argb);
};
