#pragma once

#include "graphics/PixelBuffer.h"

#include <QtGlobal>

#include <memory>
#include <mutex>
#include <vector>

// Frame buffers in slotTotal of one shared memory file: hosts map it once and
// read frames in place. A buffer's slot is free again only when every
// holder has let go, hosts included (they give each slot back once read),
// so a host that stops reading holds its slotTotal and the threshold stops the
// producer instead of memory growing.
class CmioPixelBufferPool : public std::enable_shared_from_this<CmioPixelBufferPool>
{
public:
    // Null when the shared memory cannot be made.
    static std::shared_ptr<CmioPixelBufferPool> create(int width, int height, quint32 pixelFormat, int slotTotal = 8);
    ~CmioPixelBufferPool();

    // A free slot as a buffer, unless allocationThreshold (0: the slot
    // count) buffers are out already: then null, with status
    // Cmio::kReturnWouldExceedAllocationThreshold.
    PixelBufferRef createPixelBuffer(int allocationThreshold, int *status = nullptr);

    int fd() const { return m_fd; }
    int slotCount() const { return m_slots; }
    quint32 slotSize() const { return m_slotSize; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    quint32 pixelFormat() const { return m_format; }
    int buffersOut() const;

    // The pool and slot of a buffer this process took from a pool.
    static bool slotOf(const PixelBuffer *buffer, std::shared_ptr<CmioPixelBufferPool> *pool, int *slot);

private:
    CmioPixelBufferPool() = default;
    void giveBack(int slot, const PixelBuffer *buffer);

    int m_fd = -1;
    uchar *m_base = nullptr;
    size_t m_mapped = 0;
    int m_slots = 0;
    quint32 m_slotSize = 0;
    int m_width = 0;
    int m_height = 0;
    quint32 m_format = 0;
    mutable std::mutex m_mutex;
    std::vector<bool> m_busy;
};
