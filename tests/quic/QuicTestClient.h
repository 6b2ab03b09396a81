#pragma once

#include <quic/MsQuic.h>

#include <QByteArray>
#include <QMutex>
#include <QString>

// A bare QUIC client for the server-mode tests: connects to 127.0.0.1 with
// "zolt-vc", opens one stream once connected and sends on it. Callbacks on
// its own QUIC worker; state locked.
class QuicTestClient
{
public:
    ~QuicTestClient();

    QUIC_STATUS connect(const QString& caFile, uint16_t port = 4433);
    bool streamOpen() const;
    bool send(const QByteArray& bytes);
    void close();

private:
    static QUIC_STATUS connectionCallback(HQUIC connection, void* context, QUIC_CONNECTION_EVENT* event);
    static QUIC_STATUS streamCallback(HQUIC stream, void* context, QUIC_STREAM_EVENT* event);

    const QUIC_API_TABLE* m_api = nullptr;
    HQUIC m_registration = nullptr;
    HQUIC m_configuration = nullptr;
    mutable QMutex m_lock;
    HQUIC m_connection = nullptr;
    HQUIC m_stream = nullptr;
    QByteArray m_caFile;
};
