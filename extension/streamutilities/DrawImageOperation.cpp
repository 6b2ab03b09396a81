/*
 * Computes one cut-out rectangle per person, crops them from the frame in turn and gathers the
 * results by index. Each crop reports through imageCropEnded into imageStores, and a finishing
 * operation that depends on all crops sorts them into cropImages. The operation must be owned by a
 * shared_ptr, because process() calls shared_from_this().
 */
#include "DrawImageOperation.h"

#include "CropBufferOperation.h"
#include "StreamUtilities.h"
#include "graphics/BitmapContext.h"

#include <algorithm>
#include <chrono>

DrawImageOperation::DrawImageOperation(const OperationCropMode &mode)
    : processQueue(std::make_unique<OperationQueue>(QStringLiteral("DrawImageOperation.processQueue"), 1)),
      cropMode(mode)
{
}

GRect DrawImageOperation::headRect(const GRect &rect, const GSize &fullSize)
{
    return StreamUtilities::convert16x9Rect(rect, fullSize);
}

// Widens by 1.1, then grows the height until 0.8 of it covers the width or the frame height is
// reached. A 200 x 200 body at (500, 400) starts at 220 x 220, grows to height 280 and gets width
// 224, giving x = 498 and y = 370.
GRect DrawImageOperation::bodyRect(const GRect &rect, const GSize &full)
{
    const double w1 = 1.1 * rect.width;
    double h = 1.1 * rect.height;
    while (0.8 * h < w1 && h + 10 <= full.height)
        h += 10;
    const double w = 0.8 * h;
    double x = rect.x + (w1 - w) / 2;
    double y = rect.y - (h - 1.1 * rect.height) / 2;
    if (x < 0)
        x = 0;
    else if (x + w > full.width)
        x = full.width - w;
    if (y < 0)
        y = 0;
    else if (y + h > full.height)
        y = full.height - h;
    return {x, y, w, h};
}

// Positions close up when a crop gave no image: indexes 0 and 2 become entries 0 and 1.
QVector<GraphicsImage> DrawImageOperation::imagesInIndexOrder(QVector<ImageStore> stores)
{
    std::stable_sort(stores.begin(), stores.end(),
                     [](const ImageStore &a, const ImageStore &b) { return a.index < b.index; });
    QVector<GraphicsImage> images;
    images.reserve(stores.size());
    for (const ImageStore &s : stores)
        images.append(s.image);
    return images;
}

void DrawImageOperation::main()
{
    cropImages.clear();
    process();
}

void DrawImageOperation::process()
{
    const auto start = std::chrono::steady_clock::now();
    const BufferInfo &info = cropMode.bufferInfo;
    const GSize full = info.fullSize;
    QVector<GRect> rects;
    rects.reserve(cropMode.smartPoints.size());
    for (const GRect &p : cropMode.smartPoints)
        rects.append(cropMode.kind == OperationCropMode::Kind::head ? headRect(p, full) : bodyRect(p, full));

    // Weak, because imageCropEnded is a member of this operation: a shared pointer in it would
    // keep the operation alive for ever.
    std::weak_ptr<DrawImageOperation> self = std::static_pointer_cast<DrawImageOperation>(shared_from_this());
    auto finish = BlockOperation::create([self, start] {
        auto op = self.lock();
        if (!op)
            return;
        op->cropImages = imagesInIndexOrder(op->imageStores);
        op->spendingTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    imageCropEnded = [self](const ImageStore &store) {
        if (auto op = self.lock())
            op->imageStores.append(store);
    };

    // Nothing is drawn into the context; it only tests whether the frame's layout is accepted, and
    // a failure ends with cropImages empty.
    auto context = BitmapContext::create(info.baseAddress, int(full.width), int(full.height), info.bitsPerComponent,
                                         info.bytesPerRow, info.colorSpace, info.bitmapInfo);
    if (!context || !info.baseAddress)
        return;
    // The frame stays locked, unchanged, until the whole pipeline has run
    // (its caller waits for it): the cuts read it where it lies.
    const GraphicsImage image = GraphicsImage::referencing(info.baseAddress, int(full.width), int(full.height),
                                                           info.bytesPerRow);
    if (image.isNull())
        return;
    fullImage = image;
    for (int i = 0; i < rects.size(); ++i) {
        auto crop = std::make_shared<CropBufferOperation>(image, rects.at(i), i, imageCropEnded);
        finish->addDependency(crop);
        // Runs right here, so the appends to imageStores follow one another and need no lock.
        crop->start();
    }
    processQueue->addOperations({finish}, true);
}
