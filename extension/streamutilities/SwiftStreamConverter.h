#pragma once

#include "BufferInfo.h"
#include "SmartViewMode.h"
#include "graphics/GraphicsTypes.h"
#include "graphics/SampleBuffer.h"
#include "system/OperationQueue.h"

#include <QByteArray>
#include <QMap>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

// The smart view over sample buffers: crops the persons out of one ARGB
// frame and groups them into a gallery picture handed back as A,R,G,B
// bytes. Calls are synchronous: they return once the completion has run,
// or at once when nothing is produced.
class SwiftStreamConverter
{
public:
    using Completion = std::function<void(const QByteArray &)>;

    static SwiftStreamConverter *shared();
    SwiftStreamConverter();

    void handleSampleBufferWithMode(SmartViewMode mode, const SampleBufferRef &sampleBuffer,
                                    const QVector<GRect> &smartPoints, const Completion &dataCompletion);
    // The closure's duration in milliseconds; the label is not used.
    double measureSpeedFor(const QString &label, const std::function<void()> &processing) const;
    // The smart-director drawing of the streams kept here (layout codes 2,
    // 5 and 6 draw; any other gives black).
    void startSmartDirectorWithLayout(long layout, const Completion &dataCompletion);

    // The head and body pipelines over a described frame, shared with the
    // ARGB-bytes variant.
    static void runHeadPipeline(OperationQueue &queue, const BufferInfo &info, const QVector<GRect> &smartPoints,
                                const Completion &completion);
    static void runBodyPipeline(OperationQueue &queue, const BufferInfo &info, const QVector<GRect> &smartPoints,
                                const Completion &completion);
    // Describes a locked pixel buffer (read-only lock taken; the caller unlocks).
    static std::optional<BufferInfo> describe(PixelBuffer &buffer, quint32 bitmapInfo);

    std::unique_ptr<OperationQueue> parseSampleQueue;
    const quint32 smartBitmapInfo = Graphics::kBitmapInfoARGB;
    const int fullBitsPerComponont = Graphics::kBitsPerComponent;
    const GSize fullSize {1920, 1080};

private:
    std::optional<BufferInfo> bufferInformation(const SampleBufferRef &sampleBuffer);

    QMap<QString, PixelBufferRef> smartDirectorStreams; // nothing fills it yet
};
