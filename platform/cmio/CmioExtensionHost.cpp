/*
 * Acts as a host of the service over one socket: callers send requests from their own threads, and
 * a single reader thread handles what comes back. m_mutex guards the shared state and m_cv wakes
 * callers when a reply, a frame or the end of the connection arrives; messages are posted with
 * m_mutex released. Frames are copied out of the mapped pool and their slots given back, at once
 * or when reading resumes. Sink buffers wait until the service asks for one.
 */
#include "CmioExtensionHost.h"

#include "CmioWire.h"
#include "system/Paths.h"
#include "xpc/XpcSocket.h"

#include <chrono>

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

CmioExtensionHost::CmioExtensionHost() = default;

CmioExtensionHost::~CmioExtensionHost()
{
    // The shutdown wakes a reader blocked in receive; the descriptor and mapping go after the join
    // because the reader uses both.
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
    if (m_reader.joinable())
        m_reader.join();
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_pool)
        ::munmap(const_cast<uchar *>(m_pool), m_poolSize);
}

bool CmioExtensionHost::connectToService(const QString &serviceName, int timeoutMs)
{
    // A further call doesn't reconnect: m_fd stays set after a refusal or a lost connection, and
    // the current state is returned.
    if (m_fd >= 0)
        return isConnected();
    m_fd = XpcSocket::connectTo(Paths::serviceSocketPath(serviceName));
    if (m_fd < 0)
        return false;
    m_reader = std::thread([this] { readLoop(); });
    post(CmioWire::Hello, CmioWire::toJson({}));
    std::unique_lock<std::mutex> l(m_mutex);
    // The predicate also catches an answer that came before the wait; a refusal or timeout gives
    // false.
    m_cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [this] { return m_connected || m_refused; });
    return m_connected;
}

bool CmioExtensionHost::isConnected() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_connected;
}

QVariantMap CmioExtensionHost::description() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_description;
}

bool CmioExtensionHost::post(quint8 type, const QByteArray &payload)
{
    // Writes from the test's thread and the reader (slotTotal, sink buffers)
    // are whole messages, one at a time.
    std::lock_guard<std::mutex> g(m_writeMutex);
    return CmioWire::send(m_fd, type, payload);
}

QVariantMap CmioExtensionHost::request(quint8 type, QVariantMap body, int timeoutMs)
{
    int id;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (!m_connected)
            return {};
        // The id goes out as "req" and comes back in the reply, so callers waiting at the same
        // time each take their own.
        id = m_nextRequest++;
    }
    body.insert("req", id);
    if (!post(type, CmioWire::toJson(body)))
        return {};
    std::unique_lock<std::mutex> l(m_mutex);
    m_cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return m_replies.contains(id) || !m_connected; });
    // Empty after a timeout or disconnect, which the wrappers below turn into no values or false.
    return m_replies.take(id);
}

QVariantMap CmioExtensionHost::properties(const QString &scope, int device, int stream, const QStringList &names,
                                          int timeoutMs)
{
    const QVariantMap r = request(CmioWire::Get, {{"scope", scope}, {"device", device}, {"stream", stream},
                                                  {"properties", names}}, timeoutMs);
    return r.value("values").toMap();
}

bool CmioExtensionHost::setProperties(const QString &scope, int device, int stream, const QVariantMap &values,
                                      int timeoutMs)
{
    return request(CmioWire::Set, {{"scope", scope}, {"device", device}, {"stream", stream}, {"values", values}},
                   timeoutMs)
        .value("ok")
        .toBool();
}

bool CmioExtensionHost::startStream(int device, int stream, int timeoutMs)
{
    return request(CmioWire::Start, {{"device", device}, {"stream", stream}}, timeoutMs).value("ok").toBool();
}

bool CmioExtensionHost::stopStream(int device, int stream, int timeoutMs)
{
    return request(CmioWire::Stop, {{"device", device}, {"stream", stream}}, timeoutMs).value("ok").toBool();
}

void CmioExtensionHost::setReading(bool reading)
{
    // Slots kept back while not reading are taken over under the lock and released after it, so
    // the socket writes don't hold up m_mutex.
    std::deque<quint32> back;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_reading = reading;
        if (reading)
            back.swap(m_heldSlots);
    }
    for (quint32 slot : back) {
        QByteArray p;
        CmioWire::putU32(p, slot);
        post(CmioWire::Release, p);
    }
}

int CmioExtensionHost::slotsHeld() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return int(m_heldSlots.size());
}

quint64 CmioExtensionHost::framesReceived() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_frames;
}

bool CmioExtensionHost::waitForFrame(Frame *frame, int timeoutMs)
{
    std::unique_lock<std::mutex> l(m_mutex);
    // Only frames after this point count: with 7 seen, the wait ends at 8, and a disconnect still
    // at 7 gives false. If several arrive, the latest is copied.
    const quint64 seen = m_frames;
    if (!m_cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return m_frames > seen || !m_connected; }) ||
        m_frames == seen)
        return false;
    *frame = m_last;
    return true;
}

CmioExtensionHost::Frame CmioExtensionHost::lastFrame() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_last;
}

void CmioExtensionHost::queueSinkBuffer(const QByteArray &nv12, quint64 presentationNs)
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_sinkQueue.emplace_back(nv12, presentationNs);
    }
    sendSinkBuffers();
}

quint64 CmioExtensionHost::sinkBuffersSent() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_sinkSent;
}

quint64 CmioExtensionHost::scheduledOutputs() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_scheduled;
}

// Called when a buffer is queued and when a consume request arrives, so whichever comes second
// completes the pair. With three buffers and two requests, two go out and the third waits for the
// next request.
void CmioExtensionHost::sendSinkBuffers()
{
    for (;;) {
        QByteArray p;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            if (m_sinkQueue.empty() || m_consumeRequests.empty())
                return;
            const int stream = m_consumeRequests.front();
            m_consumeRequests.pop_front();
            auto buffer = std::move(m_sinkQueue.front());
            m_sinkQueue.pop_front();
            // Layout: stream at byte 0, sequence at 4, presentation time at 12, the buffer's bytes
            // from 20.
            CmioWire::putU32(p, quint32(stream));
            CmioWire::putU64(p, ++m_sinkSequence);
            CmioWire::putU64(p, buffer.second);
            p.append(buffer.first);
            ++m_sinkSent;
        }
        post(CmioWire::SinkBuffer, p);
    }
}

void CmioExtensionHost::readLoop()
{
    CmioWire::Message m;
    while (CmioWire::receive(m_fd, &m)) {
        switch (m.type) {
        case CmioWire::Welcome: {
            std::lock_guard<std::mutex> g(m_mutex);
            // Stored under the same lock as m_connected, so a caller that sees the connection also
            // sees the description.
            m_description = CmioWire::fromJson(m.payload);
            m_connected = true;
            m_cv.notify_all();
            break;
        }
        case CmioWire::Refused: {
            std::lock_guard<std::mutex> g(m_mutex);
            m_refused = true;
            m_cv.notify_all();
            break;
        }
        case CmioWire::Reply: {
            const QVariantMap r = CmioWire::fromJson(m.payload);
            std::lock_guard<std::mutex> g(m_mutex);
            m_replies.insert(r.value("req").toInt(), r);
            m_cv.notify_all();
            break;
        }
        case CmioWire::Pool: {
            const quint32 slotTotal = CmioWire::u32At(m.payload, 0), size = CmioWire::u32At(m.payload, 4);
            // Widened before multiplying: 4 slots of 1073741824 bytes make 4294967296, which 32
            // bits would wrap to 0.
            const size_t total = size_t(slotTotal) * size;
            void *base = m.fd >= 0 && total > 0 ? ::mmap(nullptr, total, PROT_READ, MAP_SHARED, m.fd, 0) : MAP_FAILED;
            // The mapping outlives the descriptor; -1 then keeps the close after the switch from
            // closing it twice.
            if (m.fd >= 0)
                ::close(m.fd);
            m.fd = -1;
            if (base == MAP_FAILED)
                break;
            std::lock_guard<std::mutex> g(m_mutex);
            if (m_pool)
                ::munmap(const_cast<uchar *>(m_pool), m_poolSize);
            m_pool = static_cast<const uchar *>(base);
            m_poolSize = total;
            m_slotSize = size;
            m_slots = slotTotal;
            break;
        }
        case CmioWire::Frame:
        case CmioWire::FrameInline: {
            Frame f;
            f.stream = int(CmioWire::u32At(m.payload, 0));
            bool giveBack = false;
            quint32 slot = 0;
            {
                std::lock_guard<std::mutex> g(m_mutex);
                if (m.type == CmioWire::Frame) {
                    slot = CmioWire::u32At(m.payload, 4);
                    f.hostTimeNs = CmioWire::u64At(m.payload, 8);
                    f.sequence = CmioWire::u64At(m.payload, 16);
                    // A slot outside the mapping is dropped before it can be read, and the frame
                    // isn't counted.
                    if (!m_pool || slot >= m_slots)
                        break;
                    // Slot 2 with 1000-byte slots starts at byte 2000. The copy has to come before
                    // Release is posted, as the slot may be filled again after that.
                    f.bytes = QByteArray(reinterpret_cast<const char *>(m_pool) + size_t(slot) * m_slotSize, int(m_slotSize));
                    if (m_reading)
                        giveBack = true;
                    else
                        m_heldSlots.push_back(slot);
                } else {
                    // An inline frame carries no slot, so these fields sit four bytes earlier and
                    // the pixels follow at 20.
                    f.hostTimeNs = CmioWire::u64At(m.payload, 4);
                    f.sequence = CmioWire::u64At(m.payload, 12);
                    f.bytes = m.payload.mid(20);
                }
                m_last = f;
                ++m_frames;
                m_cv.notify_all();
            }
            if (giveBack) {
                QByteArray p;
                CmioWire::putU32(p, slot);
                post(CmioWire::Release, p);
            }
            break;
        }
        case CmioWire::Consume: {
            {
                // This scope ends before sendSinkBuffers(), which locks m_mutex itself and would
                // deadlock.
                std::lock_guard<std::mutex> g(m_mutex);
                m_consumeRequests.push_back(int(CmioWire::u32At(m.payload, 0)));
            }
            sendSinkBuffers();
            break;
        }
        case CmioWire::Scheduled: {
            std::lock_guard<std::mutex> g(m_mutex);
            ++m_scheduled;
            m_cv.notify_all();
            break;
        }
        default:
            break;
        }
        // Closes a descriptor that came with a message that doesn't use one.
        if (m.fd >= 0)
            ::close(m.fd);
    }
    std::lock_guard<std::mutex> g(m_mutex);
    // Wakes callers in request() and waitForFrame(), which would otherwise sit out their timeouts.
    m_connected = false;
    m_cv.notify_all();
}
