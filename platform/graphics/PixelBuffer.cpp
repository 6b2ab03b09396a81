/*
 * Lays out frames in one block of memory, either a zeroed block of their own from FrameMemory or a
 * caller's block that is handed back through a release callback. create and wrap set format and
 * size first and then call layOut, which works out strides, plane addresses and the total. If
 * layOut refuses, the half-made buffer is dropped and the caller gets null.
 */
#include "PixelBuffer.h"

#include "FrameMemory.h"

#include <algorithm>

namespace {

bool isBiPlanar(quint32 format)
{
    return format == Graphics::kPixelFormat420v || format == Graphics::kPixelFormat420f;
}

bool isPacked(quint32 format)
{
    return format == Graphics::kPixelFormatARGB || format == Graphics::kPixelFormatBGRA;
}

// An odd side keeps its last column and row of chroma: (w + 1) / 2 Cb Cr
// pairs a row, (h + 1) / 2 rows.
int chromaRowBytes(int width)
{
    // Width 5 gives three pairs, so 6 bytes.
    return 2 * ((width + 1) / 2);
}

int aligned(int bytes, int alignment)
{
    // Rounds up by division, so the alignment needn't be a power of two: 30 bytes at 16 become 32.
    return alignment > 1 ? (bytes + alignment - 1) / alignment * alignment : bytes;
}

} // namespace

// 5 x 3 in a bi-planar format takes 15 luma bytes and 2 rows of 6 chroma bytes, 27 in all.
size_t PixelBuffer::frameSize(int width, int height, quint32 pixelFormat)
{
    if (width <= 0 || height <= 0)
        return 0;
    if (isBiPlanar(pixelFormat))
        return size_t(width) * size_t(height) + size_t(chromaRowBytes(width)) * size_t((height + 1) / 2);
    if (isPacked(pixelFormat))
        return size_t(width) * 4 * size_t(height);
    return 0;
}

bool PixelBuffer::layOut(uchar *memory, size_t size, int rowAlignment)
{
    if (isBiPlanar(m_format)) {
        m_planes = 2;
        m_bytesPerRow[0] = aligned(m_width, rowAlignment);
        m_bytesPerRow[1] = aligned(chromaRowBytes(m_width), rowAlignment);
    } else if (isPacked(m_format)) {
        m_planes = 1;
        m_bytesPerRow[0] = aligned(m_width * 4, rowAlignment);
    } else {
        return false;
    }
    size_t need = 0;
    // planeHeight reads m_planes, which is why the plane count is set before this sum.
    for (int p = 0; p < m_planes; ++p)
        need += size_t(m_bytesPerRow[p]) * size_t(planeHeight(p));
    if (!memory) {
        // A new buffer reads as zeros, as it always did; its block is reused.
        m_own = FrameMemory::shared().take(need);
        std::fill(m_own.begin(), m_own.end(), uchar(0));
        memory = m_own.data();
    } else if (size < need) {
        return false;
    }
    m_size = need;
    m_base[0] = memory;
    // The chroma plane follows the padded luma rows directly, so the stride of plane 0 and not the
    // width sets its start.
    if (m_planes == 2)
        m_base[1] = memory + size_t(m_bytesPerRow[0]) * size_t(m_height);
    return true;
}

std::shared_ptr<PixelBuffer> PixelBuffer::create(int width, int height, quint32 pixelFormat, int rowAlignment)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    std::shared_ptr<PixelBuffer> buffer(new PixelBuffer);
    buffer->m_format = pixelFormat;
    buffer->m_width = width;
    buffer->m_height = height;
    if (!buffer->layOut(nullptr, 0, rowAlignment))
        return nullptr;
    return buffer;
}

std::shared_ptr<PixelBuffer> PixelBuffer::wrap(uchar *memory, size_t size, int width, int height,
                                               quint32 pixelFormat, Release release)
{
    if (!memory || width <= 0 || height <= 0)
        return nullptr;
    std::shared_ptr<PixelBuffer> buffer(new PixelBuffer);
    buffer->m_format = pixelFormat;
    buffer->m_width = width;
    buffer->m_height = height;
    if (!buffer->layOut(memory, size, 1))
        return nullptr; // the caller still owns the memory
    // Set after the layout has succeeded; set earlier, the destructor would release memory the
    // caller still owns.
    buffer->m_release = std::move(release);
    return buffer;
}

PixelBuffer::~PixelBuffer()
{
    if (m_release)
        m_release();
    // For a wrapped buffer m_own is empty, as its pixels lie in the lent memory.
    FrameMemory::shared().give(std::move(m_own));
}

int PixelBuffer::planeHeight(int plane) const
{
    if (plane >= m_planes)
        return 0;
    return plane == 1 ? (m_height + 1) / 2 : m_height;
}

void PixelBuffer::lockBaseAddress(bool readOnly)
{
    Q_UNUSED(readOnly);
    ++m_locks;
}

void PixelBuffer::unlockBaseAddress()
{
    if (m_locks.load() > 0)
        --m_locks;
}
