/*
 * Turns a locked ARGB pixel buffer into a BufferInfo and runs a chain of three operations over it:
 * one draws the crops, one hands its results over, one groups them and holds the caller's
 * completion. The operations read the pixels through the address in BufferInfo, so the buffer's
 * lock has to last from describe until the pipeline returns. The smart-director drawing takes
 * another path: it places each kept stream in a rectangle chosen by layout code and order, and
 * passes the finished bytes on directly.
 */
#include "SwiftStreamConverter.h"

#include "DrawImageOperation.h"
#include "GroupImageOperation.h"
#include "graphics/BitmapContext.h"

#include <chrono>
#include <cstdio>

SwiftStreamConverter *SwiftStreamConverter::shared()
{
    static SwiftStreamConverter converter;
    return &converter;
}

SwiftStreamConverter::SwiftStreamConverter()
    : parseSampleQueue(std::make_unique<OperationQueue>(QStringLiteral("SwiftStreamConverter.parseSampleQueue")))
{
}

// The lock outlives this call only when a value is returned. On nullopt it has already been
// released, so the caller must unlock after success and not after failure.
std::optional<BufferInfo> SwiftStreamConverter::describe(PixelBuffer &buffer, quint32 bitmapInfo)
{
    buffer.lockBaseAddress(true);
    if (!buffer.baseAddress(0)) {
        buffer.unlockBaseAddress();
        return std::nullopt;
    }
    BufferInfo info;
    info.baseAddress = buffer.baseAddress(0);
    info.bytesPerRow = buffer.bytesPerRow(0);
    info.fullSize = {double(buffer.width()), double(buffer.height())};
    info.bitmapInfo = bitmapInfo;
    return info;
}

std::optional<BufferInfo> SwiftStreamConverter::bufferInformation(const SampleBufferRef &sampleBuffer)
{
    if (!sampleBuffer || !sampleBuffer->imageBuffer()) {
        std::printf("Image buffer not get\n");
        std::fflush(stdout);
        return std::nullopt;
    }
    return describe(*sampleBuffer->imageBuffer(), smartBitmapInfo);
}

void SwiftStreamConverter::runHeadPipeline(OperationQueue &queue, const BufferInfo &info,
                                           const QVector<GRect> &smartPoints, const Completion &completion)
{
    auto draw = DrawImageOperation::create(OperationCropMode::head(info, smartPoints));
    auto group = GroupImageOperation::create(OperationGroupMode::head(info, smartPoints, GSize {}));
    // The block refers to both operations weakly, so it does not itself keep alive the group that
    // depends on it. The local shared pointers hold them until the queue has finished.
    std::weak_ptr<DrawImageOperation> weakDraw = draw;
    std::weak_ptr<GroupImageOperation> weakGroup = group;
    auto handOver = BlockOperation::create([weakDraw, weakGroup, completion] {
        auto d = weakDraw.lock();
        auto g = weakGroup.lock();
        if (!d || !g)
            return;
        // The draw operation's images exist only after it has run, so they are moved across here
        // and not when the group is built. The completion travels the same way: without this step
        // the group would have neither pictures nor a receiver.
        g->fullImage = d->fullImage;
        g->cropImages = d->cropImages;
        g->dataCompletion = completion;
    });
    // These two dependencies set the order draw, handOver, group; the order in the list below is
    // not what guarantees it.
    handOver->addDependency(draw);
    group->addDependency(handOver);
    // Waiting is required: info.baseAddress points into a buffer that the caller unlocks as soon
    // as this returns.
    queue.addOperations({draw, handOver, group}, true);
}

void SwiftStreamConverter::runBodyPipeline(OperationQueue &queue, const BufferInfo &info,
                                           const QVector<GRect> &smartPoints, const Completion &completion)
{
    auto draw = DrawImageOperation::create(OperationCropMode::body(info, smartPoints));
    auto group = GroupImageOperation::create(OperationGroupMode::body(info, smartPoints));
    std::weak_ptr<DrawImageOperation> weakDraw = draw;
    std::weak_ptr<GroupImageOperation> weakGroup = group;
    auto handOver = BlockOperation::create([weakDraw, weakGroup, completion] {
        auto d = weakDraw.lock();
        auto g = weakGroup.lock();
        if (!d || !g)
            return;
        // Unlike the head pipeline, only the crops are passed on; the full image is not handed to
        // the group.
        g->cropImages = d->cropImages;
        g->dataCompletion = completion;
    });
    handOver->addDependency(draw);
    group->addDependency(handOver);
    queue.addOperations({draw, handOver, group}, true);
}

void SwiftStreamConverter::handleSampleBufferWithMode(SmartViewMode mode, const SampleBufferRef &sampleBuffer,
                                                      const QVector<GRect> &smartPoints,
                                                      const Completion &dataCompletion)
{
    const std::optional<BufferInfo> info = bufferInformation(sampleBuffer);
    if (!info)
        return;
    if (mode == SmartViewMode::head)
        runHeadPipeline(*parseSampleQueue, *info, smartPoints, dataCompletion);
    else if (mode == SmartViewMode::body)
        runBodyPipeline(*parseSampleQueue, *info, smartPoints, dataCompletion);
    // Reached for any mode once info exists, so a mode that is neither head nor body still gives
    // the lock back, without the completion being called.
    sampleBuffer->imageBuffer()->unlockBaseAddress();
}

double SwiftStreamConverter::measureSpeedFor(const QString &label, const std::function<void()> &processing) const
{
    Q_UNUSED(label);
    const auto start = std::chrono::steady_clock::now();
    if (processing)
        processing();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1000.0;
}

void SwiftStreamConverter::startSmartDirectorWithLayout(long layout, const Completion &dataCompletion)
{
    const double W = fullSize.width, H = fullSize.height;
    QVector<GraphicsImage> images;
    // Streams come in the order of their map keys. A skipped buffer leaves no gap, so the next one
    // takes its index and with it its place in the layout.
    for (const PixelBufferRef &buffer : qAsConst(smartDirectorStreams)) {
        if (!buffer)
            continue;
        const std::optional<BufferInfo> info = describe(*buffer, smartBitmapInfo);
        if (!info)
            continue;
        images.append(GraphicsImage::fromArgb(info->baseAddress, buffer->width(), buffer->height(), info->bytesPerRow));
        buffer->unlockBaseAddress();
    }
    // The context draws straight into this array, 1920 x 1080 x 4 = 8,294,400 bytes, which must
    // therefore outlive it.
    QByteArray bytes(int(W) * int(H) * 4, '\0');
    auto context = BitmapContext::create(bytes.data(), int(W), int(H), fullBitsPerComponont, int(W) * 4,
                                         Graphics::ColorSpace::DeviceRGB, smartBitmapInfo);
    if (!context) {
        std::printf("startSmartDirector(withLayout:dataCompletion:) drawImageContext could not be made\n");
        std::fflush(stdout);
        return;
    }
    context->fill({0, 0, W, H}, Graphics::Argb {255, 0, 0, 0});
    for (int i = 0; i < images.size(); ++i) {
        GRect r;
        // For 1920 x 1080 the second image of layout 2 lies at (240, 675) with 480 x 270, that of
        // layout 5 at (1040, 135) with 640 x 360. In layout 6 every image from the third on gets
        // the same quarter, so later ones cover earlier ones.
        if (layout == 2 && i < 2)
            r = i == 0 ? GRect {0, 0, W, H} : GRect {W / 8, H - H / 8 - H / 4, W / 4, H / 4};
        else if (layout == 5 && i < 2)
            r = i == 0 ? GRect {0, 0, W, H} : GRect {W - W / 8 - W / 3, H / 8, W / 3, H / 3};
        else if (layout == 6)
            r = i == 0 ? GRect {0, 0, W / 2, H} : i == 1 ? GRect {W / 2, H / 2, W / 2, H / 2} : GRect {W / 2, 0, W / 2, H / 2};
        else
            continue;
        context->draw(images.at(i), r);
    }
    if (dataCompletion)
        dataCompletion(bytes);
}
