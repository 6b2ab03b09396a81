#pragma once

#include "QuicTestHandles.h"

#include <quic/MsQuic.h>

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <functional>

// A stand-in for the networked speakerphone (HALO80): a QUIC server on
// 127.0.0.1 that accepts "zolt-vc", records every byte and receive
// indication of the client's stream, and sends scripted bytes back on it.
// Its callbacks run on its own QUIC worker; the recordings are locked.
class QuicTestPeer
{
public:
    struct Options
    {
        QString certFile;
        QString keyFile;
        QString keyPassword;
        uint16_t port = 4433;
        int idleTimeoutMs = 30000;
        bool keepBytes = true; // false: count them only
    };

    QuicTestPeer() = default;
    ~QuicTestPeer();

    // QUIC_STATUS_ADDRESS_IN_USE when the port is taken.
    QUIC_STATUS start(const Options& options);
    void stop();

    int connections() const;
    bool streamSeen() const;
    bool connected() const;
    QByteArray received() const;
    qint64 receivedBytes() const;
    // Called on the QUIC worker with each chunk as it arrives (set before start).
    void setReceiveHook(std::function<void(const char* data, int length)> hook) { m_hook = std::move(hook); }
    QList<int> indicationLengths() const;

    // Sends bytes on the client's stream, in sends of at most piece bytes.
    bool send(const QByteArray& bytes, int piece = 0);
    // Closes the connection from this side with an application error.
    void shutdownConnection(uint64_t errorCode = 0);

private:
    static QUIC_STATUS listenerCallback(HQUIC listener, void* context, QUIC_LISTENER_EVENT* event);
    static QUIC_STATUS connectionCallback(HQUIC connection, void* context, QUIC_CONNECTION_EVENT* event);
    static QUIC_STATUS streamCallback(HQUIC stream, void* context, QUIC_STREAM_EVENT* event);

    QuicTestHandles m_quic;
    HQUIC m_listener = nullptr;

    mutable QMutex m_lock;
    HQUIC m_connection = nullptr;
    HQUIC m_stream = nullptr;
    int m_connections = 0;
    bool m_connected = false;
    QByteArray m_received;
    qint64 m_receivedBytes = 0;
    bool m_keep = true;
    std::function<void(const char*, int)> m_hook;
    QList<int> m_lengths;
};
