#include "QuicTestClient.h"

#include <cstring>

namespace {
const char kAlpn[] = "zolt-vc";
}

QuicTestClient::~QuicTestClient()
{
    close();
}

QUIC_STATUS QuicTestClient::connect(const QString& caFile, uint16_t port)
{
    QUIC_STATUS status = MsQuicOpenVersion(QUIC_API_VERSION_2, &m_api);
    if (QUIC_FAILED(status))
        return status;
    const QUIC_REGISTRATION_CONFIG config {"test-client", QUIC_EXECUTION_PROFILE_LOW_LATENCY};
    if (QUIC_FAILED(status = m_api->RegistrationOpen(&config, &m_registration)))
        return status;
    const QUIC_BUFFER alpn {7, reinterpret_cast<uint8_t*>(const_cast<char*>(kAlpn))};
    if (QUIC_FAILED(status = m_api->ConfigurationOpen(m_registration, &alpn, 1, nullptr, 0, nullptr, &m_configuration)))
        return status;
    m_caFile = caFile.toUtf8();
    QUIC_CREDENTIAL_CONFIG credentials;
    std::memset(&credentials, 0, sizeof credentials);
    credentials.Type = QUIC_CREDENTIAL_TYPE_NONE;
    credentials.Flags = QUIC_CREDENTIAL_FLAG_CLIENT;
    credentials.CaFile = m_caFile.constData();
    if (QUIC_FAILED(status = m_api->ConfigurationLoadCredential(m_configuration, &credentials)))
        return status;
    HQUIC connection = nullptr;
    if (QUIC_FAILED(status = m_api->ConnectionOpen(m_registration, connectionCallback, this, &connection)))
        return status;
    {
        QMutexLocker lock(&m_lock);
        m_connection = connection;
    }
    return m_api->ConnectionStart(connection, m_configuration, QUIC_ADDRESS_FAMILY_UNSPEC, "127.0.0.1", port);
}

bool QuicTestClient::streamOpen() const
{
    QMutexLocker lock(&m_lock);
    return m_stream != nullptr;
}

bool QuicTestClient::send(const QByteArray& bytes, quintptr context)
{
    QMutexLocker lock(&m_lock);
    if (!m_stream)
        return false;
    QUIC_BUFFER buffer {static_cast<uint32_t>(bytes.size()), reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.constData()))};
    return QUIC_SUCCEEDED(m_api->StreamSend(m_stream, &buffer, 1, QUIC_SEND_FLAG_NONE, reinterpret_cast<void*>(context)));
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
    if (m_api && m_connection)
        m_api->ConnectionClose(m_connection);
    m_connection = nullptr;
    m_stream = nullptr;
}

void QuicTestClient::close()
{
    if (!m_api)
        return;
    closeConnection();
    if (m_configuration)
        m_api->ConfigurationClose(m_configuration);
    m_configuration = nullptr;
    if (m_registration)
        m_api->RegistrationClose(m_registration);
    m_registration = nullptr;
    MsQuicClose(m_api);
    m_api = nullptr;
}

QUIC_STATUS QuicTestClient::connectionCallback(HQUIC connection, void* context, QUIC_CONNECTION_EVENT* event)
{
    auto* self = static_cast<QuicTestClient*>(context);
    QMutexLocker lock(&self->m_lock);
    if (event->Type == QUIC_CONNECTION_EVENT_CONNECTED) {
        HQUIC stream = nullptr;
        if (QUIC_SUCCEEDED(self->m_api->StreamOpen(connection, QUIC_STREAM_OPEN_FLAG_NONE, streamCallback, self, &stream))) {
            if (QUIC_SUCCEEDED(self->m_api->StreamStart(stream, QUIC_STREAM_START_FLAG_IMMEDIATE)))
                self->m_stream = stream;
            else
                self->m_api->StreamClose(stream);
        }
    } else if (event->Type == QUIC_CONNECTION_EVENT_SHUTDOWN_INITIATED_BY_TRANSPORT) {
        self->m_transportStatus = event->SHUTDOWN_INITIATED_BY_TRANSPORT.Status;
    } else if (event->Type == QUIC_CONNECTION_EVENT_SHUTDOWN_COMPLETE) {
        self->m_shutDown = true;
        self->m_api->ConnectionClose(connection);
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
        self->m_receives << qMakePair(quint64(event->RECEIVE.AbsoluteOffset), int(event->RECEIVE.TotalBufferLength));
        for (uint32_t i = 0; i < event->RECEIVE.BufferCount; ++i)
            self->m_received.append(reinterpret_cast<const char*>(event->RECEIVE.Buffers[i].Buffer),
                                    int(event->RECEIVE.Buffers[i].Length));
    } else if (event->Type == QUIC_STREAM_EVENT_SEND_COMPLETE && !event->SEND_COMPLETE.Canceled) {
        self->m_completed << reinterpret_cast<quintptr>(event->SEND_COMPLETE.ClientContext);
    } else if (event->Type == QUIC_STREAM_EVENT_SHUTDOWN_COMPLETE) {
        if (self->m_stream == stream)
            self->m_stream = nullptr;
        self->m_api->StreamClose(stream);
    }
    return QUIC_STATUS_SUCCESS;
}
