/*
 * Takes frames off a stream socket and feeds them to the message parser while they arrive. next()
 * reads the length prefix, reserves the size in a process-wide budget, then lets
 * XpcMessage::decodeFrom() pull fields through read(), readBlob() and readSlot(). m_left counts
 * what remains of the current frame and keeps the parser from running into the next one. Socket
 * input goes through receive(), which also collects passed descriptors. The budget is atomic and
 * shared by all readers; the other state belongs to one reader and has no lock.
 */
#include "XpcStreamReader.h"

#include <QtEndian>

#include <atomic>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr size_t kBufferSize = 64 * 1024;
// Frame buffers kept for reuse; more are in use only while a slow consumer
// holds on to frames, and those go with their last holder.
constexpr size_t kPoolSize = 6;
// A peer cannot make us hold descriptors without end.
constexpr size_t kMaxHeldDescriptors = 16;
constexpr int kMaxDescriptorsPerRead = 8;

std::atomic<qint64> g_unfinishedBudget {qint64(256) * 1024 * 1024};
std::atomic<qint64> g_unfinishedBytes {0};
std::atomic<qint64> g_perClientAllowance {qint64(4) * 1024 * 1024};

// The announced size of one frame, counted while it is read.
class UnfinishedFrame
{
public:
    // m_size records the outcome: 0 for a frame within the allowance, -1 for a refused one,
    // otherwise the bytes reserved. The destructor gives back just that, even if the limits were
    // changed meanwhile.
    explicit UnfinishedFrame(qint64 size) : m_size(size)
    {
        if (size <= g_perClientAllowance.load()) {
            m_size = 0; // the reader's own allowance
            return;
        }
        qint64 now = g_unfinishedBytes.load();
        do {
            // With 250 MiB reserved of 256, a 6 MiB frame still fits and an 8 MiB one is refused.
            // When another reader changes the sum first, the exchange reloads now and the test is
            // made again.
            if (now + size > g_unfinishedBudget.load()) {
                m_size = -1;
                return;
            }
        } while (!g_unfinishedBytes.compare_exchange_weak(now, now + size));
    }
    ~UnfinishedFrame()
    {
        if (m_size > 0)
            g_unfinishedBytes.fetch_sub(m_size);
    }
    bool admitted() const { return m_size >= 0; }
    UnfinishedFrame(const UnfinishedFrame &) = delete;
    UnfinishedFrame &operator=(const UnfinishedFrame &) = delete;

private:
    qint64 m_size;
};

} // namespace

void XpcStreamReader::setUnfinishedFrameBudget(qint64 bytes)
{
    g_unfinishedBudget.store(bytes);
}

void XpcStreamReader::setPerClientFrameAllowance(qint64 bytes)
{
    g_perClientAllowance.store(bytes);
}

qint64 XpcStreamReader::perClientFrameAllowance()
{
    return g_perClientAllowance.load();
}

qint64 XpcStreamReader::unfinishedFrameBudget()
{
    return g_unfinishedBudget.load();
}

qint64 XpcStreamReader::unfinishedFrameBytes()
{
    return g_unfinishedBytes.load();
}

XpcStreamReader::XpcStreamReader(int fd) : m_fd(fd), m_buffer(kBufferSize) {}

XpcStreamReader::~XpcStreamReader()
{
    // Descriptors nobody took are closed here; the socket itself is not.
    for (int fd : m_descriptors)
        ::close(fd);
}

int XpcStreamReader::takeDescriptor()
{
    if (m_descriptors.empty())
        return -1;
    const int fd = m_descriptors.front();
    m_descriptors.pop_front();
    return fd;
}

ssize_t XpcStreamReader::receive(char *dst, size_t n, bool waitAll)
{
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptorsPerRead)];
    for (;;) {
        iovec iov {dst, n};
        msghdr msg {};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        const ssize_t got = ::recvmsg(m_fd, &msg, MSG_CMSG_CLOEXEC | (waitAll ? MSG_WAITALL : 0));
        if (got < 0 && errno == EINTR)
            continue;
        for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                continue;
            // The header's length covers the header and its payload, so the payload divided by the
            // size of an int gives the number of descriptors.
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                // Received descriptors are already open in this process, so those over the limit
                // must be closed or they would leak.
                if (m_descriptors.size() < kMaxHeldDescriptors)
                    m_descriptors.push_back(fd);
                else
                    ::close(fd);
            }
        }
        return got;
    }
}

bool XpcStreamReader::fill()
{
    if (m_pos == m_end) {
        m_pos = 0;
        m_end = 0;
    } else if (m_end == m_buffer.size()) {
        // Moves the unread bytes to the front to make room. With no room, recvmsg() would be asked
        // for 0 bytes and its result of 0 would look like a closed peer.
        std::memmove(m_buffer.data(), m_buffer.data() + m_pos, m_end - m_pos);
        m_end -= m_pos;
        m_pos = 0;
    }
    const ssize_t got = receive(m_buffer.data() + m_end, m_buffer.size() - m_end, false);
    if (got <= 0) {
        m_failed = true;
        return false;
    }
    m_end += size_t(got);
    return true;
}

// Does not touch m_left, so next() can use it for the prefix, which is not part of the body.
bool XpcStreamReader::readRaw(char *dst, quint32 n)
{
    while (n > 0) {
        if (m_pos == m_end && !fill())
            return false;
        const size_t take = qMin<size_t>(n, m_end - m_pos);
        std::memcpy(dst, m_buffer.data() + m_pos, take);
        m_pos += take;
        dst += take;
        n -= quint32(take);
    }
    return true;
}

bool XpcStreamReader::read(char *dst, quint32 n)
{
    // A field longer than the rest of the frame fails before any byte is taken and leaves m_failed
    // unset, so next() reports Broken and not Closed.
    if (n > m_left || !readRaw(dst, n))
        return false;
    m_left -= n;
    return true;
}

// Prefers the first free buffer that is large enough, then the first free one, which is enlarged,
// then a new one. The pointer is good only until the next call, which may move the pool's
// elements.
QByteArray *XpcStreamReader::frameBuffer(int n)
{
    QByteArray *pick = nullptr;
    for (QByteArray &b : m_pool) {
        // A shared array is still held by a message or its consumer, and writing into it would
        // change a frame already delivered.
        if (!b.isDetached())
            continue;
        if (b.capacity() >= n) {
            pick = &b;
            break;
        }
        if (!pick)
            pick = &b;
    }
    if (!pick) {
        // Drops only the pool's own reference; holders of that frame keep its bytes.
        if (m_pool.size() >= kPoolSize)
            m_pool.erase(m_pool.begin());
        m_pool.emplace_back();
        pick = &m_pool.back();
    }
    pick->resize(n);
    return pick;
}

bool XpcStreamReader::readBlob(quint32 n, QByteArray *out)
{
    if (n > m_left)
        return false;
    QByteArray *buffer = frameBuffer(int(n));
    char *dst = buffer->data();
    // The start of the blob may already be in the read buffer: of 100000 bytes with 30000
    // buffered, 70000 are then received straight into place.
    const size_t buffered = qMin<size_t>(n, m_end - m_pos);
    std::memcpy(dst, m_buffer.data() + m_pos, buffered);
    m_pos += buffered;
    size_t done = buffered;
    // The rest in one call that returns when all of it is there.
    while (done < n) {
        // Even with MSG_WAITALL a signal can cut the call short, so the loop goes on from done.
        const ssize_t got = receive(dst + done, n - done, true);
        if (got <= 0) {
            m_failed = true;
            return false;
        }
        done += size_t(got);
    }
    m_left -= n;
    *out = *buffer;
    return true;
}

bool XpcStreamReader::readSlot(const XpcSlotRef &slot, QByteArray *out)
{
    return m_slotReader && m_slotReader(slot, out);
}

// Broken can leave the stream in the middle of a frame, with no way to find the next prefix, so
// the connection has to be given up.
XpcStreamReader::Result XpcStreamReader::next(XpcMessage *out)
{
    char prefix[4];
    m_left = 0;
    if (!readRaw(prefix, 4))
        return Result::Closed;
    const quint32 length = qFromLittleEndian<quint32>(prefix);
    if (length > quint32(XpcMessage::kMaxBodySize))
        return Result::Broken;
    // Lives until next() returns, so the reservation is released on success and on failure alike.
    const UnfinishedFrame frame(length);
    if (!frame.admitted()) {
        qWarning("XpcStreamReader: connection dropped: a frame of %u bytes would go over the budget for unfinished "
                 "frames (%lld of %lld bytes held by other readers)",
                 length, qlonglong(g_unfinishedBytes.load()), qlonglong(g_unfinishedBudget.load()));
        return Result::Broken;
    }
    m_left = length;
    if (XpcMessage::decodeFrom(*this, out))
        return Result::Message;
    return m_failed ? Result::Closed : Result::Broken;
}
