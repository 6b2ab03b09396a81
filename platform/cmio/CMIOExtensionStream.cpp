/*
 * Passes a stream's frames to the connections that started it, and brings buffers from hosts to
 * the handlers waiting for them. For the second way, consumeSampleBufferFromClient() queues a
 * handler and asks the client for a buffer, and deliverSinkBuffer() later pairs the two. m_mutex
 * guards the streaming list, the pending handlers, the sequence counter and the local output.
 * Messages are posted and handlers called only after it is released.
 */
#include "CMIOExtensionStream.h"

#include "CmioConnection.h"
#include "CmioService.h"
#include "CmioStreamOutput.h"
#include "CmioWire.h"

#include <algorithm>
#include <cstring>

CMIOExtensionStream::CMIOExtensionStream(const QString &localizedName, const QUuid &streamID,
                                         Cmio::StreamDirection direction, Cmio::StreamClockType clockType,
                                         CMIOExtensionStreamSource *source)
    : m_name(localizedName), m_id(streamID), m_direction(direction), m_source(source)
{
    Q_UNUSED(clockType); // host time is the only clock
}

CMIOExtensionStream::~CMIOExtensionStream() = default;

void CMIOExtensionStream::sendSampleBuffer(const SampleBufferRef &sample, quint32 discontinuity, quint64 hostTimeNs)
{
    if (!sample || !sample->imageBuffer())
        return;
    std::vector<std::shared_ptr<CmioConnection>> targets;
    quint64 sequence;
    CmioStreamOutput *output;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // The copy shares ownership, so a connection removed during the sending stays alive until
        // the loop is done.
        targets = m_streaming;
        // Counts every frame, even with no connection streaming, so a client that joins late does
        // not begin at the first number.
        sequence = ++m_sequence;
        output = m_output;
    }
    const PixelBufferRef &buffer = sample->imageBuffer();
    if (output)
        output->writeFrame(*buffer);
    std::shared_ptr<CmioPixelBufferPool> pool;
    int slot = -1;
    // A buffer from a pool is sent as its pool and slot; any other has its pixels copied into the
    // message.
    const bool pooled = CmioPixelBufferPool::slotOf(buffer.get(), &pool, &slot);
    QByteArray inlinePayload;
    for (const auto &c : targets) {
        if (pooled) {
            c->postFrame(m_index, buffer, pool, slot, hostTimeNs, sequence, discontinuity);
            continue;
        }
        // Built for the first target and reused for the rest, so several clients cost one pixel
        // copy. Index, time and sequence take 20 bytes ahead of the pixels; the time comes before
        // the sequence here, the reverse of a SinkBuffer message.
        if (inlinePayload.isEmpty()) {
            CmioWire::putU32(inlinePayload, quint32(m_index));
            CmioWire::putU64(inlinePayload, hostTimeNs);
            CmioWire::putU64(inlinePayload, sequence);
            inlinePayload.append(reinterpret_cast<const char *>(buffer->baseAddress(0)), int(buffer->dataSize()));
        }
        c->post(CmioWire::FrameInline, inlinePayload);
    }
}

std::shared_ptr<CmioConnection> CMIOExtensionStream::connectionOf(const CMIOExtensionClient &client) const
{
    return CmioService::instance().connectionOf(client);
}

void CMIOExtensionStream::consumeSampleBufferFromClient(const CMIOExtensionClient &client, ConsumeHandler handler)
{
    const std::shared_ptr<CmioConnection> c = connectionOf(client);
    if (!c || c->ended)
        return; // a client that is gone brings no more buffers
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // Queued before the request goes out, so even an instant answer finds its handler. The raw
        // pointer is only a key for comparing; failConsumers() clears it away when the connection
        // ends.
        m_pending.push_back({c.get(), std::move(handler)});
    }
    QByteArray p;
    CmioWire::putU32(p, quint32(m_index));
    c->post(CmioWire::Consume, p);
}

void CMIOExtensionStream::notifyScheduledOutputChanged(quint64 sequenceNumber, quint64 hostTimeNs)
{
    std::vector<std::shared_ptr<CmioConnection>> targets;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        targets = m_streaming;
    }
    QByteArray p;
    CmioWire::putU32(p, quint32(m_index));
    CmioWire::putU64(p, sequenceNumber);
    CmioWire::putU64(p, hostTimeNs);
    for (const auto &c : targets)
        c->post(CmioWire::Scheduled, p);
}

QList<CMIOExtensionClient> CMIOExtensionStream::streamingClients() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    QList<CMIOExtensionClient> out;
    for (const auto &c : m_streaming)
        out << c->client();
    return out;
}

void CMIOExtensionStream::addStreaming(const std::shared_ptr<CmioConnection> &connection)
{
    std::lock_guard<std::mutex> g(m_mutex);
    // A connection is listed once however often it starts, so it gets each frame once and a single
    // removal is enough.
    for (const auto &c : m_streaming)
        if (c == connection)
            return;
    m_streaming.push_back(connection);
}

// The result tells whether the connection was streaming; the service stops the source only if it
// was.
bool CMIOExtensionStream::removeStreaming(const CmioConnection *connection)
{
    std::lock_guard<std::mutex> g(m_mutex);
    for (auto it = m_streaming.begin(); it != m_streaming.end(); ++it)
        if (it->get() == connection) {
            m_streaming.erase(it);
            return true;
        }
    return false;
}

bool CMIOExtensionStream::isStreamingFor(const CmioConnection *connection) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    for (const auto &c : m_streaming)
        if (c.get() == connection)
            return true;
    return false;
}

void CMIOExtensionStream::deliverSinkBuffer(const CmioConnection *connection, const SampleBufferRef &sample,
                                            quint64 sequence)
{
    ConsumeHandler handler;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // Searches from the front, so a client's buffers go to its handlers in the order they were
        // queued, one buffer each.
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
            if (it->connection == connection) {
                handler = std::move(it->handler);
                m_pending.erase(it);
                break;
            }
    }
    // Called without the lock, because a handler may ask for the next buffer, which locks m_mutex
    // again. Without a waiting handler the buffer is dropped.
    if (handler)
        handler(sample, sequence, 0, false, QString());
}

void CMIOExtensionStream::failConsumers(const CmioConnection *connection)
{
    std::lock_guard<std::mutex> g(m_mutex);
    // The handlers are discarded without being called, so a consumer gets no notice from here;
    // those waiting for other connections stay.
    m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                   [connection](const Pending &p) { return p.connection == connection; }),
                    m_pending.end());
}

void CMIOExtensionStream::setLocalOutput(CmioStreamOutput *output)
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Takes effect with the next frame that sendSampleBuffer() picks up; null means no local
    // output.
    m_output = output;
}
