/*
 * Drives one client connection through MsQuic and records what happens on it. connect() opens the
 * library, loads the CA file and starts the handshake; the connected event then opens the stream,
 * and send() works from that point on. The callbacks write the stream handle, received bytes and
 * statuses under m_lock, and the getters return copies under the same lock, so a test can poll
 * from its own thread. close() may be called early, and the destructor calls it again.
 */
#include "QuicTestClient.h"

#include <cstring>

QuicTestClient::~QuicTestClient()
{
    close();
}

// Success means only that the handshake was started; streamOpen() tells when the client can send.
// After a failure, the handles opened so far stay in the members for close() to release.
QUIC_STATUS QuicTestClient::connect(const QString& caFile, uint16_t port)
{
    QUIC_STATUS status = m_quic.open("test-client", nullptr);
    if (QUIC_FAILED(status))
        return status;
    // Kept in a member so that the pointer put in CaFile stays valid after this function returns.
    m_caFile = caFile.toUtf8();
    QUIC_CREDENTIAL_CONFIG credentials;
    std::memset(&credentials, 0, sizeof credentials);
    credentials.Type = QUIC_CREDENTIAL_TYPE_NONE;
    credentials.Flags = QUIC_CREDENTIAL_FLAG_CLIENT;
    credentials.CaFile = m_caFile.constData();
    if (QUIC_FAILED(status = m_quic.api->ConfigurationLoadCredential(m_quic.configuration, &credentials)))
        return status;
    HQUIC connection = nullptr;
    if (QUIC_FAILED(status = m_quic.api->ConnectionOpen(m_quic.registration, connectionCallback, this, &connection)))
        return status;
    {
        // Stored before ConnectionStart(), because events can arrive on the worker as soon as the
        // connection starts, and the shutdown event compares its handle with this one.
        QMutexLocker lock(&m_lock);
        m_connection = connection;
    }
    return m_quic.api->ConnectionStart(connection, m_quic.configuration, QUIC_ADDRESS_FAMILY_UNSPEC, "127.0.0.1", port);
}

bool QuicTestClient::streamOpen() const
{
    QMutexLocker lock(&m_lock);
    return m_stream != nullptr;
}

// True means the send was queued, not delivered. The context comes back with the completion event
// and is then listed by completedSends(); before the stream is open the result is false.
bool QuicTestClient::send(const QByteArray& bytes, quintptr context)
{
    QMutexLocker lock(&m_lock);
    if (!m_stream)
        return false;
    QUIC_BUFFER buffer {static_cast<uint32_t>(bytes.size()), reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.constData()))};
    return QUIC_SUCCEEDED(m_quic.api->StreamSend(m_stream, &buffer, 1, QUIC_SEND_FLAG_NONE, reinterpret_cast<void*>(context)));
}

QByteArray QuicTestClient::received() const
{
    QMutexLocker lock(&m_lock);
    return m_received;
}

QList<QPair<quint64, int>> QuicTestClient::receives() const
{
    QMutexLocker lock(&m_lock);
    return m_receives;
}

QList<quintptr> QuicTestClient::completedSends() const
{
    QMutexLocker lock(&m_lock);
    return m_completed;
}

bool QuicTestClient::shutDown() const
{
    QMutexLocker lock(&m_lock);
    return m_shutDown;
}

QUIC_STATUS QuicTestClient::transportStatus() const
{
    QMutexLocker lock(&m_lock);
    return m_transportStatus;
}

void QuicTestClient::closeConnection()
{
    QMutexLocker lock(&m_lock);
    if (m_quic.api && m_connection)
        m_quic.api->ConnectionClose(m_connection);
    // Clearing both handles makes a repeated call do nothing and makes send() return false from
    // here on.
    m_connection = nullptr;
    m_stream = nullptr;
}

void QuicTestClient::close()
{
    if (!m_quic.api)
        return;
    // The connection goes first because closing a registration waits until its connections are
    // gone.
    closeConnection();
    m_quic.close();
}

QUIC_STATUS QuicTestClient::connectionCallback(HQUIC connection, void* context, QUIC_CONNECTION_EVENT* event)
{
    auto* self = static_cast<QuicTestClient*>(context);
    QMutexLocker lock(&self->m_lock);
    if (event->Type == QUIC_CONNECTION_EVENT_CONNECTED) {
        HQUIC stream = nullptr;
        if (QUIC_SUCCEEDED(self->m_quic.api->StreamOpen(connection, QUIC_STREAM_OPEN_FLAG_NONE, streamCallback, self, &stream))) {
            // The immediate flag announces the stream to the peer at once instead of with the
            // first data. The handle is published only after a successful start, so streamOpen()
            // is never true for a stream that failed to start.
            if (QUIC_SUCCEEDED(self->m_quic.api->StreamStart(stream, QUIC_STREAM_START_FLAG_IMMEDIATE)))
                self->m_stream = stream;
            else
                self->m_quic.api->StreamClose(stream);
        }
    } else if (event->Type == QUIC_CONNECTION_EVENT_SHUTDOWN_INITIATED_BY_TRANSPORT) {
        // Stays at success unless the transport itself ends the connection, for example on a
        // failed handshake or an idle timeout.
        self->m_transportStatus = event->SHUTDOWN_INITIATED_BY_TRANSPORT.Status;
    } else if (event->Type == QUIC_CONNECTION_EVENT_SHUTDOWN_COMPLETE) {
        self->m_shutDown = true;
        self->m_quic.api->ConnectionClose(connection);
        if (self->m_connection == connection) {
            self->m_connection = nullptr;
            self->m_stream = nullptr;
        }
    }
    return QUIC_STATUS_SUCCESS;
}

QUIC_STATUS QuicTestClient::streamCallback(HQUIC stream, void* context, QUIC_STREAM_EVENT* event)
{
    auto* self = static_cast<QuicTestClient*>(context);
    QMutexLocker lock(&self->m_lock);
    if (event->Type == QUIC_STREAM_EVENT_RECEIVE) {
        // One entry per receive event: 100 bytes followed by 50 are recorded as (0, 100) and (100,
        // 50), however many buffers each event carries.
        self->m_receives << qMakePair(quint64(event->RECEIVE.AbsoluteOffset), int(event->RECEIVE.TotalBufferLength));
        for (uint32_t i = 0; i < event->RECEIVE.BufferCount; ++i)
            self->m_received.append(reinterpret_cast<const char*>(event->RECEIVE.Buffers[i].Buffer),
                                    int(event->RECEIVE.Buffers[i].Length));
    } else if (event->Type == QUIC_STREAM_EVENT_SEND_COMPLETE && !event->SEND_COMPLETE.Canceled) {
        // Canceled sends are left out, so a context that never shows up here was not necessarily
        // still pending.
        self->m_completed << reinterpret_cast<quintptr>(event->SEND_COMPLETE.ClientContext);
    } else if (event->Type == QUIC_STREAM_EVENT_SHUTDOWN_COMPLETE) {
        if (self->m_stream == stream)
            self->m_stream = nullptr;
        self->m_quic.api->StreamClose(stream);
    }
    return QUIC_STATUS_SUCCESS;
}
