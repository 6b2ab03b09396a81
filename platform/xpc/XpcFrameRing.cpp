/*
 * Shares frame bytes between processes through fixed-size slots in a sealed memfd. The writing
 * side creates the file, maps it writable and hands out slots; the reading side checks a received
 * descriptor and maps it read-only. Both derive from one base, which owns the mapping and the
 * descriptor and releases them together. A slot stays busy from acquire to release, and a
 * process-wide count follows those calls and the destruction of a writing ring.
 */
#include "XpcFrameRing.h"

#include "xpc/XpcMessage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<quint32> s_nextRingId {1};
std::atomic<qint64> s_slotsInUse {0};
constexpr quint32 kMaxSlots = 64;
constexpr quint64 kMaxRingBytes = 1ull << 30;
constexpr quint32 kSlotAlign = 64 * 1024;

} // namespace

XpcRing::XpcRing(int fd, char *base, quint32 count, quint32 capacity)
    : m_base(base), m_id(s_nextRingId++), m_fd(fd), m_slots(count), m_capacity(capacity)
{
}

XpcRing::~XpcRing()
{
    ::munmap(m_base, size_t(m_slots) * m_capacity);
    ::close(m_fd);
}

std::shared_ptr<XpcFrameRing> XpcFrameRing::create(quint32 frameSize)
{
    if (frameSize == 0 || frameSize > quint32(XpcMessage::kMaxBodySize))
        return nullptr;
    // Rounds up to whole 64 KiB steps: 100000 bytes become 2 steps, a slot of 131072 bytes, so 16
    // slots take 2 MiB.
    const quint32 capacity = (frameSize + kSlotAlign - 1) / kSlotAlign * kSlotAlign;
    const size_t bytes = size_t(kSlots) * capacity;
    const int fd = ::memfd_create("orbicon-frames", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return nullptr;
    void *base = MAP_FAILED;
    if (::ftruncate(fd, off_t(bytes)) == 0)
        base = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    // Peers map it read-only and can neither resize it nor write to it
    // (the write seal only where the kernel has it).
    const int fixed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
    // The mapping must exist before this: the future-write seal leaves an existing writable
    // mapping usable but forbids new ones. A kernel without that seal rejects the whole call,
    // hence the second try without it.
    if (::fcntl(fd, F_ADD_SEALS, fixed | F_SEAL_FUTURE_WRITE) != 0 && ::fcntl(fd, F_ADD_SEALS, fixed) != 0) {
        ::munmap(base, bytes);
        ::close(fd);
        return nullptr;
    }
    std::shared_ptr<XpcFrameRing> ring(new XpcFrameRing(fd, static_cast<char *>(base), kSlots, capacity));
    ring->m_busy.assign(kSlots, false);
    return ring;
}

XpcFrameRing::~XpcFrameRing()
{
    // Slots still busy would otherwise stay in the process-wide count after their ring is gone.
    for (bool busy : m_busy)
        if (busy)
            --s_slotsInUse;
}

int XpcFrameRing::acquire(quint64 *sequence)
{
    std::lock_guard<std::mutex> g(m_mutex);
    for (quint32 i = 0; i < m_busy.size(); ++i) {
        if (!m_busy[i]) {
            m_busy[i] = true;
            *sequence = ++m_sequence;
            ++s_slotsInUse;
            return int(i);
        }
    }
    return -1;
}

void XpcFrameRing::release(quint32 slot)
{
    std::lock_guard<std::mutex> g(m_mutex);
    // A number out of range or a slot already free changes nothing, so a repeated release does not
    // lower the count twice.
    if (slot < m_busy.size() && m_busy[slot]) {
        m_busy[slot] = false;
        --s_slotsInUse;
    }
}

bool XpcFrameRing::hasFree()
{
    std::lock_guard<std::mutex> g(m_mutex);
    for (bool busy : m_busy)
        if (!busy)
            return true;
    return false;
}

qint64 XpcFrameRing::slotsInUse()
{
    return s_slotsInUse.load();
}

std::shared_ptr<XpcMappedRing> XpcMappedRing::map(int fd, quint32 count, quint32 capacity)
{
    const quint64 bytes = quint64(count) * capacity;
    struct stat st {};
    const int seals = fd >= 0 ? ::fcntl(fd, F_GET_SEALS) : -1;
    // The size seals have to be present, not just a large enough file: without them the file could
    // shrink after fstat, and reading a lost page would raise SIGBUS.
    if (fd < 0 || count == 0 || count > kMaxSlots || capacity == 0 || capacity > quint32(XpcMessage::kMaxBodySize) ||
        bytes > kMaxRingBytes || seals < 0 || (seals & (F_SEAL_SHRINK | F_SEAL_GROW)) != (F_SEAL_SHRINK | F_SEAL_GROW) ||
        ::fstat(fd, &st) != 0 || quint64(st.st_size) < bytes) {
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    void *base = ::mmap(nullptr, size_t(bytes), PROT_READ, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<XpcMappedRing>(new XpcMappedRing(fd, static_cast<char *>(base), count, capacity));
}
