#pragma once

#include "ImageStore.h"
#include "graphics/GraphicsImage.h"
#include "system/OperationQueue.h"

#include <functional>

// Cuts one region out of the whole picture and hands it, with its person's
// index, to the collector. A region that gives no image is not reported.
class CropBufferOperation : public Operation
{
public:
    using Collector = std::function<void(const ImageStore &)>;

    CropBufferOperation(const GraphicsImage &fullImage, const GRect &convertedRect, int imageIndex,
                        Collector imageCropEnded)
        : fullImage(fullImage), convertedRect(convertedRect), imageIndex(imageIndex),
          imageCropEnded(std::move(imageCropEnded))
    {
    }

    GraphicsImage fullImage;
    GRect convertedRect;
    int imageIndex;
    Collector imageCropEnded;
    double spendingTime = 0;

protected:
    void main() override;
};
