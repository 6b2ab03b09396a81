#pragma once

#include "QuicPcmSink.h"
#include "RodarerQueues.h"

#include <quic/MsQuic.h>

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

class QTimer;

// The waits of the bridge, in one place so tests can shorten them.
struct ZoltQuicWaits
{
    int idleTimeoutMs = 30000;     // QUIC idle timeout of both modes
    int closeSleepMs = 5000;       // after the registration close, before the library closes
    int retrySleepMs = 2000;       // after the client ends, before retryConn
    int peerShutdownWaitMs = 2000; // the connection callback's pause on a peer shutdown
    int serverIdleSleepMs = 3000;  // a server send thread's round while nothing is staged
};

// What the device's certificate is checked against: a CA file, or the
// SHA-256 digest of the certificate itself; with neither, the system store.
struct ZoltQuicTrust
{
    QString caFile;
    QByteArray pinSha256; // 32 bytes or empty
};

// Server mode's credentials. The password only ever reaches the key loader.
struct ZoltQuicServerSettings
{
    QString certFile = QStringLiteral("rootCA.crt");
    QString keyFile = QStringLiteral("rootCA.key");
    QString keyPassword = QStringLiteral("9067");
    QString certHash;   // 40 hex digits: the certificate with this SHA-1 thumbprint in certFolder
    QString certFolder; // where certHash is looked up
    // An address or an interface's name (its first IPv4 address, else its
    // first); empty: 127.0.0.1. Never every address.
    QString listen;
};

// The application's half of the audio bridge to a networked speakerphone:
// one QUIC connection to UDP port 4433 ("zolt-vc") with one bidirectional
// stream that carries audio packets both ways.
// Threads: the constructor, the ticks and the setters run on the GUI thread;
// run() and the connection set-up on this QThread; the callbacks on the QUIC
// worker thread. Handles are guarded by m_handleLock, flags are atomic.
class zoltQUIC : public QThread, public QuicPcmSink
{
    Q_OBJECT

public:
    static constexpr uint16_t Port = 4433;

    explicit zoltQUIC(QObject* parent = nullptr);
    ~zoltQUIC() override;

    static zoltQUIC* instance();

    // Takes a client down without holding the calling (GUI) thread: its
    // ticks stop and its connection is shut down here, and a worker waits
    // for its thread to end (the library's close) and deletes it. The
    // application's exit waits for these workers.
    static void endLater(zoltQUIC* client);

    void setServerMode(bool on) { m_serverMode = on; }
    bool serverMode() const { return m_serverMode; }
    void setTargetAddress(const QString& address);
    QString targetAddress() const;
    void setWaits(const ZoltQuicWaits& waits) { m_waits = waits; }
    void setTrust(const ZoltQuicTrust& trust) { m_trust = trust; }
    void setServerSettings(const ZoltQuicServerSettings& settings) { m_serverSettings = settings; }

    void setClientSenderStatus(bool run);
    void setWebUIVDRunning(bool running);
    bool webUIVDRunning() const { return m_webUiRunning; }
    bool senderStopped() const { return m_senderStopped; }
    bool connectionOpen() const { return m_connectionOpen; }
    bool streamOpen() const;
    // Send buffers handed to the stream and not yet acknowledged.
    int sendsInFlight() const;

    RodarerQueues& clientQueues() { return m_client; }

    // The virtual speaker's chunks, as updateClientSenderBuffer(pcm, true).
    void pushPcm(const QByteArray& pcm) override;
    // Hands every received chunk to sink (directly, on the GUI thread).
    void connectMicSink(QuicPcmSink* sink);

public slots:
    void updateClientSenderBuffer(QByteArray data, bool enableVspkDataStream);
    void updateServerSenderBuffer(QByteArray data);
    void mac_clientStartSend_RodarerByTimer();
    void mac_clientStartSend_Rodarer_recvByTimer();

signals:
    void retryConn();
    void updateVMicRawData(QByteArray data);

protected:
    void run() override;

private:
    struct SendBuffer
    {
        QUIC_BUFFER descriptor {0, nullptr};
        std::vector<uint8_t> data;
        bool inFlight = false;
    };

    void runQUICClient(const QList<QByteArray>& args);
    void RunClient(const QList<QByteArray>& args);
    void openStream(HQUIC connection);
    void closeConnectionIfOpen(const char* before, const char* after);
    SendBuffer* freeSendBufferLocked();

    static QUIC_STATUS clientConnectionCallback(HQUIC connection, void* context, QUIC_CONNECTION_EVENT* event);
    static QUIC_STATUS ClientStreamCallback(HQUIC stream, void* context, QUIC_STREAM_EVENT* event);

    std::atomic<bool> m_serverMode {false};
    mutable QMutex m_targetLock;
    QString m_targetAddress;
    ZoltQuicWaits m_waits;
    ZoltQuicTrust m_trust;
    ZoltQuicServerSettings m_serverSettings;

    std::atomic<const QUIC_API_TABLE*> m_api {nullptr};
    HQUIC m_registration = nullptr;  // client thread only
    HQUIC m_configuration = nullptr; // client thread only

    mutable QMutex m_handleLock; // the connection, the stream and the send buffers
    HQUIC m_connection = nullptr;
    HQUIC m_stream = nullptr;
    bool m_shutdownIssued = false;
    std::vector<std::unique_ptr<SendBuffer>> m_sendBuffers;

    std::atomic<bool> m_connectionOpen {false};
    std::atomic<bool> m_senderStopped {false};
    std::atomic<bool> m_webUiRunning {false};
    std::atomic<bool> m_streamDataEnabled {true};

    RodarerQueues m_client;
    RodarerQueues m_server;
    QTimer* m_sendTimer = nullptr;
    QTimer* m_receiveTimer = nullptr;
};
