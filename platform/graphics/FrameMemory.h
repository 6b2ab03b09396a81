#pragma once

#include <QtGlobal>

#include <cstddef>
#include <mutex>
#include <vector>

// Frame-sized byte blocks kept for reuse. A fresh block of a few megabytes
// comes from the kernel page by page on first touch, which costs more than
// the drawing done in it; picture work takes its blocks here and gives them
// back. A block taken again holds whatever it held: callers write every byte
// they read. Any thread may take and give.
class FrameMemory
{
public:
    static FrameMemory &shared();

    // A block of exactly size bytes; a recycled one when one of that size waits.
    std::vector<uchar> take(size_t size);
    // Keeps the block for a later take, unless the pool is full.
    void give(std::vector<uchar> block);

    size_t keptBytes() const;

private:
    // At most this many blocks and bytes wait, so a burst of odd sizes or a
    // large picture once does not pin memory for ever.
    static constexpr size_t kMaxBlocks = 8;
    static constexpr size_t kMaxBytes = size_t(96) << 20;

    mutable std::mutex m_mutex;
    std::vector<std::vector<uchar>> m_free;
    size_t m_bytes = 0;
};
