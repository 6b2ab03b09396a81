/*
 * Recycles byte blocks through one mutex-guarded list, where take() removes a block of matching
 * size and give() appends one; m_bytes must stay the sum of the sizes in the list.
 */
#include "FrameMemory.h"

FrameMemory &FrameMemory::shared()
{
    static FrameMemory pool;
    return pool;
}

std::vector<uchar> FrameMemory::take(size_t size)
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        for (auto it = m_free.begin(); it != m_free.end(); ++it) {
            if (it->size() == size) {
                std::vector<uchar> block = std::move(*it);
                m_free.erase(it);
                m_bytes -= size;
                return block;
            }
        }
    }
    // Allocated after the lock is released, so other threads need not wait; unlike a recycled
    // block, this one is zeroed.
    return std::vector<uchar>(size);
}

void FrameMemory::give(std::vector<uchar> block)
{
    if (block.empty())
        return;
    std::lock_guard<std::mutex> g(m_mutex);
    // Full: the oldest block goes, the newest stays (the size in use now).
    while (!m_free.empty() && (m_free.size() >= kMaxBlocks || m_bytes + block.size() > kMaxBytes)) {
        // Blocks are appended at the back, so the front is the oldest.
        m_bytes -= m_free.front().size();
        m_free.erase(m_free.begin());
    }
    if (block.size() > kMaxBytes)
        return;
    m_bytes += block.size();
    m_free.push_back(std::move(block));
}

size_t FrameMemory::keptBytes() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_bytes;
}
