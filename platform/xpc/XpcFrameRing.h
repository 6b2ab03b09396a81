#pragma once

#include <QtGlobal>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// A ring of frame-sized slots in one sealed memfd: its size cannot change,
// so a peer that maps it can never be made to read past its end.
class XpcRing
{
public:
    virtual ~XpcRing();
    XpcRing(const XpcRing &) = delete;
    XpcRing &operator=(const XpcRing &) = delete;

    // A number that names the ring for the life of the process.
    quint32 id() const { return m_id; }
    int fd() const { return m_fd; }
    quint32 slotCount() const { return m_slots; }
    quint32 capacity() const { return m_capacity; }
    const char *slotData(quint32 slot) const { return m_base + size_t(slot) * m_capacity; }

protected:
    XpcRing(int fd, char *base, quint32 count, quint32 capacity);
    char *m_base;

private:
    const quint32 m_id;
    const int m_fd;
    const quint32 m_slots;
    const quint32 m_capacity;
};

// A ring this process writes frames into.
class XpcFrameRing : public XpcRing
{
public:
    static constexpr quint32 kSlots = 16;

    // Null when no memfd can be made or mapped.
    static std::shared_ptr<XpcFrameRing> create(quint32 frameSize);
    ~XpcFrameRing() override;

    // The lowest free slot (so only as many slots as are needed are ever
    // touched), or -1 when every slot is held.
    int acquire(quint64 *sequence);
    void release(quint32 slot);
    bool hasFree();
    char *writableSlot(quint32 slot) { return m_base + size_t(slot) * capacity(); }

    // Slots held across every ring of the process.
    static qint64 slotsInUse();

private:
    using XpcRing::XpcRing;
    std::mutex m_mutex;
    std::vector<bool> m_busy;
    quint64 m_sequence = 0;
};

// A peer's ring, mapped read-only. The descriptor stays open so that the
// ring can be handed on to another peer.
class XpcMappedRing : public XpcRing
{
public:
    // Takes fd. Null (fd closed) when it is no sealed memfd of at least that
    // size, the numbers are out of bounds, or the mapping fails.
    static std::shared_ptr<XpcMappedRing> map(int fd, quint32 count, quint32 capacity);

private:
    using XpcRing::XpcRing;
};
