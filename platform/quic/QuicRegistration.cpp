// The worker of a registration: sockets, timers, packets.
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

// A socket stays while it has a listener or at least one peer entry whose connection still exists;
// expired byPeer entries alone do not hold it. Erasing drops only this list's reference, so a
// datagram waiting in outbox still keeps its socket open until it has been sent.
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

// Hands one received datagram to the connection's ngtcp2 state. Both callers, readSocket and the
// accept event, hold mu. Replies are not written here; flush produces them later.
void Registration::feed(const std::shared_ptr<Connection>& c, const uint8_t* data, size_t len)
{
    // Until the application has accepted, there is no ngtcp2 connection to read the packet. The
    // packet that created the connection is already queued, so 15 more fit; later ones are dropped
    // and left to the client's retransmission.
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
    // Draining means that the peer has closed the connection, so its close error decides what is
    // reported. An application close or NGTCP2_NO_ERROR counts as an orderly end by the peer. In
    // the TLS range the low byte is the alert: NGTCP2_CRYPTO_ERROR + 48 passes 48 to
    // statusOfTlsAlert.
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

// Called by run with mu held. It drains the socket and sorts each datagram by its source: to the
// socket's one peer when connected, to a known peer by address, or to the listener as a possible
// new connection.
void Registration::readSocket(const std::shared_ptr<UdpSocket>& sock)
{
    uint8_t buf[65536];
    // The bound keeps one busy socket from holding up timers and other sockets. Whatever is left
    // makes the next poll return at once.
    for (int round = 0; round < 256; ++round) {
        sockaddr_storage from {};
        socklen_t fromLen = sizeof from;
        const ssize_t n = ::recvfrom(sock->fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // On a connected UDP socket an ICMP port unreachable shows up as this error on a later
            // call. The loop walks a copy of byPeer, so ending a connection may change the map.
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
        // The map holds weak references, so an entry can outlive its connection. Such an expired
        // entry falls through to the listener and is overwritten if the datagram opens a new
        // connection.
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
        // Only a datagram that can start a connection gets past this check; stray packets cost no
        // Connection object.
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
        // The entry is made before the application is asked, so further packets from this address
        // reach feed and queue up instead of creating a second connection.
        sock->byPeer[key] = c;
        conns.push_back(c);
        live.push_back(c);
        // The event runs from run without mu, so the application's callback may call back into
        // functions that take the lock. Capturing c keeps the connection alive until then.
        events.push_back([this, c, listener]() {
            QUIC_NEW_CONNECTION_INFO info {};
            info.RemoteAddress = reinterpret_cast<const QUIC_ADDR*>(&c->remote);
            QUIC_LISTENER_EVENT ev;
            std::memset(&ev, 0, sizeof ev);
            ev.Type = QUIC_LISTENER_EVENT_NEW_CONNECTION;
            ev.NEW_CONNECTION.Info = &info;
            ev.NEW_CONNECTION.Connection = c.get();
            // This value stands when the listener was stopped in the meantime or has no handler,
            // so the connection is refused.
            QUIC_STATUS status = QUIC_STATUS_NOT_SUPPORTED;
            auto handler = reinterpret_cast<QUIC_LISTENER_CALLBACK_HANDLER>(listener->handler.load());
            if (!listener->stopped && handler)
                status = handler(listener, listener->context.load(), &ev);
            std::lock_guard<std::mutex> lock(mu);
            // The lock was free during the callback, so the connection may have been ended there.
            // The handshake may only be set up from PendingAccept.
            if (c->state != ConnState::PendingAccept)
                return;
            // Accepting takes both a success status and a configuration with server credentials,
            // which must be on the connection by the time the callback returns.
            if (QUIC_FAILED(status) || !c->config || !c->config->creds || c->config->creds->isClient()) {
                // Refused: the application never owned it.
                c->appClosed = true;
                endConnection(this, c, EndCause::App, status, 0);
                // The removal comes before the notification, so a thread waiting on connsClosed
                // finds the connection gone when it looks.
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
            // QUIC requires the server to return the destination ID of the client's first packet;
            // the client compares it and fails the handshake on a mismatch.
            params.original_dcid = c->firstHeader.dcid;
            params.stateless_reset_token_present = 1;
            gnutls_rnd(GNUTLS_RND_RANDOM, params.stateless_reset_token, NGTCP2_STATELESS_RESET_TOKENLEN);
            const ngtcp2_callbacks cb = makeCallbacks(true);
            const ngtcp2_path path = pathOf(c.get());
            // The reference must be filled in before newSession stores its address in the session,
            // because the ngtcp2 crypto helpers find their way from the TLS session back to the
            // connection through it.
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
            // The state has to change before the replay, or feed would queue the packets again
            // instead of reading them. They go in by order of arrival, starting with the one that
            // created the connection.
            c->state = ConnState::Handshaking;
            std::vector<std::vector<uint8_t>> early;
            early.swap(c->earlyPackets);
            for (const auto& p : early)
                feed(c, p.data(), p.size());
            // The worker goes on to poll after this event, and flush comes only after poll. Waking
            // it makes the handshake reply go out without waiting for a timer or another packet.
            wake();
        });
    }
}

// Turns pending stream data, acknowledgements and handshake bytes into packets and puts them in
// outbox. Nothing is sent here, since run calls this with mu held and sends after releasing it.
void Registration::flush(const std::shared_ptr<Connection>& c)
{
    if (!c->nc || (c->state != ConnState::Handshaking && c->state != ConnState::Connected))
        return;
    const ngtcp2_tstamp ts = nowNs();
    // A stream blocked in an earlier flush gets a new try, because packets read since then may
    // have raised its flow control limit.
    for (const auto& s : c->streams)
        s->blocked = false;
    size_t next = 0;
    // One packet buffer: after WRITE_MORE ngtcp2 goes on filling the same one.
    uint8_t packet[kMaxDatagram];
    // The limit counts calls to the writer, including those that only add another stream's data to
    // an unfinished packet.
    for (int packets = 0; packets < 64; ++packets) {
        // The next stream with bytes (or a FIN) still to hand over, in turn.
        std::shared_ptr<Stream> stream;
        // The search starts after the stream served last, so one large stream cannot starve the
        // others. With three streams and next at 1, a hit on index 2 comes at i = 1 and sets next
        // to (1 + 1 + 1) % 3 = 0.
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
                // The last record is reached only if the eight slots did not fill up before it.
                // With nine unsent records the loop stops after eight, and the FIN waits for a
                // later pass.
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
        // Minus one means that no stream data was taken, which differs from zero: a FIN without
        // bytes is accepted with a count of 0.
        ngtcp2_ssize accepted = -1;
        uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
        if (fin)
            flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
        const size_t room = std::min(kMaxDatagram, ngtcp2_conn_get_path_max_tx_udp_payload_size(c->nc));
        const ngtcp2_ssize n = ngtcp2_conn_writev_stream(c->nc, &ps.path, &pi, packet, room, &accepted,
                                                         flags, stream ? stream->id : -1,
                                                         stream ? vec : nullptr, vecCount, ts);
        // The count is valid even when n is NGTCP2_ERR_WRITE_MORE, so it is booked before n is
        // examined; otherwise the same bytes would be offered twice. With 100 and 50 bytes unsent
        // and 120 accepted, the records advance by 100 and 20. The total was 150, so the FIN does
        // not count as sent.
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
            // These errors concern one stream, not the connection. Marking it blocked makes the
            // next pass choose another stream instead of failing on this one again.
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
        // The bytes are copied because the next pass reuses the buffer, and the entry's socket
        // reference keeps the descriptor open until the send.
        outbox.push_back({c->sock, c->remote, std::vector<uint8_t>(packet, packet + n)});
    }
    ngtcp2_conn_update_pkt_tx_time(c->nc, ts);
    // Sends with no bytes complete once everything before them is acknowledged.
    for (const auto& s : c->streams)
        ackedStreamDataCb(c->nc, s->id, s->ackedOffset, 0, c.get(), nullptr);
}

// Runs without mu on a list the worker has taken for itself. A connected socket already knows its
// peer; a listener's socket serves many, so there each datagram names its address.
static void sendDatagrams(const std::vector<Datagram>& out)
{
    for (const Datagram& d : out) {
        const ssize_t n = d.sock->connected ? ::send(d.sock->fd, d.bytes.data(), d.bytes.size(), 0)
                                            : ::sendto(d.sock->fd, d.bytes.data(), d.bytes.size(), 0,
                                                       reinterpret_cast<const sockaddr*>(&d.to), addrLength(d.to));
        (void)n; // a lost datagram is QUIC's to recover
    }
}

// The worker's loop: send what is queued, run events, wait, read sockets, handle timers, then
// flush. The lock is held throughout except while sending, running events and polling.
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
        // An event may have queued more work, which must not wait behind poll.
        if (!events.empty() || !outbox.empty())
            continue;

        std::vector<pollfd> fds;
        std::vector<std::shared_ptr<UdpSocket>> polled;
        // The wake descriptor takes slot 0, so the socket at polled[i] belongs to fds[i + 1]. The
        // polled list also keeps the sockets alive while the lock is released.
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
            // The wait is rounded up to whole milliseconds: 1.2 ms becomes 2, since waking after 1
            // would find the timer not yet due. The cap of 60000 keeps the value within an int; a
            // longer wait just goes round the loop again. With no timer at all, poll waits without
            // limit.
            timeoutMs = expiry <= now ? 0
                                      : static_cast<int>(std::min<ngtcp2_tstamp>(
                                          (expiry - now + NGTCP2_MILLISECONDS - 1) / NGTCP2_MILLISECONDS, 60000));
        }
        lock.unlock();
        ::poll(fds.data(), fds.size(), timeoutMs);
        lock.lock();
        // Reading resets the eventfd counter; left unread, it would make every later poll return
        // at once.
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            ssize_t n = ::read(wakeFd, &count, sizeof count);
            (void)n;
        }
        for (size_t i = 0; i < polled.size(); ++i)
            if (fds[i + 1].revents & (POLLIN | POLLERR))
                readSocket(polled[i]);
        const ngtcp2_tstamp now = nowNs();
        // The loop works on a copy, so connections that leave the live list while being ended do
        // not disturb it.
        for (const auto& c : std::vector<std::shared_ptr<Connection>>(live)) {
            if (!c->nc || c->state == ConnState::Done || c->state == ConnState::PendingAccept)
                continue;
            if (ngtcp2_conn_get_expiry(c->nc) <= now) {
                // Handling the expiry only updates ngtcp2's state; probes and retransmissions it
                // calls for are written by the flush below.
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

} // namespace quicimpl
