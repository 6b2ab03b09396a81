#include "SwiftStreamUtilities.h"

#include "LogCategories.h"

#include <cstring>

SwiftStreamUtilities *SwiftStreamUtilities::shared()
{
    static SwiftStreamUtilities utilities;
    return &utilities;
}

SwiftStreamUtilities::SwiftStreamUtilities()
    : parseSampleQueue(std::make_unique<OperationQueue>(QStringLiteral("SwiftStreamUtilities.parseSampleQueue")))
{
}

void SwiftStreamUtilities::fillPixelBuffer(PixelBuffer &buffer, const QByteArray &argb)
{
    buffer.lockBaseAddress(false);
    if (!buffer.baseAddress(0))
        qCWarning(lcExtension, "Could not get baseAddress");
    else if (argb.isNull())
        qCWarning(lcExtension, "Could not get sourceAddress");
    else
        std::memcpy(buffer.baseAddress(0), argb.constData(),
                    std::min(size_t(buffer.bytesPerRow(0)) * size_t(buffer.height()), size_t(argb.size())));
    buffer.unlockBaseAddress();
}

void SwiftStreamUtilities::handleSampleBufferWithMode(int mode, const QByteArray &stream,
                                                      const QVector<GRect> &smartPoints,
                                                      const SwiftStreamConverter::Completion &dataCompletion)
{
    PixelBufferRef buffer = PixelBuffer::create(int(fullSize.width), int(fullSize.height), Graphics::kPixelFormatARGB);
    if (!buffer)
        return;
    fillPixelBuffer(*buffer, stream);
    const std::optional<BufferInfo> info = SwiftStreamConverter::describe(*buffer, bitmapInfo);
    if (!info)
        return;
    if (mode == 1)
        SwiftStreamConverter::runBodyPipeline(*parseSampleQueue, *info, smartPoints, dataCompletion);
    else if (mode == 0)
        SwiftStreamConverter::runHeadPipeline(*parseSampleQueue, *info, smartPoints, dataCompletion);
    buffer->unlockBaseAddress();
}
