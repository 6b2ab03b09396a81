/*
 * Provides an MsQuic-style function table on top of ngtcp2 for the protocol and GnuTLS for TLS. A
 * handle is a raw pointer whose kind is checked before it is cast; connections and streams are
 * then held through shared pointers for the length of a call. Each registration owns one worker
 * thread and one mutex, reg->mu, which guards its connections, streams, sockets and event queue.
 * Calls change that state under the mutex and then wake the worker. A client opens a registration,
 * a configuration with credentials and a connection, starts the connection, and can start streams
 * once it is connected.
 */
#include "MsQuic.h"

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

using namespace quicimpl;

namespace {

// Turns a raw handle into an owning reference, so the connection stays alive until the calling
// function returns even if its handle is closed meanwhile. Null for a null handle or one of
// another kind.
std::shared_ptr<Connection> sharedConn(HQUIC h)
{
    if (!h || h->kind != QuicHandleBase::Kind::Connection)
        return nullptr;
    return static_cast<Connection*>(h)->keepAlive();
}

// Finds the stream by comparing pointers, so a stream already taken off the list gives null. It
// walks c->streams, so the caller must hold reg->mu, and c must not be null.
std::shared_ptr<Stream> sharedStream(const std::shared_ptr<Connection>& c, HQUIC h)
{
    for (const auto& s : c->streams)
        if (s.get() == h)
            return s;
    return nullptr;
}

// Copies each name by its length, so the names need no terminating zero and the caller's buffers
// are not needed afterwards. A null array gives an empty list whatever the count.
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

// No parameter can be set: with a valid handle each one ends in NOT_SUPPORTED, so callers must
// treat that answer as normal.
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
    // A caller can learn the size first: with *length 0 or no buffer it gets INVALID_PARAMETER and
    // the needed size in *length, and can then call again.
    if (*length < sizeof(QUIC_ADDR) || !buffer) {
        *length = sizeof(QUIC_ADDR);
        return QUIC_STATUS_INVALID_PARAMETER;
    }
    // apiConnectionStart() writes the address under this same mutex, so the copy cannot be half
    // old and half new.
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
    // The wake descriptor is made before the thread, so run() starts on a complete registration
    // and a failure here leaves no thread to join.
    reg->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (reg->wakeFd < 0) {
        delete reg;
        return QUIC_STATUS_INTERNAL_ERROR;
    }
    reg->worker = std::thread([reg] { reg->run(); });
    *out = reg;
    return QUIC_STATUS_SUCCESS;
}

// Blocks until the registration has no connections left, so the application must close its
// connections or this never returns. It joins the worker, so it must not be called from a callback
// running on that thread.
void apiRegistrationClose(HQUIC h)
{
    if (!h || h->kind != QuicHandleBase::Kind::Registration)
        return;
    auto* reg = static_cast<Registration*>(h);
    {
        std::unique_lock<std::mutex> lock(reg->mu);
        reg->connsClosed.wait(lock, [reg] { return reg->conns.empty(); });
        // Set under the same lock as the check for an empty list: apiConnectionOpen() tests the
        // flag under that lock, so no connection can be added in between.
        reg->stopWorker = true;
    }
    reg->wake();
    reg->worker.join();
    {
        std::lock_guard<std::mutex> lock(reg->mu);
        // The worker has ended, so events still queued are dropped without running, along with the
        // references they hold.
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
    // A caller with a shorter structure is refused, as the fields read below could lie beyond its
    // end.
    if (settings && settingsSize < sizeof(QUIC_SETTINGS))
        return QUIC_STATUS_INVALID_PARAMETER;
    auto* cfg = new Configuration;
    cfg->reg = static_cast<Registration*>(regHandle);
    cfg->context = ctx;
    cfg->state->alpn = alpnList(alpn, alpnCount);
    if (settings) {
        // Only values marked in IsSet replace the defaults in ConfigState; an unmarked one is
        // ignored even when it is not zero.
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
    // Loading is done before the mutex is taken, so slow credential work does not hold up the
    // worker. On failure the credentials set earlier stay in place.
    const QUIC_STATUS status = QuicTlsCredentials::load(config, &creds);
    if (QUIC_FAILED(status))
        return status;
    std::lock_guard<std::mutex> lock(cfg->reg->mu);
    cfg->state->creds = creds;
    return QUIC_STATUS_SUCCESS;
}

// Only records the handler and context; the socket is made in apiListenerStart().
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
    // No address, or one without a family, means listening on IPv4 and IPv6 together. Port 4433
    // with AF_UNSPEC becomes the IPv6 wildcard on port 4433: QuicAddrSetFamily() zeroes the
    // address, which is the wildcard.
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
    // With V6ONLY off, the one IPv6 socket also receives IPv4 traffic, which shows up with
    // IPv4-mapped addresses. The option has to be set before bind().
    if (dual) {
        const int off = 0;
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), addrLength(local)) != 0) {
        // close() may overwrite errno, so the cause is saved first; it decides between "address in
        // use" and a bad address.
        const int err = errno;
        ::close(fd);
        return err == EADDRINUSE ? QUIC_STATUS_ADDRESS_IN_USE : QUIC_STATUS_INVALID_PARAMETER;
    }
    // When port 0 was asked for, the kernel has chosen one in bind(); this reads back the real
    // address.
    socklen_t len = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
    // The listener, the registration and the connections can share the socket, so the descriptor
    // is closed by the deleter when the last of them lets go.
    auto sock = std::shared_ptr<UdpSocket>(new UdpSocket, [](UdpSocket* s) {
        if (s->fd >= 0)
            ::close(s->fd);
        delete s;
    });
    sock->fd = fd;
    sock->local = local;
    sock->listener = listener;
    {
        // The listener's pointer and the registration's list change under one lock, so the worker
        // never sees one without the other.
        std::lock_guard<std::mutex> lock(reg->mu);
        listener->sock = sock;
        listener->stopped = false;
        reg->sockets.push_back(sock);
    }
    reg->wake();
    return QUIC_STATUS_SUCCESS;
}

// Can be called again: with no socket left it only sets the flag and wakes the worker, which lets
// apiListenerClose() call it without checking.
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
    // Must come before the lock below: apiListenerStop() takes the same mutex itself, and a
    // std::mutex cannot be locked twice by one thread.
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
        // The condition covers the case where the worker ran the event before this wait began, as
        // well as spurious wake-ups.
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
    // The registration is closing and its worker may already have ended, so a new connection would
    // never be served.
    if (reg->stopWorker)
        return QUIC_STATUS_INVALID_STATE;
    // This reference keeps the raw handle valid until apiConnectionClose() removes it, and
    // apiRegistrationClose() waits for this list to become empty.
    reg->conns.push_back(c);
    *out = c.get();
    return QUIC_STATUS_SUCCESS;
}

// Ends the connection if it is still running and gives up the handle, which must not be used
// afterwards. The object itself lasts as long as others, such as the local c here, hold a
// reference.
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
        // The streams' handles end with the connection's, so they are marked too.
        for (const auto& s : c->streams)
            s->appClosed = true;
        // Taking the connection off the list may be what apiRegistrationClose() is waiting for,
        // hence the signal.
        reg->conns.erase(std::remove(reg->conns.begin(), reg->conns.end(), c), reg->conns.end());
        reg->connsClosed.notify_all();
    }
    reg->wake();
}

// Ends the connection but keeps the handle, which still has to go through apiConnectionClose(). A
// call after the connection is done changes nothing.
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
        // A silent shutdown ends the connection directly and does not use ccerr; otherwise ccerr
        // carries the application's code into the close.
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
        // The configuration's state is taken as a shared pointer, so its handle may be closed
        // later. The lock is then released, because the name lookup below can block for a long
        // time and the worker needs the mutex.
        std::lock_guard<std::mutex> lock(reg->mu);
        if (c->state != ConnState::Created || c->server)
            return QUIC_STATUS_INVALID_STATE;
        state = cfg->state;
    }
    if (!state->creds || !state->creds->isClient())
        return QUIC_STATUS_INVALID_STATE;

    QUIC_ADDR remote;
    // A numeric address needs no lookup. Its family must match the one asked for: "::1" with
    // AF_INET is refused, while for a host name the hint limits the results and the first one is
    // used.
    if (!QuicAddrFromString(serverName, port, &remote)) {
        addrinfo hints {};
        hints.ai_family = family;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(serverName, nullptr, &hints, &found) != 0 || !found)
            return QUIC_STATUS_INVALID_PARAMETER;
        // An IPv4 result fills only 16 bytes of the storage, so the rest is zeroed first. The
        // lookup was given no service name, so the port is set afterwards.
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
    // The deleter also closes the descriptor on the early returns below.
    auto sock = std::shared_ptr<UdpSocket>(new UdpSocket, [](UdpSocket* s) {
        if (s->fd >= 0)
            ::close(s->fd);
        delete s;
    });
    sock->fd = fd;
    sock->connected = true;
    // Connecting a UDP socket sends nothing; it fixes the peer and makes the kernel choose the
    // local address, which getsockname() then reads for the ngtcp2 path.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&remote.Storage), addrLength(remote.Storage)) != 0)
        return QUIC_STATUS_UNREACHABLE;
    socklen_t len = sizeof sock->local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sock->local), &len);

    std::lock_guard<std::mutex> lock(reg->mu);
    // The lock was released during the lookup, so another call may have started or closed the
    // connection; the state has to be checked again.
    if (c->state != ConnState::Created)
        return QUIC_STATUS_INVALID_STATE;
    c->sock = sock;
    c->remote = remote.Storage;
    c->config = state;
    ngtcp2_cid dcid;
    ngtcp2_cid scid;
    // QUIC version 1 wants at least 8 bytes for a client's first destination ID and allows at most
    // 20 for either, so 18 and 17 both fit.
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
    // Lets the TLS callbacks get from the GnuTLS session back to this connection, so it is filled
    // in before the session is made.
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
    // ngtcp2 needs the session for the handshake, so the two are tied together before the
    // connection becomes visible to the worker.
    ngtcp2_conn_set_tls_native_handle(c->nc, c->session);
    // The state moves on and the connection enters the lists only after the setup has succeeded,
    // all under the lock, so the worker finds it complete.
    c->state = ConnState::Handshaking;
    sock->byPeer[peerKey(c->remote)] = c;
    reg->sockets.push_back(sock);
    reg->live.push_back(c);
    reg->wake();
    return QUIC_STATUS_SUCCESS;
}

// Gives an incoming connection its configuration. This works only while it is in PendingAccept,
// and the configuration must already hold server credentials; otherwise c->config stays as it was.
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
    // Asks GnuTLS for one ticket; the wake-up below then gets the worker to look at the
    // connection.
    if (gnutls_session_ticket_send(c->session, 1, 0) != GNUTLS_E_SUCCESS)
        return QUIC_STATUS_TLS_ERROR;
    c->reg->wake();
    return QUIC_STATUS_SUCCESS;
}

// Makes a stream object without telling ngtcp2, so it may be called before the handshake is over;
// only a finished connection is refused. The stream gets its ID in apiStreamStart().
QUIC_STATUS apiStreamOpen(HQUIC h, QUIC_STREAM_OPEN_FLAGS flags, QUIC_STREAM_CALLBACK_HANDLER handler, void* ctx,
                          HQUIC* out)
{
    auto c = sharedConn(h);
    if (!c || !handler || !out)
        return QUIC_STATUS_INVALID_PARAMETER;
    if (flags & QUIC_STREAM_OPEN_FLAG_UNIDIRECTIONAL)
        return QUIC_STATUS_NOT_SUPPORTED;
    auto s = std::make_shared<Stream>();
    // The stream refers to its connection weakly, since the connection owns its streams and two
    // strong references would keep both alive forever.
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

// Holds a stream and its connection together during a call, as the stream's own reference to the
// connection is weak. Members are destroyed in reverse order, so the stream goes first.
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
    // A stream that never started, has finished or whose connection is over can go at once.
    // Otherwise ngtcp2 still has the raw pointer given to it in apiStreamStart(), so the stream is
    // only shut down and stays on the list.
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
    // An ID of 0 or more means the stream was started before, so a second start is refused.
    if (!s || s->id >= 0 || c->state != ConnState::Connected)
        return QUIC_STATUS_INVALID_STATE;
    int64_t id = -1;
    const int rv = ngtcp2_conn_open_bidi_stream(c->nc, &id, s.get());
    // The peer allows no more streams for now. The ID is still unset, so the same stream can be
    // started again later.
    if (rv == NGTCP2_ERR_STREAM_ID_BLOCKED)
        return QUIC_STATUS_STREAM_LIMIT_REACHED;
    if (rv != 0)
        return QUIC_STATUS_INTERNAL_ERROR;
    s->id = id;
    QUIC_STREAM_EVENT ev = streamEvent(QUIC_STREAM_EVENT_START_COMPLETE);
    ev.START_COMPLETE.ID = static_cast<QUIC_UINT62>(id);
    // The event is queued rather than delivered from here, where reg->mu is held.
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
    // Only one branch runs, and aborting wins over a graceful end. ABORT is compared as a whole
    // mask, so a call that names one direction falls through to the branches below.
    if ((flags & QUIC_STREAM_SHUTDOWN_FLAG_ABORT) == QUIC_STREAM_SHUTDOWN_FLAG_ABORT)
        ngtcp2_conn_shutdown_stream(c->nc, s->id, code);
    else if (flags & QUIC_STREAM_SHUTDOWN_FLAG_ABORT_SEND)
        ngtcp2_conn_shutdown_stream_write(c->nc, s->id, code);
    else if (flags & QUIC_STREAM_SHUTDOWN_FLAG_ABORT_RECEIVE)
        ngtcp2_conn_shutdown_stream_read(c->nc, s->id, code);
    else if (flags & QUIC_STREAM_SHUTDOWN_FLAG_GRACEFUL) {
        // An empty record with FIN goes behind the data already queued, so that data is sent
        // first: with 300 bytes queued so far, its endOffset is 300.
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
    // A FIN still waiting in the list ends the stream just as a sent one does: nothing may be
    // queued behind it.
    for (const SendRecord& r : s->sends)
        if (r.fin)
            return QUIC_STATUS_INVALID_STATE;
    // The data is copied, so the caller may reuse its buffers as soon as this returns. A count of
    // 0 makes an empty record, which can serve to carry just the FIN.
    SendRecord r;
    for (uint32_t i = 0; i < count; ++i)
        r.data.insert(r.data.end(), buffers[i].Buffer, buffers[i].Buffer + buffers[i].Length);
    // Offsets count from the start of the stream: with 100 bytes queued before, buffers of 30 and
    // 20 bytes give this record an endOffset of 150.
    s->queuedOffset += r.data.size();
    r.endOffset = s->queuedOffset;
    r.fin = (flags & QUIC_SEND_FLAG_FIN) != 0;
    r.ctx = ctx;
    s->sends.push_back(std::move(r));
    c->reg->wake();
    return QUIC_STATUS_SUCCESS;
}

// Filled in by position, so the order must be that of the members in QUIC_API_TABLE. Functions
// with the same signature, such as apiListenerClose and apiListenerStop, could be swapped without
// a compile error.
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

// Clears the whole address, so the family has to be set before the port and the host address.
void QuicAddrSetFamily(QUIC_ADDR* addr, int family)
{
    std::memset(addr, 0, sizeof *addr);
    addr->Storage.ss_family = static_cast<sa_family_t>(family);
}

// Stores the port in network byte order: 443 is 0x01BB and becomes the bytes 01 BB. The family
// picks the layout, so it must be set already.
void QuicAddrSetPort(QUIC_ADDR* addr, uint16_t port)
{
    if (addr->Storage.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&addr->Storage)->sin6_port = htons(port);
    else
        reinterpret_cast<sockaddr_in*>(&addr->Storage)->sin_port = htons(port);
}

// Any family but AF_INET6 is read with the IPv4 layout; apiListenerStart() uses this to get the
// port of an address without a family.
uint16_t QuicAddrGetPort(const QUIC_ADDR* addr)
{
    if (addr->Storage.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&addr->Storage)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&addr->Storage)->sin_port);
}

// Accepts numeric addresses only, IPv4 first and then IPv6; a host name fails. The result is built
// in a local, so *addr is unchanged on failure.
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

// All callers get the same constant table, so there is nothing to count or free, and MsQuicClose()
// has no work to do.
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
