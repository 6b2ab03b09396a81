/*
 * Brings an ARGB frame given as bytes into a pixel buffer and runs the converter's static head or
 * body pipeline on it, using a queue of its own. A full-length frame is wrapped where it lies, a
 * shorter one is copied into a new buffer. Both then follow the same steps: describe locks, the
 * pipeline runs to its end, and the lock is released.
 */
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

// The copy stops at the shorter of buffer and stream: 4,000,000 bytes given for a frame of
// 8,294,400 write 4,000,000 and leave the rest of the buffer as it was.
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
    const int w = int(fullSize.width), h = int(fullSize.height);
    PixelBufferRef buffer;
    // A whole frame is only read by the pipeline: it is drawn from where it
    // lies (the buffer holds a reference to it) instead of copied in first.
    if (size_t(stream.size()) >= PixelBuffer::frameSize(w, h, Graphics::kPixelFormatARGB)) {
        // This copy shares the stream's data, and the release callback captures it, so the pixels
        // live as long as the wrapped buffer. constData() matters: data() could detach and
        // duplicate the whole frame.
        QByteArray held = stream;
        buffer = PixelBuffer::wrap(reinterpret_cast<uchar *>(const_cast<char *>(held.constData())), size_t(held.size()),
                                   w, h, Graphics::kPixelFormatARGB, [held]() {});
    } else {
        buffer = PixelBuffer::create(w, h, Graphics::kPixelFormatARGB);
        if (buffer)
            fillPixelBuffer(*buffer, stream);
    }
    if (!buffer)
        return;
    const std::optional<BufferInfo> info = SwiftStreamConverter::describe(*buffer, bitmapInfo);
    if (!info)
        return;
    if (mode == 1)
        SwiftStreamConverter::runBodyPipeline(*parseSampleQueue, *info, smartPoints, dataCompletion);
    else if (mode == 0)
        SwiftStreamConverter::runHeadPipeline(*parseSampleQueue, *info, smartPoints, dataCompletion);
    // The pipelines have finished by now, so nothing reads the pixels through info any more.
    buffer->unlockBaseAddress();
}
