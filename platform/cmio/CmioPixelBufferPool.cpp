/*
 * Divides one shared memory file into equal frame slots and lends each out as a PixelBuffer that
 * gives its slot back when released. A slot is claimed under the pool's mutex, wrapped, then
 * entered in a process-wide registry keyed by buffer address, where slotOf looks it up. The
 * release callback removes that entry before it frees the slot.
 */
#include "CmioPixelBufferPool.h"

#include "CmioTypes.h"

#include <QHash>

#include <algorithm>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct Owner
{
    // Weak, so an entry does not keep its pool alive.
    std::weak_ptr<CmioPixelBufferPool> pool;
    int slot;
};

std::mutex &registryMutex()
{
    static std::mutex m;
    return m;
}

QHash<const PixelBuffer *, Owner> &registry()
{
    static QHash<const PixelBuffer *, Owner> r;
    return r;
}

} // namespace

std::shared_ptr<CmioPixelBufferPool> CmioPixelBufferPool::create(int width, int height, quint32 pixelFormat, int slotTotal)
{
    const size_t frame = PixelBuffer::frameSize(width, height, pixelFormat);
    if (frame == 0 || slotTotal <= 0)
        return nullptr;
    // Without MFD_ALLOW_SEALING the seals added below would be refused.
    const int fd = ::memfd_create("cmio-pool", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return nullptr;
    // A frame of 460800 bytes in 8 slots makes a file of 3686400 bytes, with slot 2 starting at
    // 921600.
    const size_t total = frame * size_t(slotTotal);
    if (::ftruncate(fd, off_t(total)) != 0) {
        ::close(fd);
        return nullptr;
    }
    // Hosts map it read-only; sealed so its size can never change under them.
    ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
    void *base = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    // The constructor is private, which rules out make_shared. From here the destructor owns the
    // descriptor and the mapping; the failures above had to close by hand.
    std::shared_ptr<CmioPixelBufferPool> pool(new CmioPixelBufferPool);
    pool->m_fd = fd;
    pool->m_base = static_cast<uchar *>(base);
    pool->m_mapped = total;
    pool->m_slots = slotTotal;
    pool->m_slotSize = quint32(frame);
    pool->m_width = width;
    pool->m_height = height;
    pool->m_format = pixelFormat;
    pool->m_busy.assign(size_t(slotTotal), false);
    return pool;
}

CmioPixelBufferPool::~CmioPixelBufferPool()
{
    if (m_base)
        ::munmap(m_base, m_mapped);
    if (m_fd >= 0)
        ::close(m_fd);
}

int CmioPixelBufferPool::buffersOut() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return int(std::count(m_busy.begin(), m_busy.end(), true));
}

PixelBufferRef CmioPixelBufferPool::createPixelBuffer(int allocationThreshold, int *status)
{
    // With 8 slots, a threshold of 3 allows 3 buffers out, while 0 or 20 allows all 8.
    const int limit = allocationThreshold > 0 ? std::min(allocationThreshold, m_slots) : m_slots;
    int slot = -1;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // Counting and claiming happen under one lock, so two callers cannot get the same slot or
        // pass the limit together.
        if (int(std::count(m_busy.begin(), m_busy.end(), true)) < limit) {
            for (int i = 0; i < m_slots; ++i)
                if (!m_busy[size_t(i)]) {
                    slot = i;
                    m_busy[size_t(i)] = true;
                    break;
                }
        }
    }
    if (slot < 0) {
        if (status)
            *status = Cmio::kReturnWouldExceedAllocationThreshold;
        return nullptr;
    }
    std::weak_ptr<CmioPixelBufferPool> weak = shared_from_this();
    // The callback needs the buffer's address as its registry key, but that is known only after
    // wrap returns. The shared holder is filled in then.
    auto holder = std::make_shared<const PixelBuffer *>(nullptr);
    PixelBufferRef buffer = PixelBuffer::wrap(m_base + size_t(slot) * m_slotSize, m_slotSize, m_width, m_height, m_format,
                                              [weak, slot, holder] {
                                                  if (auto pool = weak.lock())
                                                      pool->giveBack(slot, *holder);
                                              });
    if (!buffer) {
        std::lock_guard<std::mutex> g(m_mutex);
        m_busy[size_t(slot)] = false;
        if (status)
            *status = Cmio::kReturnAllocationFailed;
        return nullptr;
    }
    *holder = buffer.get();
    {
        std::lock_guard<std::mutex> g(registryMutex());
        registry().insert(buffer.get(), Owner {weak, slot});
    }
    if (status)
        *status = 0;
    return buffer;
}

// The buffer pointer serves only as a key and is not dereferenced. The two mutexes are taken one
// after the other, never nested.
void CmioPixelBufferPool::giveBack(int slot, const PixelBuffer *buffer)
{
    {
        std::lock_guard<std::mutex> g(registryMutex());
        registry().remove(buffer);
    }
    std::lock_guard<std::mutex> g(m_mutex);
    m_busy[size_t(slot)] = false;
}

// False for a buffer that is not registered, with both outputs untouched, and for one whose pool
// is gone, with *pool null and *slot still written.
bool CmioPixelBufferPool::slotOf(const PixelBuffer *buffer, std::shared_ptr<CmioPixelBufferPool> *pool, int *slot)
{
    std::lock_guard<std::mutex> g(registryMutex());
    const auto it = registry().constFind(buffer);
    if (it == registry().constEnd())
        return false;
    *pool = it->pool.lock();
    *slot = it->slot;
    return bool(*pool);
}
