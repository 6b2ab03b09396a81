/*
 * Plays the device's side of the link: a loopback listener that accepts one connection at a time
 * and collects what arrives on its stream. Control passes from listenerCallback to
 * connectionCallback to streamCallback, each installing the next handler on the new handle with
 * the peer itself as context. The callbacks run on MsQuic's workers and share handles, counters
 * and received data with the test's thread under m_lock. start() must succeed before a client can
 * connect, and stop() releases everything, including after a start() that failed halfway.
 */
#include "QuicTestPeer.h"

#include <cstring>

QuicTestPeer::~QuicTestPeer()
{
    stop();
}

QUIC_STATUS QuicTestPeer::start(const Options& options)
{
    // Set before the listener exists, because streamCallback reads it once data arrives.
    m_keep = options.keepBytes;
    QUIC_SETTINGS settings;
    std::memset(&settings, 0, sizeof settings);
    settings.IdleTimeoutMs = static_cast<uint64_t>(options.idleTimeoutMs);
    // MsQuic ignores a value whose IsSet bit is clear, so each setting needs both lines.
    settings.IsSet.IdleTimeoutMs = 1;
    // By default a peer may open no streams at all; one bidirectional stream lets the client open
    // its own.
    settings.PeerBidiStreamCount = 1;
    settings.IsSet.PeerBidiStreamCount = 1;
    QUIC_STATUS status = m_quic.open("halo80-peer", &settings);
    if (QUIC_FAILED(status))
        return status;
    const QByteArray cert = options.certFile.toUtf8();
    const QByteArray key = options.keyFile.toUtf8();
    const QByteArray password = options.keyPassword.toUtf8();
    // An empty password is passed as null, for a key file without protection. The three byte
    // arrays must live until the credential is loaded, since this struct only points into them.
    QUIC_CERTIFICATE_FILE_PROTECTED files {key.constData(), cert.constData(),
                                           password.isEmpty() ? nullptr : password.constData()};
    QUIC_CREDENTIAL_CONFIG credentials;
    std::memset(&credentials, 0, sizeof credentials);
    credentials.Type = QUIC_CREDENTIAL_TYPE_CERTIFICATE_FILE_PROTECTED;
    credentials.CertificateFileProtected = &files;
    status = m_quic.api->ConfigurationLoadCredential(m_quic.configuration, &credentials);
    if (QUIC_FAILED(status))
        return status;
    status = m_quic.api->ListenerOpen(m_quic.registration, listenerCallback, this, &m_listener);
    if (QUIC_FAILED(status))
        return status;
    QUIC_ADDR address;
    QuicAddrFromString("127.0.0.1", options.port, &address);
    return m_quic.api->ListenerStart(m_listener, QuicTestHandles::alpn(), 1, &address);
}

void QuicTestPeer::stop()
{
    if (!m_quic.api)
        return;
    // Closed first so that no new connection can arrive during the rest of the teardown. It
    // happens outside m_lock because closing a listener waits for its running callbacks, and
    // listenerCallback takes that lock.
    if (m_listener)
        m_quic.api->ListenerClose(m_listener);
    m_listener = nullptr;
    {
        QMutexLocker lock(&m_lock);
        if (m_connection)
            m_quic.api->ConnectionClose(m_connection);
        m_connection = nullptr;
        m_stream = nullptr;
    }
    m_quic.close();
}

int QuicTestPeer::connections() const
{
    QMutexLocker lock(&m_lock);
    return m_connections;
}

bool QuicTestPeer::connected() const
{
    QMutexLocker lock(&m_lock);
    return m_connected;
}

bool QuicTestPeer::streamSeen() const
{
    QMutexLocker lock(&m_lock);
    return m_stream != nullptr;
}

QByteArray QuicTestPeer::received() const
{
    QMutexLocker lock(&m_lock);
    return m_received;
}

qint64 QuicTestPeer::receivedBytes() const
{
    QMutexLocker lock(&m_lock);
    return m_receivedBytes;
}

QList<int> QuicTestPeer::indicationLengths() const
{
    QMutexLocker lock(&m_lock);
    return m_lengths;
}

// Splits the bytes into separate sends: 10 bytes with piece 4 go out as 4, 4 and 2. A piece of
// zero or less sends everything at once, and empty input returns true without sending. When a send
// fails, the pieces before it are already queued.
bool QuicTestPeer::send(const QByteArray& bytes, int piece)
{
    QMutexLocker lock(&m_lock);
    if (!m_stream)
        return false;
    const int step = piece > 0 ? piece : bytes.size();
    for (int pos = 0; pos < bytes.size(); pos += step) {
        QUIC_BUFFER buffer {static_cast<uint32_t>(qMin(step, bytes.size() - pos)),
                            reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.constData() + pos))};
        if (QUIC_FAILED(m_quic.api->StreamSend(m_stream, &buffer, 1, QUIC_SEND_FLAG_NONE, nullptr)))
            return false;
    }
    return true;
}

void QuicTestPeer::shutdownConnection(uint64_t errorCode)
{
    QMutexLocker lock(&m_lock);
    // This only begins the shutdown; the handle stays set until the shutdown-complete event closes
    // and clears it.
    if (m_connection)
        m_quic.api->ConnectionShutdown(m_connection, QUIC_CONNECTION_SHUTDOWN_FLAG_NONE, errorCode);
}

QUIC_STATUS QuicTestPeer::listenerCallback(HQUIC, void* context, QUIC_LISTENER_EVENT* event)
{
    auto* self = static_cast<QuicTestPeer*>(context);
    if (event->Type != QUIC_LISTENER_EVENT_NEW_CONNECTION)
        return QUIC_STATUS_NOT_SUPPORTED;
    {
        QMutexLocker lock(&self->m_lock);
        // The slot is freed only at shutdown-complete, so a client that reconnects before then is
        // refused. Refused attempts are not counted in m_connections.
        if (self->m_connection)
            return QUIC_STATUS_CONNECTION_REFUSED; // one device, one client
        self->m_connection = event->NEW_CONNECTION.Connection;
        ++self->m_connections;
    }
    // The handler has to be in place before this callback accepts the connection, or its first
    // events would have nowhere to go.
    self->m_quic.api->SetCallbackHandler(event->NEW_CONNECTION.Connection, reinterpret_cast<void*>(connectionCallback),
                                    self);
    // The handshake needs the certificate in this configuration and cannot go on until it is set.
    return self->m_quic.api->ConnectionSetConfiguration(event->NEW_CONNECTION.Connection, self->m_quic.configuration);
}

QUIC_STATUS QuicTestPeer::connectionCallback(HQUIC connection, void* context, QUIC_CONNECTION_EVENT* event)
{
    auto* self = static_cast<QuicTestPeer*>(context);
    QMutexLocker lock(&self->m_lock);
    switch (event->Type) {
    case QUIC_CONNECTION_EVENT_CONNECTED:
        self->m_connected = true;
        break;
    case QUIC_CONNECTION_EVENT_PEER_STREAM_STARTED:
        self->m_stream = event->PEER_STREAM_STARTED.Stream;
        // A stream started by the peer arrives without a handler, so it is set before returning,
        // ahead of the first receive event.
        self->m_quic.api->SetCallbackHandler(self->m_stream, reinterpret_cast<void*>(streamCallback), self);
        break;
    case QUIC_CONNECTION_EVENT_SHUTDOWN_COMPLETE:
        self->m_quic.api->ConnectionClose(connection);
        // m_connections is left alone here, so it remains a running total while connected() drops
        // back to false.
        if (self->m_connection == connection) {
            self->m_connection = nullptr;
            self->m_stream = nullptr;
            self->m_connected = false;
        }
        break;
    default:
        break;
    }
    return QUIC_STATUS_SUCCESS;
}

QUIC_STATUS QuicTestPeer::streamCallback(HQUIC stream, void* context, QUIC_STREAM_EVENT* event)
{
    auto* self = static_cast<QuicTestPeer*>(context);
    QMutexLocker lock(&self->m_lock);
    switch (event->Type) {
    case QUIC_STREAM_EVENT_RECEIVE:
        // Counted even when bytes are not kept, so long runs can check totals without storing the
        // data. An event of 300 bytes in buffers of 200 and 100 adds 300 here and one length of
        // 300, but calls the hook twice.
        self->m_receivedBytes += static_cast<qint64>(event->RECEIVE.TotalBufferLength);
        if (self->m_keep)
            self->m_lengths << static_cast<int>(event->RECEIVE.TotalBufferLength);
        for (uint32_t i = 0; i < event->RECEIVE.BufferCount; ++i) {
            const char* data = reinterpret_cast<const char*>(event->RECEIVE.Buffers[i].Buffer);
            const int length = static_cast<int>(event->RECEIVE.Buffers[i].Length);
            if (self->m_keep)
                self->m_received.append(data, length);
            // The hook runs on the worker with m_lock held, so a slow one delays the getters and
            // further events. The data belongs to MsQuic and must be copied if it is needed after
            // the callback.
            if (self->m_hook)
                self->m_hook(data, length);
        }
        break;
    case QUIC_STREAM_EVENT_SHUTDOWN_COMPLETE:
        // Cleared before the handle is closed, so that send() and streamSeen() stop treating it as
        // open.
        if (self->m_stream == stream)
            self->m_stream = nullptr;
        self->m_quic.api->StreamClose(stream);
        break;
    default:
        break;
    }
    return QUIC_STATUS_SUCCESS;
}
