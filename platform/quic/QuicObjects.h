/*
 * Defines the state behind the handles and who keeps it alive. A registration holds its
 * connections and sockets, and a connection holds its streams; the links back, from stream to
 * connection and from socket to connection, are weak, so no cycle forms. Code that runs under the
 * lock changes these objects and appends to the registration's events and outbox, which carry
 * shared pointers of their own and so outlast the object's place in the lists. Fields read while
 * the lock is free, such as appClosed, handler and context, are atomic.
 */
#pragma once

// The QUIC layer's objects behind the handles. One lock per registration
// (Registration::mu) guards every connection, stream and socket of it; the
// worker thread does all socket and ngtcp2 work and runs the callbacks after
// releasing the lock.

#include "MsQuic.h"
#include "QuicTls.h"

#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

// What every HQUIC points at.
struct QuicHandleBase
{
    // Set once by the constructor, so code given a bare HQUIC can find out what it is before
    // casting to the derived type.
    enum class Kind { Registration, Configuration, Listener, Connection, Stream };
    explicit QuicHandleBase(Kind k) : kind(k) {}
    virtual ~QuicHandleBase() = default;
    const Kind kind;
    // Both are read during delivery, when the registration's lock is not held, while another
    // thread may be setting them.
    std::atomic<void*> context {nullptr};
    std::atomic<void*> handler {nullptr};
};

namespace quicimpl {

struct Registration;
struct Connection;
struct Listener;

constexpr size_t kMaxDatagram = 1500;
constexpr uint64_t kDefaultIdleTimeoutMs = 30000;

// Monotonic, so a change of the wall clock can't fire or stall ngtcp2's timers. 5 s and 20 ns give
// 5,000,000,020.
inline ngtcp2_tstamp nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<ngtcp2_tstamp>(ts.tv_sec) * NGTCP2_SECONDS + static_cast<ngtcp2_tstamp>(ts.tv_nsec);
}

// Anything that isn't IPv6 is treated as IPv4. The exact length matters, because peerKey and
// pathOf must not take in the unused rest of the storage.
inline socklen_t addrLength(const sockaddr_storage& ss)
{
    return ss.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// The raw bytes of the address as a map key, including family and port, so two ports on one host
// are two peers. Zero bytes inside are kept, since the length is given. Any differing byte,
// padding too, makes another key.
inline std::string peerKey(const sockaddr_storage& ss)
{
    return std::string(reinterpret_cast<const char*>(&ss), addrLength(ss));
}

// Shared between a Configuration and its connections, so a connection keeps its settings and
// credentials after the Configuration is gone.
struct ConfigState
{
    std::vector<std::string> alpn;
    uint64_t idleTimeoutMs = kDefaultIdleTimeoutMs;
    uint16_t peerBidiStreams = 0;
    std::shared_ptr<QuicTlsCredentials> creds;
};

struct Configuration : QuicHandleBase
{
    Configuration() : QuicHandleBase(Kind::Configuration) {}
    Registration* reg = nullptr;
    std::shared_ptr<ConfigState> state = std::make_shared<ConfigState>();
};

// One send waiting for completion. written counts the bytes of data already passed on, and
// endOffset is the stream position just past the last one: a send of 50 bytes that starts at 100
// ends at 150.
struct SendRecord
{
    std::vector<uint8_t> data;
    size_t written = 0;
    uint64_t endOffset = 0;
    bool fin = false;
    void* ctx = nullptr;
};

struct Stream : QuicHandleBase
{
    Stream() : QuicHandleBase(Kind::Stream) {}
    // Weak, because the connection already owns the stream; a strong pointer would keep both alive
    // for good.
    std::weak_ptr<Connection> conn;
    // QUIC stream ids are never negative, so -1 can't match an id that ngtcp2 reports to
    // findStream.
    int64_t id = -1;
    bool remote = false;
    bool finished = false;
    std::atomic<bool> appClosed {false};
    // Holds back the completion of a send with fin until the FIN has gone out.
    bool finSent = false;
    bool blocked = false;
    uint64_t queuedOffset = 0;
    uint64_t ackedOffset = 0;
    std::deque<SendRecord> sends;
};

struct UdpSocket
{
    int fd = -1;
    bool connected = false; // a client's own socket
    sockaddr_storage local {};
    Listener* listener = nullptr;
    // Finds the connection for a peer's address, keyed by peerKey. The entries are weak, so the
    // table doesn't keep an ended connection alive.
    std::map<std::string, std::weak_ptr<Connection>> byPeer;
};

// handshakeCompletedCb sets Connected and endConnection sets Done. In Created and PendingAccept
// closeLocally sends no packet.
enum class ConnState { Created, PendingAccept, Handshaking, Connected, Done };

struct Connection : QuicHandleBase, std::enable_shared_from_this<Connection>
{
    Connection() : QuicHandleBase(Kind::Connection) {}
    // The protocol state goes before the TLS session it works with. Members are destroyed after
    // this body, so serverName is still there when the session is freed. Either pointer is null if
    // the connection never got that far.
    ~Connection() override
    {
        if (nc)
            ngtcp2_conn_del(nc);
        if (session)
            gnutls_deinit(session);
    }
    Registration* reg = nullptr;
    bool server = false;
    ConnState state = ConnState::Created;
    std::atomic<bool> appClosed {false};
    bool handshakeDone = false;
    ngtcp2_conn* nc = nullptr;
    gnutls_session_t session = nullptr;
    // Leads from the TLS session back to the connection: ticketHook and pinHook get it from the
    // session pointer. The session keeps its address, so the Connection must stay where it is.
    ngtcp2_crypto_conn_ref ref {};
    std::shared_ptr<UdpSocket> sock;
    sockaddr_storage remote {};
    std::string serverName; // TLS keeps a pointer to it for the session's life
    std::shared_ptr<ConfigState> config;
    std::vector<std::shared_ptr<Stream>> streams;
    std::vector<std::vector<uint8_t>> earlyPackets; // held until the listener accepts
    ngtcp2_pkt_hd firstHeader {};
    // Needs the Connection to be owned by a shared_ptr already; otherwise shared_from_this throws.
    std::shared_ptr<Connection> keepAlive() { return shared_from_this(); }
};

struct Listener : QuicHandleBase
{
    Listener() : QuicHandleBase(Kind::Listener) {}
    Registration* reg = nullptr;
    std::shared_ptr<UdpSocket> sock;
    std::atomic<bool> stopped {false};
};

// A packet waiting in the outbox. The shared_ptr keeps the socket object until the packet is dealt
// with, even if its connection has ended.
struct Datagram
{
    std::shared_ptr<UdpSocket> sock;
    sockaddr_storage to;
    std::vector<uint8_t> bytes;
};

struct Registration : QuicHandleBase
{
    Registration() : QuicHandleBase(Kind::Registration) {}
    std::mutex mu;
    std::condition_variable connsClosed;
    int wakeFd = -1;
    std::thread worker;
    bool stopWorker = false;
    std::vector<std::shared_ptr<Connection>> conns;  // opened and not yet closed by the application
    // Independent of conns: endConnection takes a connection out of here at once, while conns may
    // hold it until the application closes the handle.
    std::vector<std::shared_ptr<Connection>> live;   // with protocol state to drive
    std::vector<std::shared_ptr<UdpSocket>> sockets; // polled
    std::vector<std::function<void()>> events;
    std::vector<Datagram> outbox;

    void wake()
    {
        // An eventfd takes exactly 8 bytes and adds them to its counter, so several wakes before
        // the worker looks become one.
        const uint64_t one = 1;
        ssize_t n = ::write(wakeFd, &one, sizeof one);
        (void)n;
    }
    void run();
    void readSocket(const std::shared_ptr<UdpSocket>& sock);
    void feed(const std::shared_ptr<Connection>& c, const uint8_t* data, size_t len);
    void flush(const std::shared_ptr<Connection>& c);
    void pruneSockets();
};

// Events (QuicEvents.cpp): queued under the registration's lock, run by
// the worker after it.
enum class EndCause { App, Transport, Peer };
// The caller holds the lock and passes its payload in data; the pointers inside ev are filled in
// at delivery and needn't be set.
void queueConnection(Registration* reg, const std::shared_ptr<Connection>& c, QUIC_CONNECTION_EVENT ev,
                     std::vector<uint8_t> data = {});
void queueStream(Registration* reg, const std::shared_ptr<Stream>& s, QUIC_STREAM_EVENT ev,
                 std::vector<uint8_t> data = {});
QUIC_STREAM_EVENT streamEvent(QUIC_STREAM_EVENT_TYPE type);
QUIC_CONNECTION_EVENT connectionEvent(QUIC_CONNECTION_EVENT_TYPE type);
void finishStream(Registration* reg, const std::shared_ptr<Stream>& s, bool connectionShutdown);
void endConnection(Registration* reg, const std::shared_ptr<Connection>& c, EndCause cause, QUIC_STATUS status,
                   uint64_t code);
void closeLocally(Registration* reg, const std::shared_ptr<Connection>& c, const ngtcp2_connection_close_error& ccerr,
                  EndCause cause, QUIC_STATUS status);
QUIC_STATUS statusOfTlsAlert(uint8_t alert);

// ngtcp2 and TLS glue (QuicCallbacks.cpp).
ngtcp2_conn* getConn(ngtcp2_crypto_conn_ref* ref);
int ackedStreamDataCb(ngtcp2_conn*, int64_t id, uint64_t offset, uint64_t datalen, void* userData, void*);
int ticketHook(gnutls_session_t session, unsigned, unsigned, unsigned incoming, const gnutls_datum_t*);
int pinHook(gnutls_session_t session);
ngtcp2_callbacks makeCallbacks(bool server);
void fillParams(ngtcp2_transport_params* params, const ConfigState& cfg);
ngtcp2_path pathOf(Connection* c);
void failTransport(Registration* reg, const std::shared_ptr<Connection>& c, int liberr);

} // namespace quicimpl
