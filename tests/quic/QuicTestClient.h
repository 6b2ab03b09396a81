#pragma once

#include "QuicTestHandles.h"

#include <quic/MsQuic.h>

#include <QByteArray>
#include <QList>
#include <QPair>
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
    bool send(const QByteArray& bytes, quintptr context = 0);
    // Closes the connection only (the registration stays).
    void closeConnection();
    // Closes the connection, the configuration and the registration.
    void close();
    HQUIC registration() const { return m_quic.registration; }
    // For a test that closed the registration itself.
    void forgetRegistration() { m_quic.registration = nullptr; }

    // What arrived: stream bytes, the offset and length of every receive,
    // the contexts of completed sends, the connection's shutdown status.
    QByteArray received() const;
    QList<QPair<quint64, int>> receives() const;
    QList<quintptr> completedSends() const;
    bool shutDown() const;
    QUIC_STATUS transportStatus() const;

private:
    static QUIC_STATUS connectionCallback(HQUIC connection, void* context, QUIC_CONNECTION_EVENT* event);
    static QUIC_STATUS streamCallback(HQUIC stream, void* context, QUIC_STREAM_EVENT* event);

    QuicTestHandles m_quic;
    mutable QMutex m_lock;
    HQUIC m_connection = nullptr;
    HQUIC m_stream = nullptr;
    QByteArray m_caFile;
    QByteArray m_received;
    QList<QPair<quint64, int>> m_receives;
    QList<quintptr> m_completed;
    bool m_shutDown = false;
    QUIC_STATUS m_transportStatus = QUIC_STATUS_SUCCESS;
};
