// Events of connections and streams, and how connections end.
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

static void deliverConnection(const std::shared_ptr<Connection>& c, QUIC_CONNECTION_EVENT* ev)
{
    // Checked at delivery and not when the event is queued, because the application may close the
    // handle in between; it then hears nothing more.
    if (c->appClosed)
        return;
    // The handler is read when the event runs, so one installed by an earlier callback already
    // gets this event. The status it returns is not used.
    auto handler = reinterpret_cast<QUIC_CONNECTION_CALLBACK_HANDLER>(c->handler.load());
    if (handler)
        handler(c.get(), c->context.load(), ev);
}

static void deliverStream(const std::shared_ptr<Stream>& s, QUIC_STREAM_EVENT* ev)
{
    // A stream has a closed flag of its own; the connection's flag is not consulted for stream
    // events.
    if (s->appClosed)
        return;
    auto handler = reinterpret_cast<QUIC_STREAM_CALLBACK_HANDLER>(s->handler.load());
    if (handler)
        handler(s.get(), s->context.load(), ev);
}

// Packs the event with its connection and payload into a closure for the worker. The lock must be
// held, as reg->events is shared.
void queueConnection(Registration* reg, const std::shared_ptr<Connection>& c, QUIC_CONNECTION_EVENT ev,
                     std::vector<uint8_t> data)
{
    // The payload pointers are set inside the closure, when it runs. The vector is copied into the
    // closure and may move with it, so an address taken earlier could be stale. "mutable" is
    // needed because ev is changed here.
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
                 std::vector<uint8_t> data)
{
    // The buffer is a local of the closure, so both the QUIC_BUFFER and the bytes disappear after
    // the callback. Events other than RECEIVE ignore it; their data is empty.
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
    // Clears the whole union, whichever member the type uses, so a field the caller doesn't set
    // reads as 0, null or false. An acknowledged send, for example, gets Canceled = false that
    // way.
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
    // A stream can get here twice: from streamCloseCb, and later from endConnection if it is still
    // in the connection's list. The guard keeps SHUTDOWN_COMPLETE to one per stream.
    if (s->finished)
        return;
    s->finished = true;
    // Oldest first, so with two sends open the application sees two canceled SEND_COMPLETE events
    // in the order of sending, then SHUTDOWN_COMPLETE.
    for (const SendRecord& r : s->sends) {
        QUIC_STREAM_EVENT ev = streamEvent(QUIC_STREAM_EVENT_SEND_COMPLETE);
        ev.SEND_COMPLETE.Canceled = true;
        ev.SEND_COMPLETE.ClientContext = r.ctx;
        queueStream(reg, s, ev);
    }
    // Drops the unsent bytes, and keeps a later acknowledgement from completing the same sends
    // again.
    s->sends.clear();
    QUIC_STREAM_EVENT ev = streamEvent(QUIC_STREAM_EVENT_SHUTDOWN_COMPLETE);
    ev.SHUTDOWN_COMPLETE.ConnectionShutdown = connectionShutdown;
    queueStream(reg, s, ev);
}

// The connection ends now; its events go out, its protocol state goes.
void endConnection(Registration* reg, const std::shared_ptr<Connection>& c, EndCause cause, QUIC_STATUS status,
                   uint64_t code)
{
    // Several paths can end the same connection; only the first has an effect, and its cause is
    // the one reported.
    if (c->state == ConnState::Done)
        return;
    c->state = ConnState::Done;
    // An end asked for by the application queues neither of these events, since the application
    // already knows; it gets SHUTDOWN_COMPLETE alone.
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
    // Safe for the events just queued, as each holds its own shared_ptr to the stream.
    c->streams.clear();
    QUIC_CONNECTION_EVENT done = connectionEvent(QUIC_CONNECTION_EVENT_SHUTDOWN_COMPLETE);
    done.SHUTDOWN_COMPLETE.HandshakeCompleted = c->handshakeDone;
    done.SHUTDOWN_COMPLETE.PeerAcknowledgedShutdown = cause == EndCause::Peer;
    done.SHUTDOWN_COMPLETE.AppCloseInProgress = c->appClosed;
    queueConnection(reg, c, done);
    // Frees the peer's address, so a later connection from the same address and port isn't matched
    // to this one. A connection that never got a socket has no entry.
    if (c->sock)
        c->sock->byPeer.erase(peerKey(c->remote));
    // c must be the caller's own shared_ptr and not a reference into reg->live: std::remove moves
    // the elements while it compares them with c. A loop over reg->live that may get here has to
    // run over a copy.
    reg->live.erase(std::remove(reg->live.begin(), reg->live.end(), c), reg->live.end());
    reg->pruneSockets();
}

// Sends a CONNECTION_CLOSE with ccerr (best effort) and ends the connection.
void closeLocally(Registration* reg, const std::shared_ptr<Connection>& c, const ngtcp2_connection_close_error& ccerr,
                  EndCause cause, QUIC_STATUS status)
{
    // Before the handshake has begun there is nobody to tell, and after Done the peer was told or
    // is gone. In those states no packet is built.
    if (c->nc && c->state != ConnState::Done && c->state != ConnState::PendingAccept
        && c->state != ConnState::Created) {
        // The datagram holds the socket and a copy of the address, so it can still be sent after
        // endConnection has let go of the connection.
        Datagram d {c->sock, c->remote, std::vector<uint8_t>(kMaxDatagram)};
        ngtcp2_path_storage ps;
        ngtcp2_path_storage_zero(&ps);
        ngtcp2_pkt_info pi {};
        const ngtcp2_ssize n = ngtcp2_conn_write_connection_close(c->nc, &ps.path, &pi, d.bytes.data(),
                                                                  d.bytes.size(), &ccerr, nowNs());
        // Zero or a negative result means that no packet was made. The connection ends all the
        // same, and the peer is left to its idle timeout.
        if (n > 0) {
            // Cuts the buffer from kMaxDatagram down to the bytes written; otherwise the zeros
            // behind them would be sent too.
            d.bytes.resize(static_cast<size_t>(n));
            reg->outbox.push_back(std::move(d));
        }
    }
    endConnection(reg, c, cause, status, ccerr.error_code);
}

QUIC_STATUS statusOfTlsAlert(uint8_t alert)
{
    // Sorts alerts into what an application can act on: 48 is a certificate problem, 120 a
    // protocol name mismatch, and 40 (handshake_failure) falls to the general TLS error.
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

} // namespace quicimpl
