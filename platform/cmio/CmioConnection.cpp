/*
 * Queues messages for one host and sends them in order from a writer thread. post and postFrame
 * append under m_mutex, and writerLoop takes one message at a time and writes it unlocked.
 * m_closing, once set, stops new messages; a drained close lets the writer empty the queue first.
 */
#include "CmioConnection.h"

#include "CmioWire.h"

#include <sys/socket.h>
#include <unistd.h>

CmioConnection::CmioConnection(int fd, const CMIOExtensionClient &client) : m_fd(fd), m_client(client)
{
    // Started in the body, once the mutex, queue and flag that writerLoop reads exist.
    m_writer = std::thread([this] { writerLoop(); });
}

CmioConnection::~CmioConnection()
{
    close(false);
    joinThreads();
    ::close(m_fd);
}

void CmioConnection::post(quint8 type, const QByteArray &payload)
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_closing)
        return;
    m_queue.push_back({type, payload, nullptr});
    m_cv.notify_one();
}

void CmioConnection::postFrame(int stream, const PixelBufferRef &buffer, const std::shared_ptr<CmioPixelBufferPool> &pool,
                               int slot, quint64 hostTimeNs, quint64 sequence, quint32 discontinuity)
{
    QByteArray p;
    CmioWire::putU32(p, quint32(stream));
    CmioWire::putU32(p, quint32(slot));
    CmioWire::putU64(p, hostTimeNs);
    CmioWire::putU64(p, sequence);
    CmioWire::putU32(p, discontinuity);
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_closing)
        return;
    // insert reports true the first time this connection meets the pool, so the Pool message with
    // its descriptor goes ahead of the first frame that names one of its slots.
    if (m_poolsSent.insert(pool.get()).second) {
        QByteArray desc;
        CmioWire::putU32(desc, quint32(pool->slotCount()));
        CmioWire::putU32(desc, pool->slotSize());
        CmioWire::putU32(desc, quint32(pool->width()));
        CmioWire::putU32(desc, quint32(pool->height()));
        CmioWire::putU32(desc, pool->pixelFormat());
        m_queue.push_back({CmioWire::Pool, desc, pool});
    }
    // This reference keeps the buffer in use until release() or close() drops it.
    m_held.insert(quint32(slot), buffer);
    m_queue.push_back({CmioWire::Frame, p, nullptr});
    m_cv.notify_one();
}

void CmioConnection::release(quint32 slot)
{
    PixelBufferRef gone;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // take gives a default, empty reference for a slot that isn't held, so a repeated release
        // does nothing.
        gone = m_held.take(slot);
    }
    // The slot returns to its pool here, outside the lock.
}

int CmioConnection::slotsHeld() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_held.size();
}

void CmioConnection::close(bool drain)
{
    QMap<quint32, PixelBufferRef> held;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // A second drained close changes nothing, but close(false) still passes after close(true),
        // to cut a drain short.
        if (m_closing && drain)
            return;
        m_closing = true;
        held.swap(m_held);
        m_cv.notify_one();
    }
    // Draining, the writer shuts the socket once the queue is written.
    if (!drain)
        ::shutdown(m_fd, SHUT_RDWR);
}

void CmioConnection::joinThreads()
{
    if (m_writer.joinable() && m_writer.get_id() != std::this_thread::get_id())
        m_writer.join();
    if (reader.joinable() && reader.get_id() != std::this_thread::get_id())
        reader.join();
}

void CmioConnection::writerLoop()
{
    for (;;) {
        Outgoing out;
        {
            std::unique_lock<std::mutex> l(m_mutex);
            m_cv.wait(l, [this] { return m_closing || !m_queue.empty(); });
            // Waking with an empty queue means m_closing is set; while messages remain, they are
            // still sent.
            if (m_queue.empty()) {
                l.unlock();
                ::shutdown(m_fd, SHUT_RDWR);
                return;
            }
            out = std::move(m_queue.front());
            m_queue.pop_front();
        }
        if (!CmioWire::send(m_fd, out.type, out.payload, out.pool ? out.pool->fd() : -1)) {
            close(false);
            return;
        }
    }
}
