/*
 * Lends out pixel buffers through a shared pointer whose deleter puts the buffer back on a free
 * list. The list is owned separately from the pool, so that a late return can tell whether the
 * pool still exists.
 */
#include "PixelBufferPool.h"

#include "CmioObjects.h"

std::shared_ptr<PixelBufferPool> PixelBufferPool::create(int width, int height, quint32 pixelFormat, int rowAlignment)
{
    // A 2x2 trial buffer shows whether the format is supported, before any full-size memory is
    // taken.
    if (!PixelBuffer::create(2, 2, pixelFormat) || width <= 0 || height <= 0)
        return nullptr;
    return std::shared_ptr<PixelBufferPool>(new PixelBufferPool(width, height, pixelFormat, rowAlignment));
}

PixelBufferPool::PixelBufferPool(int width, int height, quint32 pixelFormat, int rowAlignment)
    : m_width(width), m_height(height), m_format(pixelFormat), m_alignment(rowAlignment)
{
}

PixelBufferRef PixelBufferPool::createPixelBuffer()
{
    if (Cmio::injectedFailure("PixelBufferPoolCreatePixelBuffer"))
        return nullptr;
    PixelBufferRef inner;
    {
        std::lock_guard<std::mutex> guard(m_free->mutex);
        if (!m_free->buffers.empty()) {
            inner = std::move(m_free->buffers.back());
            m_free->buffers.pop_back();
        }
    }
    if (!inner) {
        inner = PixelBuffer::create(m_width, m_height, m_format, m_alignment);
        if (!inner)
            return nullptr;
        ++m_made;
    }
    // The holder gives the buffer back; the pointer handed out aliases it.
    std::weak_ptr<Free> weakFree = m_free;
    PixelBuffer *raw = inner.get();
    // A shared_ptr with a null pointer still runs its deleter when the last copy goes. If the pool
    // has gone, the captured buffer is freed with the deleter.
    auto lease = std::shared_ptr<void>(nullptr, [weakFree, inner](void *) mutable {
        if (auto f = weakFree.lock()) {
            std::lock_guard<std::mutex> guard(f->mutex);
            f->buffers.push_back(std::move(inner));
        }
    });
    return PixelBufferRef(lease, raw);
}

int PixelBufferPool::buffersMade() const { return m_made; }
