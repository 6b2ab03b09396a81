#include "MsQuic.h"

#include "QuicTls.h"

#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <gnutls/crypto.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

// Handles. One lock per registration guards every connection, stream and
// socket of it; the worker thread does all socket and ngtcp2 work and runs
// the callbacks after releasing the lock.
struct QuicHandleBase
{
    enum class Kind { Registration, Configuration, Listener, Connection, Stream };
    explicit QuicHandleBase(Kind k) : kind(k) {}
    virtual ~QuicHandleBase() = default;
    const Kind kind;
    std::atomic<void*> context {nullptr};
    std::atomic<void*> handler {nullptr};
};

namespace {

struct Registration;
struct Connection;
struct Listener;

constexpr size_t kMaxDatagram = 1500;
constexpr uint64_t kDefaultIdleTimeoutMs = 30000;

ngtcp2_tstamp nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<ngtcp2_tstamp>(ts.tv_sec) * NGTCP2_SECONDS + static_cast<ngtcp2_tstamp>(ts.tv_nsec);
}

socklen_t addrLength(const sockaddr_storage& ss)
{
    return ss.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

std::string peerKey(const sockaddr_storage& ss)
{
    return std::string(reinterpret_cast<const char*>(&ss), addrLength(ss));
}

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
    std::weak_ptr<Connection> conn;
    int64_t id = -1;
    bool remote = false;
    bool finished = false;
    std::atomic<bool> appClosed {false};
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
    std::map<std::string, std::weak_ptr<Connection>> byPeer;
};

enum class ConnState { Created, PendingAccept, Handshaking, Connected, Done };

struct Connection : QuicHandleBase, std::enable_shared_from_this<Connection>
{
    Connection() : QuicHandleBase(Kind::Connection) {}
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
    ngtcp2_crypto_conn_ref ref {};
    std::shared_ptr<UdpSocket> sock;
    sockaddr_storage remote {};
    std::string serverName; // TLS keeps a pointer to it for the session's life
    std::shared_ptr<ConfigState> config;
    std::vector<std::shared_ptr<Stream>> streams;
    std::vector<std::vector<uint8_t>> earlyPackets; // held until the listener accepts
    ngtcp2_pkt_hd firstHeader {};
    std::shared_ptr<Connection> keepAlive() { return shared_from_this(); }
};

struct Listener : QuicHandleBase
{
    Listener() : QuicHandleBase(Kind::Listener) {}
    Registration* reg = nullptr;
    std::shared_ptr<UdpSocket> sock;
    std::atomic<bool> stopped {false};
};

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
    std::vector<std::shared_ptr<Connection>> live;   // with protocol state to drive
    std::vector<std::shared_ptr<UdpSocket>> sockets; // polled
    std::vector<std::function<void()>> events;
    std::vector<Datagram> outbox;

    void wake()
    {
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

// ---------------------------------------------------------------- events

void deliverConnection(const std::shared_ptr<Connection>& c, QUIC_CONNECTION_EVENT* ev)
{
    if (c->appClosed)
        return;
    auto handler = reinterpret_cast<QUIC_CONNECTION_CALLBACK_HANDLER>(c->handler.load());
    if (handler)
        handler(c.get(), c->context.load(), ev);
}

void deliverStream(const std::shared_ptr<Stream>& s, QUIC_STREAM_EVENT* ev)
{
    if (s->appClosed)
        return;
    auto handler = reinterpret_cast<QUIC_STREAM_CALLBACK_HANDLER>(s->handler.load());
    if (handler)
        handler(s.get(), s->context.load(), ev);
}

void queueConnection(Registration* reg, const std::shared_ptr<Connection>& c, QUIC_CONNECTION_EVENT ev,
                     std::vector<uint8_t> data = {})
{
    reg->events.push_back([c, ev, data]() mutable {
        if (ev.Type == QUIC_CONNECTION_EVENT_RESUMPTION_TICKET_RECEIVED) {
            ev.RESUMPTION_TICKET_RECEIVED.ResumptionTicket = data.data();
            ev.RESUMPTION_TICKET_RECEIVED.ResumptionTicketLength = static_cast<uint32_t>(data.size());
        } else if (ev.Type == QUIC_CONNECTION_EVENT_CONNECTED) {
            ev.CONNECTED.NegotiatedAlpn = data.data();
            ev.CONNECTED.NegotiatedAlpnLength = static_cast<uint8_t>(data.size());
        }
        deliverConnection(c, &ev);
    });
}

void queueStream(Registration* reg, const std::shared_ptr<Stream>& s, QUIC_STREAM_EVENT ev,
                 std::vector<uint8_t> data = {})
{
    reg->events.push_back([s, ev, data]() mutable {
        QUIC_BUFFER buffer {static_cast<uint32_t>(data.size()), data.data()};
        if (ev.Type == QUIC_STREAM_EVENT_RECEIVE) {
            ev.RECEIVE.Buffers = &buffer;
            ev.RECEIVE.BufferCount = 1;
            ev.RECEIVE.TotalBufferLength = data.size();
        }
        deliverStream(s, &ev);
    });
}

QUIC_STREAM_EVENT streamEvent(QUIC_STREAM_EVENT_TYPE type)
{
    QUIC_STREAM_EVENT ev;
    std::memset(&ev, 0, sizeof ev);
    ev.Type = type;
    return ev;
}

QUIC_CONNECTION_EVENT connectionEvent(QUIC_CONNECTION_EVENT_TYPE type)
{
    QUIC_CONNECTION_EVENT ev;
    std::memset(&ev, 0, sizeof ev);
    ev.Type = type;
    return ev;
}

// A stream ends: what it still had to send is canceled.
void finishStream(Registration* reg, const std::shared_ptr<Stream>& s, bool connectionShutdown)
{
    if (s->finished)
        return;
    s->finished = true;
    for (const SendRecord& r : s->sends) {
        QUIC_STREAM_EVENT ev = streamEvent(QUIC_STREAM_EVENT_SEND_COMPLETE);
        ev.SEND_COMPLETE.Canceled = true;
        ev.SEND_COMPLETE.ClientContext = r.ctx;
        queueStream(reg, s, ev);
    }
    s->sends.clear();
    QUIC_STREAM_EVENT ev = streamEvent(QUIC_STREAM_EVENT_SHUTDOWN_COMPLETE);
    ev.SHUTDOWN_COMPLETE.ConnectionShutdown = connectionShutdown;
    queueStream(reg, s, ev);
}

enum class EndCause { App, Transport, Peer };

// The connection ends now; its events go out, its protocol state goes.
void endConnection(Registration* reg, const std::shared_ptr<Connection>& c, EndCause cause, QUIC_STATUS status,
                   uint64_t code)
{
    if (c->state == ConnState::Done)
        return;
    c->state = ConnState::Done;
    if (cause == EndCause::Transport) {
        QUIC_CONNECTION_EVENT ev = connectionEvent(QUIC_CONNECTION_EVENT_SHUTDOWN_INITIATED_BY_TRANSPORT);
        ev.SHUTDOWN_INITIATED_BY_TRANSPORT.Status = status;
        ev.SHUTDOWN_INITIATED_BY_TRANSPORT.ErrorCode = code;
        queueConnection(reg, c, ev);
    } else if (cause == EndCause::Peer) {
        QUIC_CONNECTION_EVENT ev = connectionEvent(QUIC_CONNECTION_EVENT_SHUTDOWN_INITIATED_BY_PEER);
        ev.SHUTDOWN_INITIATED_BY_PEER.ErrorCode = code;
        queueConnection(reg, c, ev);
    }
    for (const auto& s : c->streams)
        finishStream(reg, s, true);
    c->streams.clear();
    QUIC_CONNECTION_EVENT done = connectionEvent(QUIC_CONNECTION_EVENT_SHUTDOWN_COMPLETE);
    done.SHUTDOWN_COMPLETE.HandshakeCompleted = c->handshakeDone;
    done.SHUTDOWN_COMPLETE.PeerAcknowledgedShutdown = cause == EndCause::Peer;
    done.SHUTDOWN_COMPLETE.AppCloseInProgress = c->appClosed;
    queueConnection(reg, c, done);
    if (c->sock)
        c->sock->byPeer.erase(peerKey(c->remote));
    reg->live.erase(std::remove(reg->live.begin(), reg->live.end(), c), reg->live.end());
    reg->pruneSockets();
}

// Sends a CONNECTION_CLOSE with ccerr (best effort) and ends the connection.
void closeLocally(Registration* reg, const std::shared_ptr<Connection>& c, const ngtcp2_connection_close_error& ccerr,
                  EndCause cause, QUIC_STATUS status)
{
    if (c->nc && c->state != ConnState::Done && c->state != ConnState::PendingAccept
        && c->state != ConnState::Created) {
        Datagram d {c->sock, c->remote, std::vector<uint8_t>(kMaxDatagram)};
        ngtcp2_path_storage ps;
        ngtcp2_path_storage_zero(&ps);
        ngtcp2_pkt_info pi {};
        const ngtcp2_ssize n = ngtcp2_conn_write_connection_close(c->nc, &ps.path, &pi, d.bytes.data(),
                                                                  d.bytes.size(), &ccerr, nowNs());
        if (n > 0) {
            d.bytes.resize(static_cast<size_t>(n));
            reg->outbox.push_back(std::move(d));
        }
    }
    endConnection(reg, c, cause, status, ccerr.error_code);
}

QUIC_STATUS statusOfTlsAlert(uint8_t alert)
{
    switch (alert) {
    case 42: // bad_certificate
    case 43: // unsupported_certificate
    case 44: // certificate_revoked
    case 45: // certificate_expired
    case 46: // certificate_unknown
    case 48: // unknown_ca
        return QUIC_STATUS_BAD_CERTIFICATE;
    case 120: // no_application_protocol
        return QUIC_STATUS_ALPN_NEG_FAILURE;
    default:
        return QUIC_STATUS_TLS_ERROR;
    }
}

// ---------------------------------------------------------------- ngtcp2 callbacks

Connection* connOf(void* userData) { return static_cast<Connection*>(userData); }

ngtcp2_conn* getConn(ngtcp2_crypto_conn_ref* ref) { return connOf(ref->user_data)->nc; }

void randCb(uint8_t* dest, size_t len, const ngtcp2_rand_ctx*) { gnutls_rnd(GNUTLS_RND_RANDOM, dest, len); }

int newCidCb(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, size_t cidlen, void*)
{
    if (gnutls_rnd(GNUTLS_RND_RANDOM, cid->data, cidlen) != 0)
        return NGTCP2_ERR_CALLBACK_FAILURE;
    cid->datalen = cidlen;
    if (gnutls_rnd(GNUTLS_RND_RANDOM, token, NGTCP2_STATELESS_RESET_TOKENLEN) != 0)
        return NGTCP2_ERR_CALLBACK_FAILURE;
    return 0;
}

int handshakeCompletedCb(ngtcp2_conn*, void* userData)
{
    Connection* c = connOf(userData);
    c->handshakeDone = true;
    c->state = ConnState::Connected;
    gnutls_datum_t alpn {nullptr, 0};
    std::vector<uint8_t> selected;
    if (gnutls_alpn_get_selected_protocol(c->session, &alpn) == GNUTLS_E_SUCCESS)
        selected.assign(alpn.data, alpn.data + alpn.size);
    queueConnection(c->reg, c->keepAlive(), connectionEvent(QUIC_CONNECTION_EVENT_CONNECTED), selected);
    return 0;
}

std::shared_ptr<Stream> findStream(Connection* c, int64_t id)
{
    for (const auto& s : c->streams)
        if (s->id == id)
            return s;
    return nullptr;
}

int streamOpenCb(ngtcp2_conn* nc, int64_t id, void* userData)
{
    Connection* c = connOf(userData);
    if (!ngtcp2_is_bidi_stream(id)) {
        ngtcp2_conn_shutdown_stream(nc, id, 0); // only bidirectional streams are used
        return 0;
    }
    auto s = std::make_shared<Stream>();
    s->conn = c->keepAlive();
    s->id = id;
    s->remote = true;
    c->streams.push_back(s);
    ngtcp2_conn_set_stream_user_data(nc, id, s.get());
    QUIC_CONNECTION_EVENT ev = connectionEvent(QUIC_CONNECTION_EVENT_PEER_STREAM_STARTED);
    ev.PEER_STREAM_STARTED.Stream = s.get();
    ev.PEER_STREAM_STARTED.Flags = QUIC_STREAM_OPEN_FLAG_NONE;
    queueConnection(c->reg, c->keepAlive(), ev);
    return 0;
}

int recvStreamDataCb(ngtcp2_conn* nc, uint32_t flags, int64_t id, uint64_t offset, const uint8_t* data,
                     size_t datalen, void* userData, void*)
{
    Connection* c = connOf(userData);
    std::shared_ptr<Stream> s = findStream(c, id);
    // Every chunk is consumed at once: the window opens by what arrived.
    ngtcp2_conn_extend_max_stream_offset(nc, id, datalen);
    ngtcp2_conn_extend_max_offset(nc, datalen);
    if (!s)
        return 0;
    if (datalen > 0) {
        QUIC_STREAM_EVENT ev = streamEvent(QUIC_STREAM_EVENT_RECEIVE);
        ev.RECEIVE.AbsoluteOffset = offset;
        ev.RECEIVE.Flags = (flags & NGTCP2_STREAM_DATA_FLAG_FIN) ? QUIC_RECEIVE_FLAG_FIN : QUIC_RECEIVE_FLAG_NONE;
        queueStream(c->reg, s, ev, std::vector<uint8_t>(data, data + datalen));
    }
    if (flags & NGTCP2_STREAM_DATA_FLAG_FIN)
        queueStream(c->reg, s, streamEvent(QUIC_STREAM_EVENT_PEER_SEND_SHUTDOWN));
    return 0;
}

int ackedStreamDataCb(ngtcp2_conn*, int64_t id, uint64_t offset, uint64_t datalen, void* userData, void*)
{
    Connection* c = connOf(userData);
    std::shared_ptr<Stream> s = findStream(c, id);
    if (!s)
        return 0;
    s->ackedOffset = std::max(s->ackedOffset, offset + datalen);
    while (!s->sends.empty()) {
        const SendRecord& r = s->sends.front();
        if (r.written < r.data.size() || r.endOffset > s->ackedOffset || (r.fin && !s->finSent))
            break;
        QUIC_STREAM_EVENT ev = streamEvent(QUIC_STREAM_EVENT_SEND_COMPLETE);
        ev.SEND_COMPLETE.ClientContext = r.ctx;
        queueStream(c->reg, s, ev);
        s->sends.pop_front();
    }
    return 0;
}

int streamCloseCb(ngtcp2_conn* nc, uint32_t, int64_t id, uint64_t, void* userData, void*)
{
    Connection* c = connOf(userData);
    std::shared_ptr<Stream> s = findStream(c, id);
    if (!s)
        return 0;
    finishStream(c->reg, s, false);
    if (s->remote)
        ngtcp2_conn_extend_max_streams_bidi(nc, 1);
    if (s->appClosed)
        c->streams.erase(std::remove(c->streams.begin(), c->streams.end(), s), c->streams.end());
    return 0;
}

int streamResetCb(ngtcp2_conn*, int64_t id, uint64_t, uint64_t code, void* userData, void*)
{
    Connection* c = connOf(userData);
    if (std::shared_ptr<Stream> s = findStream(c, id)) {
        QUIC_STREAM_EVENT ev = streamEvent(QUIC_STREAM_EVENT_PEER_SEND_ABORTED);
        ev.PEER_SEND_ABORTED.ErrorCode = code;
        queueStream(c->reg, s, ev);
    }
    return 0;
}

int stopSendingCb(ngtcp2_conn*, int64_t id, uint64_t code, void* userData, void*)
{
    Connection* c = connOf(userData);
    if (std::shared_ptr<Stream> s = findStream(c, id)) {
        QUIC_STREAM_EVENT ev = streamEvent(QUIC_STREAM_EVENT_PEER_RECEIVE_ABORTED);
        ev.PEER_RECEIVE_ABORTED.ErrorCode = code;
        queueStream(c->reg, s, ev);
    }
    return 0;
}

int extendMaxStreamDataCb(ngtcp2_conn*, int64_t id, uint64_t, void* userData, void*)
{
    if (std::shared_ptr<Stream> s = findStream(connOf(userData), id))
        s->blocked = false;
    return 0;
}

// The client learns of a ticket when TLS has taken the server's message.
int ticketHook(gnutls_session_t session, unsigned, unsigned, unsigned incoming, const gnutls_datum_t*)
{
    if (!incoming)
        return 0;
    auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(session));
    Connection* c = connOf(ref->user_data);
    gnutls_datum_t data {nullptr, 0};
    if (gnutls_session_get_data2(session, &data) != GNUTLS_E_SUCCESS)
        return 0;
    std::vector<uint8_t> ticket(data.data, data.data + data.size);
    gnutls_free(data.data);
    QUIC_CONNECTION_EVENT ev = connectionEvent(QUIC_CONNECTION_EVENT_RESUMPTION_TICKET_RECEIVED);
    queueConnection(c->reg, c->keepAlive(), ev, ticket);
    return 0;
}

int pinHook(gnutls_session_t session)
{
    auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(session));
    Connection* c = connOf(ref->user_data);
    return c->config && c->config->creds && c->config->creds->pinMatches(session) ? 0 : -1;
}

ngtcp2_callbacks makeCallbacks(bool server)
{
    ngtcp2_callbacks cb;
    std::memset(&cb, 0, sizeof cb);
    if (server) {
        cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    } else {
        cb.client_initial = ngtcp2_crypto_client_initial_cb;
        cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
    }
    cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    cb.encrypt = ngtcp2_crypto_encrypt_cb;
    cb.decrypt = ngtcp2_crypto_decrypt_cb;
    cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
    cb.update_key = ngtcp2_crypto_update_key_cb;
    cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    cb.rand = randCb;
    cb.get_new_connection_id = newCidCb;
    cb.handshake_completed = handshakeCompletedCb;
    cb.stream_open = streamOpenCb;
    cb.recv_stream_data = recvStreamDataCb;
    cb.acked_stream_data_offset = ackedStreamDataCb;
    cb.stream_close = streamCloseCb;
    cb.stream_reset = streamResetCb;
    cb.stream_stop_sending = stopSendingCb;
    cb.extend_max_stream_data = extendMaxStreamDataCb;
    return cb;
}

void fillParams(ngtcp2_transport_params* params, const ConfigState& cfg)
{
    ngtcp2_transport_params_default(params);
    params->initial_max_data = 16 * 1024 * 1024;
    params->initial_max_stream_data_bidi_local = 4 * 1024 * 1024;
    params->initial_max_stream_data_bidi_remote = 4 * 1024 * 1024;
    params->initial_max_stream_data_uni = 0;
    params->initial_max_streams_bidi = cfg.peerBidiStreams;
    params->initial_max_streams_uni = 0;
    params->max_idle_timeout = cfg.idleTimeoutMs * NGTCP2_MILLISECONDS;
}

ngtcp2_path pathOf(Connection* c)
{
    ngtcp2_path path {};
    path.local.addr = reinterpret_cast<ngtcp2_sockaddr*>(&c->sock->local);
    path.local.addrlen = addrLength(c->sock->local);
    path.remote.addr = reinterpret_cast<ngtcp2_sockaddr*>(&c->remote);
    path.remote.addrlen = addrLength(c->remote);
    return path;
}

void failTransport(Registration* reg, const std::shared_ptr<Connection>& c, int liberr)
{
    ngtcp2_connection_close_error ccerr;
    ngtcp2_connection_close_error_default(&ccerr);
    QUIC_STATUS status = QUIC_STATUS_PROTOCOL_ERROR;
    if (liberr == NGTCP2_ERR_CRYPTO && c->nc) {
        const uint8_t alert = ngtcp2_conn_get_tls_alert(c->nc);
        ngtcp2_connection_close_error_set_transport_error_tls_alert(&ccerr, alert, nullptr, 0);
        status = statusOfTlsAlert(alert);
    } else {
        ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, liberr, nullptr, 0);
    }
    closeLocally(reg, c, ccerr, EndCause::Transport, status);
}

// ---------------------------------------------------------------- worker

void Registration::pruneSockets()
{
    sockets.erase(std::remove_if(sockets.begin(), sockets.end(),
                                 [](const std::shared_ptr<UdpSocket>& s) {
                                     bool used = s->listener != nullptr;
                                     for (const auto& [key, weak] : s->byPeer)
                                         used = used || !weak.expired();
                                     return !used;
                                 }),
                  sockets.end());
}

void Registration::feed(const std::shared_ptr<Connection>& c, const uint8_t* data, size_t len)
{
    if (c->state == ConnState::PendingAccept) {
        if (c->earlyPackets.size() < 16)
            c->earlyPackets.emplace_back(data, data + len);
        return;
    }
    if (!c->nc || c->state == ConnState::Done)
        return;
    const ngtcp2_path path = pathOf(c.get());
    ngtcp2_pkt_info pi {};
    const int rv = ngtcp2_conn_read_pkt(c->nc, &path, &pi, data, len, nowNs());
    if (rv == 0)
        return;
    if (rv == NGTCP2_ERR_DRAINING) {
        ngtcp2_connection_close_error ccerr;
        ngtcp2_conn_get_connection_close_error(c->nc, &ccerr);
        if (ccerr.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION || ccerr.error_code == NGTCP2_NO_ERROR)
            endConnection(this, c, EndCause::Peer, QUIC_STATUS_SUCCESS, ccerr.error_code);
        else if (ccerr.error_code >= NGTCP2_CRYPTO_ERROR && ccerr.error_code < NGTCP2_CRYPTO_ERROR + 0x100)
            endConnection(this, c, EndCause::Transport,
                          statusOfTlsAlert(static_cast<uint8_t>(ccerr.error_code - NGTCP2_CRYPTO_ERROR)),
                          ccerr.error_code);
        else
            endConnection(this, c, EndCause::Transport, QUIC_STATUS_PROTOCOL_ERROR, ccerr.error_code);
        return;
    }
    if (rv == NGTCP2_ERR_DROP_CONN) {
        endConnection(this, c, EndCause::Transport, QUIC_STATUS_PROTOCOL_ERROR, 0);
        return;
    }
    failTransport(this, c, rv);
}

void Registration::readSocket(const std::shared_ptr<UdpSocket>& sock)
{
    uint8_t buf[65536];
    for (int round = 0; round < 256; ++round) {
        sockaddr_storage from {};
        socklen_t fromLen = sizeof from;
        const ssize_t n = ::recvfrom(sock->fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == ECONNREFUSED && sock->connected) {
                // Nothing listens at the server's port.
                for (const auto& [key, weak] : std::map(sock->byPeer))
                    if (auto c = weak.lock())
                        endConnection(this, c, EndCause::Transport, QUIC_STATUS_UNREACHABLE, 0);
            }
            return;
        }
        if (sock->connected) {
            if (!sock->byPeer.empty())
                if (auto c = sock->byPeer.begin()->second.lock())
                    feed(c, buf, static_cast<size_t>(n));
            continue;
        }
        const std::string key = peerKey(from);
        auto it = sock->byPeer.find(key);
        if (it != sock->byPeer.end()) {
            if (auto c = it->second.lock()) {
                feed(c, buf, static_cast<size_t>(n));
                continue;
            }
        }
        Listener* listener = sock->listener;
        if (!listener || listener->stopped)
            continue;
        ngtcp2_pkt_hd hd;
        if (ngtcp2_accept(&hd, buf, static_cast<size_t>(n)) != 0)
            continue;
        auto c = std::make_shared<Connection>();
        c->reg = this;
        c->server = true;
        c->state = ConnState::PendingAccept;
        c->sock = sock;
        c->remote = from;
        c->firstHeader = hd;
        c->earlyPackets.emplace_back(buf, buf + n);
        sock->byPeer[key] = c;
        conns.push_back(c);
        live.push_back(c);
        events.push_back([this, c, listener]() {
            QUIC_NEW_CONNECTION_INFO info {};
            info.RemoteAddress = reinterpret_cast<const QUIC_ADDR*>(&c->remote);
            QUIC_LISTENER_EVENT ev;
            std::memset(&ev, 0, sizeof ev);
            ev.Type = QUIC_LISTENER_EVENT_NEW_CONNECTION;
            ev.NEW_CONNECTION.Info = &info;
            ev.NEW_CONNECTION.Connection = c.get();
            QUIC_STATUS status = QUIC_STATUS_NOT_SUPPORTED;
            auto handler = reinterpret_cast<QUIC_LISTENER_CALLBACK_HANDLER>(listener->handler.load());
            if (!listener->stopped && handler)
                status = handler(listener, listener->context.load(), &ev);
            std::lock_guard<std::mutex> lock(mu);
            if (c->state != ConnState::PendingAccept)
                return;
            if (QUIC_FAILED(status) || !c->config || !c->config->creds || c->config->creds->isClient()) {
                // Refused: the application never owned it.
                c->appClosed = true;
                endConnection(this, c, EndCause::App, status, 0);
                conns.erase(std::remove(conns.begin(), conns.end(), c), conns.end());
                connsClosed.notify_all();
                return;
            }
            ngtcp2_cid scid;
            scid.datalen = NGTCP2_MAX_CIDLEN;
            gnutls_rnd(GNUTLS_RND_RANDOM, scid.data, scid.datalen);
            ngtcp2_settings settings;
            ngtcp2_settings_default(&settings);
            settings.initial_ts = nowNs();
            ngtcp2_transport_params params;
            fillParams(&params, *c->config);
            params.original_dcid = c->firstHeader.dcid;
            params.stateless_reset_token_present = 1;
            gnutls_rnd(GNUTLS_RND_RANDOM, params.stateless_reset_token, NGTCP2_STATELESS_RESET_TOKENLEN);
            const ngtcp2_callbacks cb = makeCallbacks(true);
            const ngtcp2_path path = pathOf(c.get());
            c->ref.get_conn = getConn;
            c->ref.user_data = c.get();
            c->session = c->config->creds->newSession(c->config->alpn, c->serverName, &c->ref, nullptr);
            if (!c->session
                || ngtcp2_conn_server_new(&c->nc, &c->firstHeader.scid, &scid, &path, c->firstHeader.version, &cb,
                                          &settings, &params, nullptr, c.get())
                       != 0) {
                endConnection(this, c, EndCause::Transport, QUIC_STATUS_INTERNAL_ERROR, 0);
                return;
            }
            ngtcp2_conn_set_tls_native_handle(c->nc, c->session);
            c->state = ConnState::Handshaking;
            std::vector<std::vector<uint8_t>> early;
            early.swap(c->earlyPackets);
            for (const auto& p : early)
                feed(c, p.data(), p.size());
            wake();
        });
    }
}

void Registration::flush(const std::shared_ptr<Connection>& c)
{
    if (!c->nc || (c->state != ConnState::Handshaking && c->state != ConnState::Connected))
        return;
    const ngtcp2_tstamp ts = nowNs();
    for (const auto& s : c->streams)
        s->blocked = false;
    size_t next = 0;
    // One packet buffer: after WRITE_MORE ngtcp2 goes on filling the same one.
    uint8_t packet[kMaxDatagram];
    for (int packets = 0; packets < 64; ++packets) {
        // The next stream with bytes (or a FIN) still to hand over, in turn.
        std::shared_ptr<Stream> stream;
        for (size_t i = 0; i < c->streams.size() && !stream; ++i) {
            const auto& s = c->streams[(next + i) % c->streams.size()];
            if (s->id < 0 || s->finished || s->blocked)
                continue;
            for (const SendRecord& r : s->sends)
                if (r.written < r.data.size() || (r.fin && !s->finSent)) {
                    stream = s;
                    next = (next + i + 1) % c->streams.size();
                    break;
                }
        }
        ngtcp2_vec vec[8];
        size_t vecCount = 0;
        bool fin = false;
        if (stream) {
            for (size_t i = 0; i < stream->sends.size() && vecCount < 8; ++i) {
                SendRecord& r = stream->sends[i];
                if (r.written < r.data.size()) {
                    vec[vecCount].base = r.data.data() + r.written;
                    vec[vecCount].len = r.data.size() - r.written;
                    ++vecCount;
                }
                if (r.fin && i + 1 == stream->sends.size())
                    fin = true;
            }
            // A FIN goes only with the stream's last bytes.
            if (fin) {
                size_t pending = 0;
                for (const SendRecord& r : stream->sends)
                    pending += r.written < r.data.size() ? 1 : 0;
                fin = pending == vecCount;
            }
        }
        ngtcp2_path_storage ps;
        ngtcp2_path_storage_zero(&ps);
        ngtcp2_pkt_info pi {};
        ngtcp2_ssize accepted = -1;
        uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
        if (fin)
            flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
        const size_t room = std::min(kMaxDatagram, ngtcp2_conn_get_path_max_tx_udp_payload_size(c->nc));
        const ngtcp2_ssize n = ngtcp2_conn_writev_stream(c->nc, &ps.path, &pi, packet, room, &accepted,
                                                         flags, stream ? stream->id : -1,
                                                         stream ? vec : nullptr, vecCount, ts);
        if (stream && accepted >= 0) {
            size_t left = static_cast<size_t>(accepted);
            size_t totalBefore = 0;
            for (SendRecord& r : stream->sends) {
                const size_t take = std::min(left, r.data.size() - r.written);
                totalBefore += r.data.size() - r.written;
                r.written += take;
                left -= take;
            }
            if (fin && static_cast<size_t>(accepted) == totalBefore)
                stream->finSent = true;
        }
        if (n < 0) {
            if (n == NGTCP2_ERR_WRITE_MORE)
                continue;
            if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED || n == NGTCP2_ERR_STREAM_SHUT_WR
                || n == NGTCP2_ERR_STREAM_NOT_FOUND) {
                if (stream)
                    stream->blocked = true;
                continue;
            }
            failTransport(this, c, static_cast<int>(n));
            return;
        }
        if (n == 0)
            break;
        outbox.push_back({c->sock, c->remote, std::vector<uint8_t>(packet, packet + n)});
    }
    ngtcp2_conn_update_pkt_tx_time(c->nc, ts);
    // Sends with no bytes complete once everything before them is acknowledged.
    for (const auto& s : c->streams)
        ackedStreamDataCb(c->nc, s->id, s->ackedOffset, 0, c.get(), nullptr);
}

void sendDatagrams(const std::vector<Datagram>& out)
{
    for (const Datagram& d : out) {
        const ssize_t n = d.sock->connected ? ::send(d.sock->fd, d.bytes.data(), d.bytes.size(), 0)
                                            : ::sendto(d.sock->fd, d.bytes.data(), d.bytes.size(), 0,
                                                       reinterpret_cast<const sockaddr*>(&d.to), addrLength(d.to));
        (void)n; // a lost datagram is QUIC's to recover
    }
}

void Registration::run()
{
    std::unique_lock<std::mutex> lock(mu);
    while (!stopWorker) {
        std::vector<std::function<void()>> ready;
        ready.swap(events);
        std::vector<Datagram> out;
        out.swap(outbox);
        lock.unlock();
        sendDatagrams(out);
        out.clear(); // the last reference to a socket closes it here, outside the lock
        for (auto& fn : ready)
            fn();
        ready.clear();
        lock.lock();
        if (!events.empty() || !outbox.empty())
            continue;

        std::vector<pollfd> fds;
        std::vector<std::shared_ptr<UdpSocket>> polled;
        fds.push_back({wakeFd, POLLIN, 0});
        for (const auto& s : sockets) {
            fds.push_back({s->fd, POLLIN, 0});
            polled.push_back(s);
        }
        ngtcp2_tstamp expiry = UINT64_MAX;
        for (const auto& c : live)
            if (c->nc && c->state != ConnState::Done)
                expiry = std::min(expiry, ngtcp2_conn_get_expiry(c->nc));
        int timeoutMs = -1;
        if (expiry != UINT64_MAX) {
            const ngtcp2_tstamp now = nowNs();
            timeoutMs = expiry <= now ? 0
                                      : static_cast<int>(std::min<ngtcp2_tstamp>(
                                          (expiry - now + NGTCP2_MILLISECONDS - 1) / NGTCP2_MILLISECONDS, 60000));
        }
        lock.unlock();
        ::poll(fds.data(), fds.size(), timeoutMs);
        lock.lock();
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            ssize_t n = ::read(wakeFd, &count, sizeof count);
            (void)n;
        }
        for (size_t i = 0; i < polled.size(); ++i)
            if (fds[i + 1].revents & (POLLIN | POLLERR))
                readSocket(polled[i]);
        const ngtcp2_tstamp now = nowNs();
        for (const auto& c : std::vector<std::shared_ptr<Connection>>(live)) {
            if (!c->nc || c->state == ConnState::Done || c->state == ConnState::PendingAccept)
                continue;
            if (ngtcp2_conn_get_expiry(c->nc) <= now) {
                const int rv = ngtcp2_conn_handle_expiry(c->nc, now);
                if (rv == NGTCP2_ERR_IDLE_CLOSE) {
                    endConnection(this, c, EndCause::Transport, QUIC_STATUS_CONNECTION_IDLE, 0);
                    continue;
                }
                if (rv == NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
                    endConnection(this, c, EndCause::Transport, QUIC_STATUS_CONNECTION_TIMEOUT, 0);
                    continue;
                }
                if (rv != 0) {
                    failTransport(this, c, rv);
                    continue;
                }
            }
        }
        for (const auto& c : std::vector<std::shared_ptr<Connection>>(live))
            flush(c);
    }
    // The last closes still go out.
    std::vector<Datagram> out;
    out.swap(outbox);
    lock.unlock();
    sendDatagrams(out);
}

std::shared_ptr<Connection> sharedConn(HQUIC h)
{
    if (!h || h->kind != QuicHandleBase::Kind::Connection)
        return nullptr;
    return static_cast<Connection*>(h)->keepAlive();
}

std::shared_ptr<Stream> sharedStream(const std::shared_ptr<Connection>& c, HQUIC h)
{
    for (const auto& s : c->streams)
        if (s.get() == h)
            return s;
    return nullptr;
}

std::vector<std::string> alpnList(const QUIC_BUFFER* buffers, uint32_t count)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; buffers && i < count; ++i)
        out.emplace_back(reinterpret_cast<const char*>(buffers[i].Buffer), buffers[i].Length);
    return out;
}

// ---------------------------------------------------------------- API

void apiSetContext(HQUIC h, void* ctx)
{
    if (h)
        h->context = ctx;
}

void* apiGetContext(HQUIC h) { return h ? h->context.load() : nullptr; }

void apiSetCallbackHandler(HQUIC h, void* handler, void* ctx)
{
    if (!h)
        return;
    h->handler = handler;
    h->context = ctx;
}

QUIC_STATUS apiSetParam(HQUIC h, uint32_t param, uint32_t, const void*)
{
    if (!h)
        return QUIC_STATUS_INVALID_PARAMETER;
    if (param == QUIC_PARAM_CONN_RESUMPTION_TICKET)
        return QUIC_STATUS_NOT_SUPPORTED; // no 0-RTT here
    return QUIC_STATUS_NOT_SUPPORTED;
}

QUIC_STATUS apiGetParam(HQUIC h, uint32_t param, uint32_t* length, void* buffer)
{
    auto c = sharedConn(h);
    if (!c || param != QUIC_PARAM_CONN_REMOTE_ADDRESS || !length)
        return QUIC_STATUS_NOT_SUPPORTED;
    if (*length < sizeof(QUIC_ADDR) || !buffer) {
        *length = sizeof(QUIC_ADDR);
        return QUIC_STATUS_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(c->reg->mu);
    std::memcpy(buffer, &c->remote, sizeof(QUIC_ADDR));
    *length = sizeof(QUIC_ADDR);
    return QUIC_STATUS_SUCCESS;
}

QUIC_STATUS apiRegistrationOpen(const QUIC_REGISTRATION_CONFIG*, HQUIC* out)
{
    if (!out)
        return QUIC_STATUS_INVALID_PARAMETER;
    auto* reg = new Registration;
    reg->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (reg->wakeFd < 0) {
        delete reg;
        return QUIC_STATUS_INTERNAL_ERROR;
    }
    reg->worker = std::thread([reg] { reg->run(); });
    *out = reg;
    return QUIC_STATUS_SUCCESS;
}

void apiRegistrationClose(HQUIC h)
{
    if (!h || h->kind != QuicHandleBase::Kind::Registration)
        return;
    auto* reg = static_cast<Registration*>(h);
    {
        std::unique_lock<std::mutex> lock(reg->mu);
        reg->connsClosed.wait(lock, [reg] { return reg->conns.empty(); });
        reg->stopWorker = true;
    }
    reg->wake();
    reg->worker.join();
    {
        std::lock_guard<std::mutex> lock(reg->mu);
        reg->live.clear();
        reg->events.clear();
        reg->outbox.clear();
        reg->sockets.clear();
    }
    ::close(reg->wakeFd);
    delete reg;
}

QUIC_STATUS apiConfigurationOpen(HQUIC regHandle, const QUIC_BUFFER* alpn, uint32_t alpnCount,
                                 const QUIC_SETTINGS* settings, uint32_t settingsSize, void* ctx, HQUIC* out)
{
    if (!regHandle || regHandle->kind != QuicHandleBase::Kind::Registration || !out || !alpn || alpnCount == 0)
        return QUIC_STATUS_INVALID_PARAMETER;
    if (settings && settingsSize < sizeof(QUIC_SETTINGS))
        return QUIC_STATUS_INVALID_PARAMETER;
    auto* cfg = new Configuration;
    cfg->reg = static_cast<Registration*>(regHandle);
    cfg->context = ctx;
    cfg->state->alpn = alpnList(alpn, alpnCount);
    if (settings) {
        if (settings->IsSet.IdleTimeoutMs)
            cfg->state->idleTimeoutMs = settings->IdleTimeoutMs;
        if (settings->IsSet.PeerBidiStreamCount)
            cfg->state->peerBidiStreams = settings->PeerBidiStreamCount;
    }
    *out = cfg;
    return QUIC_STATUS_SUCCESS;
}

void apiConfigurationClose(HQUIC h)
{
    if (h && h->kind == QuicHandleBase::Kind::Configuration)
        delete static_cast<Configuration*>(h); // connections keep their own reference to the state
}

QUIC_STATUS apiConfigurationLoadCredential(HQUIC h, const QUIC_CREDENTIAL_CONFIG* config)
{
    if (!h || h->kind != QuicHandleBase::Kind::Configuration)
        return QUIC_STATUS_INVALID_PARAMETER;
    auto* cfg = static_cast<Configuration*>(h);
    std::shared_ptr<QuicTlsCredentials> creds;
    const QUIC_STATUS status = QuicTlsCredentials::load(config, &creds);
    if (QUIC_FAILED(status))
        return status;
    std::lock_guard<std::mutex> lock(cfg->reg->mu);
    cfg->state->creds = creds;
    return QUIC_STATUS_SUCCESS;
}

QUIC_STATUS apiListenerOpen(HQUIC regHandle, QUIC_LISTENER_CALLBACK_HANDLER handler, void* ctx, HQUIC* out)
{
    if (!regHandle || regHandle->kind != QuicHandleBase::Kind::Registration || !handler || !out)
        return QUIC_STATUS_INVALID_PARAMETER;
    auto* listener = new Listener;
    listener->reg = static_cast<Registration*>(regHandle);
    listener->handler = reinterpret_cast<void*>(handler);
    listener->context = ctx;
    *out = listener;
    return QUIC_STATUS_SUCCESS;
}

QUIC_STATUS apiListenerStart(HQUIC h, const QUIC_BUFFER*, uint32_t, const QUIC_ADDR* localAddress)
{
    if (!h || h->kind != QuicHandleBase::Kind::Listener)
        return QUIC_STATUS_INVALID_PARAMETER;
    auto* listener = static_cast<Listener*>(h);
    Registration* reg = listener->reg;
    sockaddr_storage local {};
    if (localAddress)
        local = localAddress->Storage;
    const bool dual = local.ss_family == AF_UNSPEC;
    if (dual) {
        const uint16_t port = localAddress ? QuicAddrGetPort(localAddress) : 0;
        QUIC_ADDR any;
        QuicAddrSetFamily(&any, AF_INET6);
        QuicAddrSetPort(&any, port);
        local = any.Storage;
    }
    const int fd = ::socket(local.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QUIC_STATUS_INTERNAL_ERROR;
    if (dual) {
        const int off = 0;
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), addrLength(local)) != 0) {
        const int err = errno;
        ::close(fd);
        return err == EADDRINUSE ? QUIC_STATUS_ADDRESS_IN_USE : QUIC_STATUS_INVALID_PARAMETER;
    }
    socklen_t len = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
    auto sock = std::shared_ptr<UdpSocket>(new UdpSocket, [](UdpSocket* s) {
        if (s->fd >= 0)
            ::close(s->fd);
        delete s;
    });
    sock->fd = fd;
    sock->local = local;
    sock->listener = listener;
    {
        std::lock_guard<std::mutex> lock(reg->mu);
        listener->sock = sock;
        listener->stopped = false;
        reg->sockets.push_back(sock);
    }
    reg->wake();
    return QUIC_STATUS_SUCCESS;
}

void apiListenerStop(HQUIC h)
{
    if (!h || h->kind != QuicHandleBase::Kind::Listener)
        return;
    auto* listener = static_cast<Listener*>(h);
    Registration* reg = listener->reg;
    std::lock_guard<std::mutex> lock(reg->mu);
    listener->stopped = true;
    if (listener->sock) {
        // Its connections keep the socket until they end.
        listener->sock->listener = nullptr;
        listener->sock.reset();
        reg->pruneSockets();
    }
    reg->wake();
}

void apiListenerClose(HQUIC h)
{
    if (!h || h->kind != QuicHandleBase::Kind::Listener)
        return;
    apiListenerStop(h);
    auto* listener = static_cast<Listener*>(h);
    Registration* reg = listener->reg;
    // A NEW_CONNECTION event already queued refers to the listener: let the
    // worker pass it (it sees the stop) before the handle goes.
    std::mutex done;
    std::condition_variable cv;
    bool passed = false;
    {
        std::lock_guard<std::mutex> lock(reg->mu);
        reg->events.push_back([&] {
            std::lock_guard<std::mutex> l(done);
            passed = true;
            cv.notify_all();
        });
    }
    reg->wake();
    if (std::this_thread::get_id() != reg->worker.get_id()) {
        std::unique_lock<std::mutex> l(done);
        cv.wait(l, [&] { return passed; });
        delete listener;
    } else {
        std::lock_guard<std::mutex> lock(reg->mu);
        reg->events.push_back([listener] { delete listener; });
    }
}

QUIC_STATUS apiConnectionOpen(HQUIC regHandle, QUIC_CONNECTION_CALLBACK_HANDLER handler, void* ctx, HQUIC* out)
{
    if (!regHandle || regHandle->kind != QuicHandleBase::Kind::Registration || !handler || !out)
        return QUIC_STATUS_INVALID_PARAMETER;
    auto* reg = static_cast<Registration*>(regHandle);
    auto c = std::make_shared<Connection>();
    c->reg = reg;
    c->handler = reinterpret_cast<void*>(handler);
    c->context = ctx;
    std::lock_guard<std::mutex> lock(reg->mu);
    if (reg->stopWorker)
        return QUIC_STATUS_INVALID_STATE;
    reg->conns.push_back(c);
    *out = c.get();
    return QUIC_STATUS_SUCCESS;
}

void apiConnectionClose(HQUIC h)
{
    auto c = sharedConn(h);
    if (!c)
        return;
    Registration* reg = c->reg;
    {
        std::lock_guard<std::mutex> lock(reg->mu);
        c->appClosed = true;
        if (c->state != ConnState::Done) {
            ngtcp2_connection_close_error ccerr;
            ngtcp2_connection_close_error_default(&ccerr);
            closeLocally(reg, c, ccerr, EndCause::App, QUIC_STATUS_ABORTED);
        }
        for (const auto& s : c->streams)
            s->appClosed = true;
        reg->conns.erase(std::remove(reg->conns.begin(), reg->conns.end(), c), reg->conns.end());
        reg->connsClosed.notify_all();
    }
    reg->wake();
}

void apiConnectionShutdown(HQUIC h, QUIC_CONNECTION_SHUTDOWN_FLAGS flags, QUIC_UINT62 code)
{
    auto c = sharedConn(h);
    if (!c)
        return;
    Registration* reg = c->reg;
    {
        std::lock_guard<std::mutex> lock(reg->mu);
        if (c->state == ConnState::Done)
            return;
        ngtcp2_connection_close_error ccerr;
        ngtcp2_connection_close_error_default(&ccerr);
        ngtcp2_connection_close_error_set_application_error(&ccerr, code, nullptr, 0);
        if (flags & QUIC_CONNECTION_SHUTDOWN_FLAG_SILENT)
            endConnection(reg, c, EndCause::App, QUIC_STATUS_SUCCESS, code);
        else
            closeLocally(reg, c, ccerr, EndCause::App, QUIC_STATUS_SUCCESS);
    }
    reg->wake();
}

QUIC_STATUS apiConnectionStart(HQUIC h, HQUIC cfgHandle, int family, const char* serverName, uint16_t port)
{
    auto c = sharedConn(h);
    if (!c || !cfgHandle || cfgHandle->kind != QuicHandleBase::Kind::Configuration || !serverName || !*serverName
        || port == 0)
        return QUIC_STATUS_INVALID_PARAMETER;
    auto* cfg = static_cast<Configuration*>(cfgHandle);
    Registration* reg = c->reg;
    std::shared_ptr<ConfigState> state;
    {
        std::lock_guard<std::mutex> lock(reg->mu);
        if (c->state != ConnState::Created || c->server)
            return QUIC_STATUS_INVALID_STATE;
        state = cfg->state;
    }
    if (!state->creds || !state->creds->isClient())
        return QUIC_STATUS_INVALID_STATE;

    QUIC_ADDR remote;
    if (!QuicAddrFromString(serverName, port, &remote)) {
        addrinfo hints {};
        hints.ai_family = family;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(serverName, nullptr, &hints, &found) != 0 || !found)
            return QUIC_STATUS_INVALID_PARAMETER;
        std::memset(&remote, 0, sizeof remote);
        std::memcpy(&remote.Storage, found->ai_addr, found->ai_addrlen);
        freeaddrinfo(found);
        QuicAddrSetPort(&remote, port);
    } else if (family != AF_UNSPEC && remote.Storage.ss_family != family) {
        return QUIC_STATUS_INVALID_PARAMETER;
    }
    const int fd = ::socket(remote.Storage.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QUIC_STATUS_INTERNAL_ERROR;
    auto sock = std::shared_ptr<UdpSocket>(new UdpSocket, [](UdpSocket* s) {
        if (s->fd >= 0)
            ::close(s->fd);
        delete s;
    });
    sock->fd = fd;
    sock->connected = true;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&remote.Storage), addrLength(remote.Storage)) != 0)
        return QUIC_STATUS_UNREACHABLE;
    socklen_t len = sizeof sock->local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sock->local), &len);

    std::lock_guard<std::mutex> lock(reg->mu);
    if (c->state != ConnState::Created)
        return QUIC_STATUS_INVALID_STATE;
    c->sock = sock;
    c->remote = remote.Storage;
    c->config = state;
    ngtcp2_cid dcid;
    ngtcp2_cid scid;
    dcid.datalen = 18;
    scid.datalen = 17;
    gnutls_rnd(GNUTLS_RND_RANDOM, dcid.data, dcid.datalen);
    gnutls_rnd(GNUTLS_RND_RANDOM, scid.data, scid.datalen);
    ngtcp2_settings settings;
    ngtcp2_settings_default(&settings);
    settings.initial_ts = nowNs();
    ngtcp2_transport_params params;
    fillParams(&params, *state);
    const ngtcp2_callbacks cb = makeCallbacks(false);
    const ngtcp2_path path = pathOf(c.get());
    c->ref.get_conn = getConn;
    c->ref.user_data = c.get();
    c->serverName = serverName;
    c->session = state->creds->newSession(state->alpn, c->serverName, &c->ref, pinHook);
    if (!c->session)
        return QUIC_STATUS_TLS_ERROR;
    gnutls_handshake_set_hook_function(c->session, GNUTLS_HANDSHAKE_NEW_SESSION_TICKET, GNUTLS_HOOK_POST, ticketHook);
    if (ngtcp2_conn_client_new(&c->nc, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &cb, &settings, &params, nullptr,
                               c.get())
        != 0)
        return QUIC_STATUS_INTERNAL_ERROR;
    ngtcp2_conn_set_tls_native_handle(c->nc, c->session);
    c->state = ConnState::Handshaking;
    sock->byPeer[peerKey(c->remote)] = c;
    reg->sockets.push_back(sock);
    reg->live.push_back(c);
    reg->wake();
    return QUIC_STATUS_SUCCESS;
}

QUIC_STATUS apiConnectionSetConfiguration(HQUIC h, HQUIC cfgHandle)
{
    auto c = sharedConn(h);
    if (!c || !cfgHandle || cfgHandle->kind != QuicHandleBase::Kind::Configuration)
        return QUIC_STATUS_INVALID_PARAMETER;
    auto* cfg = static_cast<Configuration*>(cfgHandle);
    std::lock_guard<std::mutex> lock(c->reg->mu);
    if (!c->server || c->state != ConnState::PendingAccept)
        return QUIC_STATUS_INVALID_STATE;
    if (!cfg->state->creds || cfg->state->creds->isClient())
        return QUIC_STATUS_INVALID_PARAMETER;
    c->config = cfg->state;
    return QUIC_STATUS_SUCCESS;
}

QUIC_STATUS apiConnectionSendResumptionTicket(HQUIC h, QUIC_SEND_RESUMPTION_FLAGS, uint16_t dataLength,
                                              const uint8_t*)
{
    auto c = sharedConn(h);
    if (!c)
        return QUIC_STATUS_INVALID_PARAMETER;
    if (dataLength > 0)
        return QUIC_STATUS_NOT_SUPPORTED; // no application data in tickets here
    std::lock_guard<std::mutex> lock(c->reg->mu);
    if (!c->server || c->state != ConnState::Connected || !c->session)
        return QUIC_STATUS_INVALID_STATE;
    if (gnutls_session_ticket_send(c->session, 1, 0) != GNUTLS_E_SUCCESS)
        return QUIC_STATUS_TLS_ERROR;
    c->reg->wake();
    return QUIC_STATUS_SUCCESS;
}

QUIC_STATUS apiStreamOpen(HQUIC h, QUIC_STREAM_OPEN_FLAGS flags, QUIC_STREAM_CALLBACK_HANDLER handler, void* ctx,
                          HQUIC* out)
{
    auto c = sharedConn(h);
    if (!c || !handler || !out)
        return QUIC_STATUS_INVALID_PARAMETER;
    if (flags & QUIC_STREAM_OPEN_FLAG_UNIDIRECTIONAL)
        return QUIC_STATUS_NOT_SUPPORTED;
    auto s = std::make_shared<Stream>();
    s->conn = c;
    s->handler = reinterpret_cast<void*>(handler);
    s->context = ctx;
    std::lock_guard<std::mutex> lock(c->reg->mu);
    if (c->state == ConnState::Done)
        return QUIC_STATUS_INVALID_STATE;
    c->streams.push_back(s);
    *out = s.get();
    return QUIC_STATUS_SUCCESS;
}

struct StreamRef
{
    std::shared_ptr<Connection> conn;
    std::shared_ptr<Stream> stream;
};

void apiStreamClose(HQUIC h)
{
    if (!h || h->kind != QuicHandleBase::Kind::Stream)
        return;
    auto c = static_cast<Stream*>(h)->conn.lock();
    if (!c) {
        return;
    }
    std::lock_guard<std::mutex> lock(c->reg->mu);
    auto s = sharedStream(c, h);
    if (!s)
        return;
    s->appClosed = true;
    if (s->finished || s->id < 0 || !c->nc || c->state == ConnState::Done) {
        c->streams.erase(std::remove(c->streams.begin(), c->streams.end(), s), c->streams.end());
        return;
    }
    ngtcp2_conn_shutdown_stream(c->nc, s->id, 0);
    c->reg->wake();
}

QUIC_STATUS apiStreamStart(HQUIC h, QUIC_STREAM_START_FLAGS)
{
    if (!h || h->kind != QuicHandleBase::Kind::Stream)
        return QUIC_STATUS_INVALID_PARAMETER;
    auto c = static_cast<Stream*>(h)->conn.lock();
    if (!c)
        return QUIC_STATUS_INVALID_STATE;
    std::lock_guard<std::mutex> lock(c->reg->mu);
    auto s = sharedStream(c, h);
    if (!s || s->id >= 0 || c->state != ConnState::Connected)
        return QUIC_STATUS_INVALID_STATE;
    int64_t id = -1;
    const int rv = ngtcp2_conn_open_bidi_stream(c->nc, &id, s.get());
    if (rv == NGTCP2_ERR_STREAM_ID_BLOCKED)
        return QUIC_STATUS_STREAM_LIMIT_REACHED;
    if (rv != 0)
        return QUIC_STATUS_INTERNAL_ERROR;
    s->id = id;
    QUIC_STREAM_EVENT ev = streamEvent(QUIC_STREAM_EVENT_START_COMPLETE);
    ev.START_COMPLETE.ID = static_cast<QUIC_UINT62>(id);
    queueStream(c->reg, s, ev);
    c->reg->wake();
    return QUIC_STATUS_SUCCESS;
}

QUIC_STATUS apiStreamShutdown(HQUIC h, QUIC_STREAM_SHUTDOWN_FLAGS flags, QUIC_UINT62 code)
{
    if (!h || h->kind != QuicHandleBase::Kind::Stream)
        return QUIC_STATUS_INVALID_PARAMETER;
    auto c = static_cast<Stream*>(h)->conn.lock();
    if (!c)
        return QUIC_STATUS_INVALID_STATE;
    std::lock_guard<std::mutex> lock(c->reg->mu);
    auto s = sharedStream(c, h);
    if (!s || s->id < 0 || s->finished || !c->nc || c->state == ConnState::Done)
        return QUIC_STATUS_INVALID_STATE;
    if ((flags & QUIC_STREAM_SHUTDOWN_FLAG_ABORT) == QUIC_STREAM_SHUTDOWN_FLAG_ABORT)
        ngtcp2_conn_shutdown_stream(c->nc, s->id, code);
    else if (flags & QUIC_STREAM_SHUTDOWN_FLAG_ABORT_SEND)
        ngtcp2_conn_shutdown_stream_write(c->nc, s->id, code);
    else if (flags & QUIC_STREAM_SHUTDOWN_FLAG_ABORT_RECEIVE)
        ngtcp2_conn_shutdown_stream_read(c->nc, s->id, code);
    else if (flags & QUIC_STREAM_SHUTDOWN_FLAG_GRACEFUL) {
        SendRecord r;
        r.endOffset = s->queuedOffset;
        r.fin = true;
        s->sends.push_back(std::move(r));
    }
    c->reg->wake();
    return QUIC_STATUS_SUCCESS;
}

QUIC_STATUS apiStreamSend(HQUIC h, const QUIC_BUFFER* buffers, uint32_t count, QUIC_SEND_FLAGS flags, void* ctx)
{
    if (!h || h->kind != QuicHandleBase::Kind::Stream || (count > 0 && !buffers))
        return QUIC_STATUS_INVALID_PARAMETER;
    auto c = static_cast<Stream*>(h)->conn.lock();
    if (!c)
        return QUIC_STATUS_INVALID_STATE;
    std::lock_guard<std::mutex> lock(c->reg->mu);
    StreamRef ref {c, sharedStream(c, h)};
    auto& s = ref.stream;
    if (!s || s->id < 0 || s->finished || s->finSent || c->state != ConnState::Connected)
        return QUIC_STATUS_INVALID_STATE;
    for (const SendRecord& r : s->sends)
        if (r.fin)
            return QUIC_STATUS_INVALID_STATE;
    SendRecord r;
    for (uint32_t i = 0; i < count; ++i)
        r.data.insert(r.data.end(), buffers[i].Buffer, buffers[i].Buffer + buffers[i].Length);
    s->queuedOffset += r.data.size();
    r.endOffset = s->queuedOffset;
    r.fin = (flags & QUIC_SEND_FLAG_FIN) != 0;
    r.ctx = ctx;
    s->sends.push_back(std::move(r));
    c->reg->wake();
    return QUIC_STATUS_SUCCESS;
}

const QUIC_API_TABLE kTable = {
    apiSetContext,
    apiGetContext,
    apiSetCallbackHandler,
    apiSetParam,
    apiGetParam,
    apiRegistrationOpen,
    apiRegistrationClose,
    apiConfigurationOpen,
    apiConfigurationClose,
    apiConfigurationLoadCredential,
    apiListenerOpen,
    apiListenerClose,
    apiListenerStart,
    apiListenerStop,
    apiConnectionOpen,
    apiConnectionClose,
    apiConnectionShutdown,
    apiConnectionStart,
    apiConnectionSetConfiguration,
    apiConnectionSendResumptionTicket,
    apiStreamOpen,
    apiStreamClose,
    apiStreamStart,
    apiStreamShutdown,
    apiStreamSend,
};

} // namespace

void QuicAddrSetFamily(QUIC_ADDR* addr, int family)
{
    std::memset(addr, 0, sizeof *addr);
    addr->Storage.ss_family = static_cast<sa_family_t>(family);
}

void QuicAddrSetPort(QUIC_ADDR* addr, uint16_t port)
{
    if (addr->Storage.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&addr->Storage)->sin6_port = htons(port);
    else
        reinterpret_cast<sockaddr_in*>(&addr->Storage)->sin_port = htons(port);
}

uint16_t QuicAddrGetPort(const QUIC_ADDR* addr)
{
    if (addr->Storage.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&addr->Storage)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&addr->Storage)->sin_port);
}

bool QuicAddrFromString(const char* text, uint16_t port, QUIC_ADDR* addr)
{
    if (!text)
        return false;
    QUIC_ADDR out;
    QuicAddrSetFamily(&out, AF_INET);
    if (inet_pton(AF_INET, text, &reinterpret_cast<sockaddr_in*>(&out.Storage)->sin_addr) != 1) {
        QuicAddrSetFamily(&out, AF_INET6);
        if (inet_pton(AF_INET6, text, &reinterpret_cast<sockaddr_in6*>(&out.Storage)->sin6_addr) != 1)
            return false;
    }
    QuicAddrSetPort(&out, port);
    *addr = out;
    return true;
}

QUIC_STATUS MsQuicOpenVersion(uint32_t version, const QUIC_API_TABLE** table)
{
    if (!table)
        return QUIC_STATUS_INVALID_PARAMETER;
    if (version != QUIC_API_VERSION_2)
        return QUIC_STATUS_NOT_SUPPORTED;
    *table = &kTable;
    return QUIC_STATUS_SUCCESS;
}

void MsQuicClose(const QUIC_API_TABLE*) {}
