#pragma once

#include "graphics/PixelBuffer.h"

#include <memory>
#include <mutex>
#include <vector>

// Buffers of one size and format, reused: a buffer handed out comes back
// to the pool when its last holder lets go (also after the pool is gone,
// then it is freed).
class PixelBufferPool
{
public:
    // Null when a buffer of that kind cannot be made.
    static std::shared_ptr<PixelBufferPool> create(int width, int height, quint32 pixelFormat, int rowAlignment);

    int width() const { return m_width; }
    int height() const { return m_height; }
    quint32 pixelFormat() const { return m_format; }
    // Null when the injected failure "PixelBufferPoolCreatePixelBuffer" is set.
    PixelBufferRef createPixelBuffer();
    // Buffers made so far (not reused ones).
    int buffersMade() const;

private:
    PixelBufferPool(int width, int height, quint32 pixelFormat, int rowAlignment);
    struct Free
    {
        std::mutex mutex;
        std::vector<PixelBufferRef> buffers;
    };

    int m_width;
    int m_height;
    quint32 m_format;
    int m_alignment;
    std::shared_ptr<Free> m_free = std::make_shared<Free>();
    int m_made = 0;
};
