#pragma once

#include "LogRateLimit.h"
#include "RodarerQueues.h"

#include <quic/MsQuic.h>

#include <QByteArray>
#include <QList>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

struct ZoltQuicServerSettings;
struct ZoltQuicWaits;

// The bridge as a QUIC server on port 4433 ("zolt-vc"): listens until
// standard input gives a line or ends, and starts one send thread per
// stream it hears from (at most StreamSlots at once). Runs on the
// zoltQUIC thread; callbacks on the QUIC worker; one thread per sender.
// The stream table is guarded by m_tableLock.
class ZoltQuicServerMode
{
public:
    static constexpr int StreamSlots = 10;
    static constexpr int TextHeaderBytes = 160;

    ZoltQuicServerMode(RodarerQueues& queues, const ZoltQuicServerSettings& settings, const ZoltQuicWaits& waits);
    ~ZoltQuicServerMode();

    void run();

    // The option texts the settings give ("-server", "-cert_file:", ...).
    static QList<QByteArray> argumentsFor(const ZoltQuicServerSettings& settings);

private:
    struct Slot
    {
        HQUIC stream = nullptr;
        std::vector<uint8_t> data;
        QUIC_BUFFER descriptor {0, nullptr};
        int packets = 0;
        std::thread sender;
    };

    bool loadConfiguration(const QList<QByteArray>& args);
    void startSending(HQUIC stream);
    void ServerStartSend(int slot);
    void logReceived(HQUIC stream, const QUIC_BUFFER& first);

    static QUIC_STATUS listenerCallback(HQUIC listener, void* context, QUIC_LISTENER_EVENT* event);
    static QUIC_STATUS connectionCallback(HQUIC connection, void* context, QUIC_CONNECTION_EVENT* event);
    static QUIC_STATUS streamCallback(HQUIC stream, void* context, QUIC_STREAM_EVENT* event);

    RodarerQueues& m_queues;
    const ZoltQuicServerSettings& m_settings;
    const ZoltQuicWaits& m_waits;
    const QUIC_API_TABLE* m_api = nullptr;
    HQUIC m_registration = nullptr;
    HQUIC m_configuration = nullptr;

    std::mutex m_tableLock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_sendRunning = false;
    Slot m_slots[StreamSlots];
    std::vector<std::thread> m_finished; // ended senders, joined at the end

    // Any host may send packets: the lines about connections that never
    // completed a handshake are budgeted; those of connected peers all go.
    bool connectionLineAllowed(HQUIC connection, QUIC_CONNECTION_EVENT_TYPE type);

    std::mutex m_logLock;
    std::FILE* m_log = nullptr;
    int m_logLines = 0;
    qint64 m_logBytes = 0; // written to the received-data log
    LogRateLimit m_connectionLines; // under m_logLock
    std::set<HQUIC> m_connected;    // under m_logLock
};
