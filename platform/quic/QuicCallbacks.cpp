// What ngtcp2 and TLS call back, and the transport parameters.
#include "QuicObjects.h"

#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <gnutls/crypto.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quicimpl {

// The pointer must have been stored as a Connection*. Connection has two bases, so a void* made
// from one of them need not hold the same address.
static Connection* connOf(void* userData) { return static_cast<Connection*>(userData); }

// ngtcp2's crypto helpers have only the TLS session and reach the protocol state through this
// function. It returns the current nc, so ref->user_data must point at a live Connection.
ngtcp2_conn* getConn(ngtcp2_crypto_conn_ref* ref) { return connOf(ref->user_data)->nc; }

static void randCb(uint8_t* dest, size_t len, const ngtcp2_rand_ctx*) { gnutls_rnd(GNUTLS_RND_RANDOM, dest, len); }

// Makes a connection ID and the stateless reset token that belongs to it. A failure of the random
// source is returned as an error, so ngtcp2 gives up the operation instead of using a predictable
// ID.
static int newCidCb(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, size_t cidlen, void*)
{
    if (gnutls_rnd(GNUTLS_RND_RANDOM, cid->data, cidlen) != 0)
        return NGTCP2_ERR_CALLBACK_FAILURE;
    // ngtcp2 takes the length from the cid itself, so it must be set along with the bytes.
    cid->datalen = cidlen;
    if (gnutls_rnd(GNUTLS_RND_RANDOM, token, NGTCP2_STATELESS_RESET_TOKENLEN) != 0)
        return NGTCP2_ERR_CALLBACK_FAILURE;
    return 0;
}

// Runs inside an ngtcp2 call on the worker, so it only records the new state and queues CONNECTED.
// Without a negotiated protocol the list of bytes stays empty and the event reports length 0.
static int handshakeCompletedCb(ngtcp2_conn*, void* userData)
{
    Connection* c = connOf(userData);
    c->handshakeDone = true;
    c->state = ConnState::Connected;
    gnutls_datum_t alpn {nullptr, 0};
    std::vector<uint8_t> selected;
    // alpn points into the session's memory. The bytes are copied because the event is run later,
    // after the lock is released.
    if (gnutls_alpn_get_selected_protocol(c->session, &alpn) == GNUTLS_E_SUCCESS)
        selected.assign(alpn.data, alpn.data + alpn.size);
    // The queued event holds a shared_ptr, so the Connection still exists when the event runs,
    // even if it has ended in between.
    queueConnection(c->reg, c->keepAlive(), connectionEvent(QUIC_CONNECTION_EVENT_CONNECTED), selected);
    return 0;
}

// Linear search by QUIC stream id. Null is a normal result for a stream already dropped from the
// list; the callbacks then return 0, because an error would bring down the whole connection over
// one forgotten stream.
static std::shared_ptr<Stream> findStream(Connection* c, int64_t id)
{
    for (const auto& s : c->streams)
        if (s->id == id)
            return s;
    return nullptr;
}

static int streamOpenCb(ngtcp2_conn* nc, int64_t id, void* userData)
{
    Connection* c = connOf(userData);
    if (!ngtcp2_is_bidi_stream(id)) {
        // fillParams allows the peer no unidirectional streams. One that turns up is shut down
        // with code 0 and gets no Stream object, and the connection goes on.
        ngtcp2_conn_shutdown_stream(nc, id, 0); // only bidirectional streams are used
        return 0;
    }
    auto s = std::make_shared<Stream>();
    s->conn = c->keepAlive();
    s->id = id;
    s->remote = true;
    // ngtcp2 and the event below receive only the raw pointer. The entry in this list is what
    // keeps the stream alive after the function returns, and what lets findStream reach it for the
    // data that follows.
    c->streams.push_back(s);
    ngtcp2_conn_set_stream_user_data(nc, id, s.get());
    QUIC_CONNECTION_EVENT ev = connectionEvent(QUIC_CONNECTION_EVENT_PEER_STREAM_STARTED);
    ev.PEER_STREAM_STARTED.Stream = s.get();
    ev.PEER_STREAM_STARTED.Flags = QUIC_STREAM_OPEN_FLAG_NONE;
    queueConnection(c->reg, c->keepAlive(), ev);
    return 0;
}

// Turns one ordered chunk into events. For 100 bytes at offset 500 with FIN it queues a RECEIVE
// with offset 500 and the FIN flag, then PEER_SEND_SHUTDOWN.
static int recvStreamDataCb(ngtcp2_conn* nc, uint32_t flags, int64_t id, uint64_t offset, const uint8_t* data,
                     size_t datalen, void* userData, void*)
{
    Connection* c = connOf(userData);
    std::shared_ptr<Stream> s = findStream(c, id);
    // Every chunk is consumed at once: the window opens by what arrived.
    ngtcp2_conn_extend_max_stream_offset(nc, id, datalen);
    // The connection has a window of its own beside the stream's. It is opened before the check
    // for an unknown stream: bytes of a dropped stream use up connection credit too, and without
    // its return the peer would in the end be unable to send on any stream.
    ngtcp2_conn_extend_max_offset(nc, datalen);
    if (!s)
        return 0;
    // A bare FIN brings no bytes; it skips RECEIVE, and the application sees only
    // PEER_SEND_SHUTDOWN.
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

// Completes sends from the front of the queue as far as the acknowledged offset reaches. With two
// sends ending at 100 and 150, an acknowledgement of offset 0 and length 120 completes the first;
// the second waits because 150 > 120.
int ackedStreamDataCb(ngtcp2_conn*, int64_t id, uint64_t offset, uint64_t datalen, void* userData, void*)
{
    Connection* c = connOf(userData);
    std::shared_ptr<Stream> s = findStream(c, id);
    if (!s)
        return 0;
    // The maximum keeps the mark from moving back if a report ends below an earlier one.
    s->ackedOffset = std::max(s->ackedOffset, offset + datalen);
    while (!s->sends.empty()) {
        const SendRecord& r = s->sends.front();
        // The front record blocks those behind it, so completions keep the order of the sends. The
        // FIN test matters for a send without data: nothing is left to write and its endOffset may
        // already be acknowledged, so it would otherwise complete before its FIN went out.
        if (r.written < r.data.size() || r.endOffset > s->ackedOffset || (r.fin && !s->finSent))
            break;
        QUIC_STREAM_EVENT ev = streamEvent(QUIC_STREAM_EVENT_SEND_COMPLETE);
        ev.SEND_COMPLETE.ClientContext = r.ctx;
        queueStream(c->reg, s, ev);
        // Comes last, as r refers to the front element and is dead after the pop.
        s->sends.pop_front();
    }
    return 0;
}

// ngtcp2 is done with the stream in both directions. The remaining sends are canceled and
// SHUTDOWN_COMPLETE goes out while the connection lives on.
static int streamCloseCb(ngtcp2_conn* nc, uint32_t, int64_t id, uint64_t, void* userData, void*)
{
    Connection* c = connOf(userData);
    std::shared_ptr<Stream> s = findStream(c, id);
    if (!s)
        return 0;
    finishStream(c->reg, s, false);
    // ngtcp2 doesn't hand the slot back by itself. With a limit of 4, the peer could otherwise
    // open four streams in the connection's whole life. Streams opened here count against the
    // peer's limit, so they return nothing.
    if (s->remote)
        ngtcp2_conn_extend_max_streams_bidi(nc, 1);
    // A stream whose handle the application still holds stays in the list, which keeps the object
    // behind that handle alive.
    if (s->appClosed)
        c->streams.erase(std::remove(c->streams.begin(), c->streams.end(), s), c->streams.end());
    return 0;
}

// Reports the end of the peer's sending only. The stream is not finished here; that waits for
// streamCloseCb.
static int streamResetCb(ngtcp2_conn*, int64_t id, uint64_t, uint64_t code, void* userData, void*)
{
    Connection* c = connOf(userData);
    if (std::shared_ptr<Stream> s = findStream(c, id)) {
        QUIC_STREAM_EVENT ev = streamEvent(QUIC_STREAM_EVENT_PEER_SEND_ABORTED);
        ev.PEER_SEND_ABORTED.ErrorCode = code;
        queueStream(c->reg, s, ev);
    }
    return 0;
}

static int stopSendingCb(ngtcp2_conn*, int64_t id, uint64_t code, void* userData, void*)
{
    Connection* c = connOf(userData);
    if (std::shared_ptr<Stream> s = findStream(c, id)) {
        QUIC_STREAM_EVENT ev = streamEvent(QUIC_STREAM_EVENT_PEER_RECEIVE_ABORTED);
        ev.PEER_RECEIVE_ABORTED.ErrorCode = code;
        queueStream(c->reg, s, ev);
    }
    return 0;
}

static int extendMaxStreamDataCb(ngtcp2_conn*, int64_t id, uint64_t, void* userData, void*)
{
    // The peer has raised this stream's limit, so a stream held back by flow control may write
    // again.
    if (std::shared_ptr<Stream> s = findStream(connOf(userData), id))
        s->blocked = false;
    return 0;
}

// The client learns of a ticket when TLS has taken the server's message.
int ticketHook(gnutls_session_t session, unsigned, unsigned, unsigned incoming, const gnutls_datum_t*)
{
    // GnuTLS runs the hook for messages in both directions; a message this side is sending is of
    // no interest.
    if (!incoming)
        return 0;
    auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(session));
    Connection* c = connOf(ref->user_data);
    gnutls_datum_t data {nullptr, 0};
    // The resumption data is optional: if it can't be read, no event goes out and the connection
    // carries on, hence the 0.
    if (gnutls_session_get_data2(session, &data) != GNUTLS_E_SUCCESS)
        return 0;
    std::vector<uint8_t> ticket(data.data, data.data + data.size);
    // gnutls_session_get_data2 allocates the memory and leaves it to the caller, so it is freed
    // here once the vector has its copy.
    gnutls_free(data.data);
    QUIC_CONNECTION_EVENT ev = connectionEvent(QUIC_CONNECTION_EVENT_RESUMPTION_TICKET_RECEIVED);
    queueConnection(c->reg, c->keepAlive(), ev, ticket);
    return 0;
}

// Accepts (0) only if a configuration with credentials is present and its pin matches the
// session's certificate. A missing configuration or missing credentials count as a mismatch, so
// they can't let a server through.
int pinHook(gnutls_session_t session)
{
    auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(session));
    Connection* c = connOf(ref->user_data);
    return c->config && c->config->creds && c->config->creds->pinMatches(session) ? 0 : -1;
}

ngtcp2_callbacks makeCallbacks(bool server)
{
    ngtcp2_callbacks cb;
    // ngtcp2 takes a null entry as a callback that isn't provided, so the entries not filled below
    // must be zero and not stack garbage.
    std::memset(&cb, 0, sizeof cb);
    // A server derives its first keys from the client's Initial packet. A client has to start the
    // exchange itself, and only a client can be sent a Retry.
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
    // Must come first: it resets the whole struct and would wipe the values set below.
    ngtcp2_transport_params_default(params);
    params->initial_max_data = 16 * 1024 * 1024;
    // "Local" means streams this side opens and "remote" those the peer opens. Four streams with a
    // full 4 MiB window use up the connection's 16 MiB; recvStreamDataCb moves both windows on as
    // data arrives.
    params->initial_max_stream_data_bidi_local = 4 * 1024 * 1024;
    params->initial_max_stream_data_bidi_remote = 4 * 1024 * 1024;
    params->initial_max_stream_data_uni = 0;
    params->initial_max_streams_bidi = cfg.peerBidiStreams;
    params->initial_max_streams_uni = 0;
    // ngtcp2 counts in nanoseconds: 30000 ms becomes 30,000,000,000.
    params->max_idle_timeout = cfg.idleTimeoutMs * NGTCP2_MILLISECONDS;
}

// The path borrows the addresses inside the connection and its socket, so it is good only while
// both exist and c->sock must be set. The lengths follow the address family.
ngtcp2_path pathOf(Connection* c)
{
    ngtcp2_path path {};
    path.local.addr = reinterpret_cast<ngtcp2_sockaddr*>(&c->sock->local);
    path.local.addrlen = addrLength(c->sock->local);
    path.remote.addr = reinterpret_cast<ngtcp2_sockaddr*>(&c->remote);
    path.remote.addrlen = addrLength(c->remote);
    return path;
}

// Ends a connection after ngtcp2 returned the error liberr. A TLS failure sends the alert as 0x100
// + alert, so alert 42 becomes 0x12a with status QUIC_STATUS_BAD_CERTIFICATE. Other errors are
// mapped by ngtcp2 and reported as QUIC_STATUS_PROTOCOL_ERROR.
void failTransport(Registration* reg, const std::shared_ptr<Connection>& c, int liberr)
{
    ngtcp2_connection_close_error ccerr;
    ngtcp2_connection_close_error_default(&ccerr);
    QUIC_STATUS status = QUIC_STATUS_PROTOCOL_ERROR;
    // The alert is kept in nc, so without nc the general branch has to do.
    if (liberr == NGTCP2_ERR_CRYPTO && c->nc) {
        const uint8_t alert = ngtcp2_conn_get_tls_alert(c->nc);
        ngtcp2_connection_close_error_set_transport_error_tls_alert(&ccerr, alert, nullptr, 0);
        status = statusOfTlsAlert(alert);
    } else {
        ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, liberr, nullptr, 0);
    }
    closeLocally(reg, c, ccerr, EndCause::Transport, status);
}

} // namespace quicimpl
