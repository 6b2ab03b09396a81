/*
 * Cuts first and then calls the collector on the same thread; a null cut returns early, leaving
 * spendingTime unchanged.
 */
#include "CropBufferOperation.h"

#include <chrono>

void CropBufferOperation::main()
{
    const auto start = std::chrono::steady_clock::now();
    const GraphicsImage cut = fullImage.cropped(convertedRect);
    if (cut.isNull())
        return;
    spendingTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (imageCropEnded)
        imageCropEnded(ImageStore {cut, imageIndex});
}
