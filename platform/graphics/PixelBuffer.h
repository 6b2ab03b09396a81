#pragma once

#include "graphics/GraphicsTypes.h"

#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// A frame in memory: bi-planar 4:2:0 ('420v', '420f': luma, then
// interleaved Cb Cr at half height and width, rounded up for an odd side) or one plane of 32-bit pixels (ARGB,
// BGRA). The memory is its own or lent by its maker (a pool slot), given
// back when the last holder lets go. Held through shared pointers; the
// pixels are guarded by the holders, the lock count is only a record.
class PixelBuffer
{
public:
    using Release = std::function<void()>;

    // Null for an unknown format or a size that is not positive.
    // Rows are padded to rowAlignment bytes.
    static std::shared_ptr<PixelBuffer> create(int width, int height, quint32 pixelFormat, int rowAlignment = 1);
    // Over lent memory with tight rows; release runs when the buffer goes.
    // Null when the memory is too small for the frame.
    static std::shared_ptr<PixelBuffer> wrap(uchar *memory, size_t size, int width, int height, quint32 pixelFormat,
                                             Release release);
    // Bytes a frame of that kind takes with tight rows (0 for an unknown format).
    static size_t frameSize(int width, int height, quint32 pixelFormat);

    ~PixelBuffer();
    PixelBuffer(const PixelBuffer &) = delete;
    PixelBuffer &operator=(const PixelBuffer &) = delete;

    quint32 pixelFormat() const { return m_format; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    bool isPlanar() const { return m_planes == 2; }
    int planeCount() const { return m_planes; }
    uchar *baseAddress(int plane = 0) const { return plane < m_planes ? m_base[plane] : nullptr; }
    int bytesPerRow(int plane = 0) const { return plane < m_planes ? m_bytesPerRow[plane] : 0; }
    int planeHeight(int plane) const;
    // Every byte of every plane, padding included.
    size_t dataSize() const { return m_size; }

    void lockBaseAddress(bool readOnly);
    void unlockBaseAddress();
    int lockCount() const { return m_locks.load(); }

private:
    PixelBuffer() = default;
    bool layOut(uchar *memory, size_t size, int rowAlignment);

    quint32 m_format = 0;
    int m_width = 0;
    int m_height = 0;
    int m_planes = 0;
    uchar *m_base[2] = {nullptr, nullptr};
    int m_bytesPerRow[2] = {0, 0};
    size_t m_size = 0;
    std::vector<uchar> m_own;
    Release m_release;
    std::atomic<int> m_locks {0};
};

using PixelBufferRef = std::shared_ptr<PixelBuffer>;
