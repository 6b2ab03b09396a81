#pragma once

#include "ImageStore.h"
#include "OperationCropMode.h"
#include "graphics/GraphicsImage.h"
#include "system/OperationQueue.h"

#include <QVector>

#include <functional>
#include <memory>

// First stage of the smart view: widens each person's rectangle into a
// framed cut-out, crops the cut-outs out of the frame and leaves the whole
// picture in fullImage and the cut-outs, in person order, in cropImages.
// Runs on a thread of the converter's queue; the crops run one after the
// other on that thread, the finishing step on processQueue.
class DrawImageOperation : public Operation
{
public:
    explicit DrawImageOperation(const OperationCropMode &mode);
    static std::shared_ptr<DrawImageOperation> create(const OperationCropMode &mode)
    {
        return std::make_shared<DrawImageOperation>(mode);
    }

    // Cut-out of a head: the frame's aspect ratio, 1.5 times the head, the
    // head a third from the left and a quarter of its height below the top.
    static GRect headRect(const GRect &rect, const GSize &fullSize);
    // Cut-out of a body: portrait 4:5, grown in steps of 10 pixels.
    static GRect bodyRect(const GRect &rect, const GSize &fullSize);
    // Stores by index, those of one index in the order they came.
    static QVector<GraphicsImage> imagesInIndexOrder(QVector<ImageStore> stores);

    QVector<GraphicsImage> cropImages;
    double spendingTime = 0;
    GraphicsImage fullImage;
    std::unique_ptr<OperationQueue> processQueue;
    std::function<void(const ImageStore &)> imageCropEnded;
    QVector<ImageStore> imageStores;
    const OperationCropMode cropMode;

protected:
    void main() override;

private:
    void process();
};
