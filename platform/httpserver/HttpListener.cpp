/*
 * Accepts connections on a thread of its own and holds each one until its request head has
 * arrived, so a slow client occupies no handler thread in the meantime. One poll loop watches the
 * listening socket, a stop signal, the waiting connections and the refused ones that are still
 * being drained. A complete head sends the socket to a pool handler; a passed deadline gets an
 * error answer or a plain close. The waiting lists and per-peer counts are worked on by the accept
 * thread alone and need no lock. If that thread cannot be started for want of a wake descriptor,
 * Qt's own notifier delivers connections to incomingConnection() instead. Closing must end the
 * accept thread before the pool is deleted, because the loop uses the pool.
 */
#include "HttpListener.h"

#include "HttpConnectionHandler.h"
#include "HttpConnectionHandlerPool.h"

#include <QSettings>

#include "HttpResponse.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

HttpListener::HttpListener(QSettings *settings, HttpRequestHandler *requestHandler, QObject *parent)
    : QTcpServer(parent)
    , settings(settings)
    , requestHandler(requestHandler)
{
    listen();
}

HttpListener::HttpListener(QSettings *settings, HttpRequestHandler *requestHandler, const QHostAddress &address,
                           quint16 port, QObject *parent)
    : QTcpServer(parent)
    , settings(settings)
    , requestHandler(requestHandler)
    , fixedAddress(address)
    , fixedPort(port)
{
    listen();
}

HttpListener::~HttpListener()
{
    close();
    qDebug("[agent]HttpListener: destroyed");
}

void HttpListener::listen()
{
    // close() deletes the pool, so listening again after it builds a new one from the current
    // settings.
    if (!pool)
        pool = new HttpConnectionHandlerPool(settings, requestHandler, this);
    maxPending = qMax(1, settings->value(QStringLiteral("maxPendingConnections"), 4096).toInt());
    const QString host = settings->value(QStringLiteral("host")).toString().trimmed();
    quint16 port = quint16(settings->value(QStringLiteral("port")).toUInt());
    QHostAddress address(QHostAddress::Any);
    // An address given to the constructor wins over both "host" and "port" of the settings.
    if (!fixedAddress.isNull()) {
        address = fixedAddress;
        port = fixedPort;
    } else if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
        address = QHostAddress::LocalHost;
    } else if (!host.isEmpty()) {
        // Only a literal IP address works here: QHostAddress looks up no names, so any other host
        // name gives a null address and ends in the warning below.
        address = QHostAddress(host);
    }
    if (address.isNull()) {
        qWarning("HttpListener: invalid host %s", qPrintable(host));
        return;
    }
    if (!QTcpServer::listen(address, port)) {
        qWarning("HttpListener: Cannot bind on port %i of %s: %s", int(port), qPrintable(address.toString()),
                 qPrintable(errorString()));
    } else {
        qDebug("[agent]HttpListener: Listening on port %i", int(serverPort()));
        startAccepting();
    }
}

void HttpListener::close()
{
    // Joined first, as the accept thread uses both the listening descriptor and the pool. A second
    // close() finds no thread and a null pool.
    stopAccepting();
    QTcpServer::close();
    qDebug("[agent]HttpListener: closed");
    delete pool; // joins the connection threads before the request handler can go
    pool = nullptr;
}

void HttpListener::startAccepting()
{
    // Assigning to a std::thread that is still joinable would terminate the program.
    if (acceptThread.joinable())
        return;
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0)
        return; // the server's own notifier goes on accepting on this thread
    // The socket stays bound and listening here; only accepting moves. A
    // burst of connections waits in a backlog longer than Qt's 50.
    pauseAccepting();
    ::listen(int(socketDescriptor()), SOMAXCONN);
    acceptThread = std::thread(&HttpListener::acceptLoop, this, int(socketDescriptor()), wakeFd);
}

void HttpListener::stopAccepting()
{
    if (!acceptThread.joinable())
        return;
    const quint64 one = 1;
    // The counter is never read back, so the descriptor stays readable and the loop sees the stop
    // whenever it next polls.
    while (::write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    // The descriptor may be closed only after the join, since the loop polls it until it ends.
    acceptThread.join();
    ::close(wakeFd);
    wakeFd = -1;
}

// A connection in the waiting room. It owns its descriptor until handOver() or dropPending() sets
// fd to -1.
struct HttpListener::Pending
{
    int fd = -1;
    QByteArray peer;
    bool loopback = false;
    // Set once on arrival and not extended by further bytes; it also limits the wait for a free
    // handler.
    std::chrono::steady_clock::time_point deadline;
    int seen = 0;       // bytes of the head received so far
    bool ready = false; // head complete (or as large as a request may be)
};

namespace {

bool isLoopbackPeer(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(&address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address.ss_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&address);
        if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

// The peer's address bytes, an IPv4 peer on a dual-stack socket as plain IPv4.
QByteArray peerKeyOf(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(&address);
        return QByteArray(reinterpret_cast<const char *>(&v4->sin_addr), 4);
    }
    if (address.ss_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&address);
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr))
            return QByteArray(reinterpret_cast<const char *>(&v6->sin6_addr) + 12, 4);
        return QByteArray(reinterpret_cast<const char *>(&v6->sin6_addr), 16);
    }
    // Peers of any other family share this one key and so are limited together.
    return QByteArray("?");
}

// Sets how many bytes must be queued before poll() reports the socket readable. The end of the
// stream or an error still wakes it.
void setReceiveLowWater(int fd, int bytes)
{
    ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes);
}

// Answers with a status of its own and shuts the write side. What the
// client sent is read first: a close with unread input would be a reset
// that can take the answer with it.
void answer(int fd, int statusCode)
{
    // Status 0 means no answer: the socket is left as it is for the caller to close.
    if (statusCode != 0) {
        setReceiveLowWater(fd, 1);
        char drain[4096];
        // Bounded to 64 reads of 4096 bytes, 256 KiB, so a client that sends without pause cannot
        // hold the thread here.
        for (int i = 0; i < 64 && ::recv(fd, drain, sizeof drain, MSG_DONTWAIT) > 0; ++i) {
        }
        const QByteArray body = statusCode == 503 ? QByteArray("503 Service unavailable")
                                                  : QByteArray::number(statusCode) + ' '
                                                        + HttpResponse::reasonPhrase(statusCode);
        // The same text serves as status line and body: a 503 gives "HTTP/1.1 503 Service
        // unavailable" and a Content-Length of 23.
        const QByteArray answer = "HTTP/1.1 " + body + "\r\nConnection: close\r\nContent-Type: text/plain\r\n"
                                  "Content-Length: "
                                  + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        // A connection's buffer takes these few bytes at once.
        while (::send(fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL | MSG_DONTWAIT) < 0
               && errno == EINTR) {
        }
        ::shutdown(fd, SHUT_WR);
    }
}

void answerAndClose(int fd, int statusCode)
{
    answer(fd, statusCode);
    ::close(fd);
}

} // namespace

// Each turn polls, works through the waiting connections, then the closing ones, and accepts new
// ones last. In fds, slot 0 is the listener, slot 1 the stop signal, waiting connection i sits at
// i + 2 and the closing ones start at closingAt. New connections must not be added before both
// lists are done, or the slots would no longer match.
void HttpListener::acceptLoop(int listenFd, int stopFd)
{
    using Clock = std::chrono::steady_clock;
    std::vector<pollfd> fds;
    bool acceptPaused = false;
    Clock::time_point acceptResume;
    for (;;) {
        fds.clear();
        fds.push_back({listenFd, short(acceptPaused ? 0 : POLLIN), 0});
        fds.push_back({stopFd, POLLIN, 0});
        Clock::time_point next = Clock::now() + std::chrono::hours(1);
        bool waitingForHandler = false;
        for (const Pending &pending : pendingConnections) {
            // A ready connection has unread bytes, so asking for POLLIN would wake every poll at
            // once.
            fds.push_back({pending.fd, short(pending.ready ? 0 : POLLIN | POLLRDHUP), 0});
            waitingForHandler = waitingForHandler || pending.ready;
            next = std::min(next, pending.deadline);
        }
        const size_t closingAt = fds.size();
        for (const Closing &closing : closingConnections) {
            fds.push_back({closing.fd, POLLIN, 0});
            next = std::min(next, closing.deadline);
        }
        if (acceptPaused)
            next = std::min(next, acceptResume);
        // Rounded up: with 0.4 ms left, rounding down would poll with a timeout of 0 and spin
        // until the deadline.
        const auto untilNext = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
        // A handler freed on its own thread says nothing: look again soon.
        int timeout = int(std::max<qint64>(0, std::min<qint64>(untilNext, 3600000)));
        if (waitingForHandler)
            timeout = std::min(timeout, 5);
        // After a failed poll, such as one interrupted by a signal, no events are believed;
        // deadlines and ready connections are still handled.
        if (::poll(fds.data(), nfds_t(fds.size()), timeout) < 0) {
            for (pollfd &fd : fds)
                fd.revents = 0;
        }
        if (fds[1].revents)
            break;
        const Clock::time_point now = Clock::now();
        size_t kept = 0;
        // Survivors are moved down to position kept, which preserves arrival order, so the longest
        // waiting ready connection is offered to the pool first.
        for (size_t i = 0; i < pendingConnections.size(); ++i) {
            Pending &pending = pendingConnections[i];
            bool gone = false;
            if (!pending.ready && fds[i + 2].revents)
                gone = peekHead(pending);
            if (!gone && pending.ready)
                gone = handOver(pending);
            if (!gone && now >= pending.deadline) {
                // A complete head that found no handler gets 503, a partial head 408, and a client
                // that sent nothing is closed without an answer.
                dropPending(pending, pending.ready ? 503 : pending.seen > 0 ? 408 : 0);
                gone = true;
            }
            if (gone) {
                auto count = pendingPerPeer.find(pending.peer);
                // Entries are erased at zero, so the table does not grow with every address ever
                // seen.
                if (count != pendingPerPeer.end() && --count.value() <= 0)
                    pendingPerPeer.erase(count);
            } else {
                if (kept != i)
                    pendingConnections[kept] = std::move(pending);
                ++kept;
            }
        }
        pendingConnections.resize(kept);
        // Those dropped just now are only looked at in the next turn.
        const size_t closingBefore = fds.size() - closingAt;
        kept = 0;
        for (size_t i = 0; i < closingConnections.size(); ++i) {
            Closing &closing = closingConnections[i];
            bool gone = false;
            if (i < closingBefore && fds[closingAt + i].revents) {
                char drain[4096];
                ssize_t got = 0;
                // At most 16 reads, 64 KiB, per turn, so one client that keeps sending does not
                // hold up the others.
                for (int turn = 0; turn < 16 && (got = ::recv(closing.fd, drain, sizeof drain, MSG_DONTWAIT)) > 0;
                     ++turn) {
                }
                // An orderly close or a real error ends the linger; a merely empty queue or an
                // interrupted read does not.
                gone = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
            }
            if (gone || now >= closing.deadline) {
                ::close(closing.fd);
                continue;
            }
            closingConnections[kept++] = closing;
        }
        closingConnections.resize(kept);
        if (acceptPaused && now >= acceptResume)
            acceptPaused = false;
        if (acceptPaused || !(fds[0].revents & POLLIN))
            continue;
        // Takes the whole backlog in one turn, until accept4() reports that nothing is left.
        for (;;) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                dispatch(fd);
                continue;
            }
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // Out of descriptors or memory: try again a little later
                // instead of spinning on a socket that stays readable.
                qWarning("HttpListener: cannot accept a connection: %s", qPrintable(qt_error_string(errno)));
                acceptPaused = true;
                acceptResume = Clock::now() + std::chrono::milliseconds(100);
            }
            break;
        }
    }
    // Stopping closes what is still waiting without an answer. Sockets already handed over belong
    // to their handlers and are not in these lists.
    for (const Pending &pending : pendingConnections)
        ::close(pending.fd);
    pendingConnections.clear();
    for (const Closing &closing : closingConnections)
        ::close(closing.fd);
    closingConnections.clear();
    pendingPerPeer.clear();
}

void HttpListener::dispatch(int socketDescriptor)
{
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    // This fails when the client has already gone, and then there is nobody to answer.
    if (::getpeername(socketDescriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(socketDescriptor);
        return;
    }
    const QByteArray peer = peerKeyOf(address);
    const int waiting = int(pendingConnections.size());
    // Indexing inserts a zero for a new peer, which is why the refusal below removes it again.
    int &peerWaiting = pendingPerPeer[peer];
    // With maxPending 4096 and 32 connections per peer, one address may queue more than 32 until
    // 2048 are waiting; from then on it is held to 32.
    if (!pool || waiting >= maxPending
        || (waiting >= maxPending / 2 && peerWaiting >= pool->maxConnectionsPerPeer())) {
        if (peerWaiting == 0)
            pendingPerPeer.remove(peer);
        qWarning("HttpListener: Too many incoming connections");
        answerAndClose(socketDescriptor, 503);
        return;
    }
    ++peerWaiting;
    Pending pending;
    pending.fd = socketDescriptor;
    pending.peer = peer;
    pending.loopback = isLoopbackPeer(address);
    pending.deadline = std::chrono::steady_clock::now()
                       + std::chrono::milliseconds(pool->connectionSettings().headTimeout);
    // A client usually sends its request with the connection: serve it
    // without a turn of the loop.
    bool gone = peekHead(pending);
    if (!gone && pending.ready)
        gone = handOver(pending);
    if (!gone) {
        pendingConnections.push_back(std::move(pending));
        return;
    }
    // Handed over or dropped at once, it never joined the list, so the count taken above is given
    // back here.
    if (--pendingPerPeer[peer] <= 0)
        pendingPerPeer.remove(peer);
}

// Looks at the received bytes without consuming them, so the handler later reads the request from
// its start. Returns true when the connection is finished and its caller must forget it.
bool HttpListener::peekHead(Pending &pending)
{
    // One byte above the maximum: with maxRequestSize 16000, a peek that fills 16001 bytes is
    // known to be too large. It counts as ready as well, since waiting for more could not complete
    // it within the limit.
    const size_t limit = size_t(qMax(16, pool->connectionSettings().maxRequestSize)) + 1;
    if (peekBuffer.size() != limit)
        peekBuffer.resize(limit);
    const ssize_t received = ::recv(pending.fd, peekBuffer.data(), limit, MSG_PEEK | MSG_DONTWAIT);
    if (received < 0)
        return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
    // After 100 bytes the low-water mark is 101, so a wake that still finds 100 is taken as the
    // end of sending.
    if (received == 0 || received == pending.seen) {
        // Closed, or its sending side shut before the head was whole.
        dropPending(pending, 0);
        return true;
    }
    pending.seen = int(received);
    // No copy is made: head is valid only until peekBuffer is written or resized again. The search
    // covers everything from the first byte, so a blank line split between two arrivals is found.
    const QByteArray head = QByteArray::fromRawData(peekBuffer.data(), int(received));
    if (head.contains("\n\r\n") || head.contains("\n\n") || size_t(received) >= limit) {
        pending.ready = true;
        // The option stays with the socket, so it is put back to 1 before a handler takes over;
        // otherwise later short arrivals might not wake it.
        setReceiveLowWater(pending.fd, 1);
    } else {
        // Woken again only when more has come than is already seen.
        setReceiveLowWater(pending.fd, int(received) + 1);
    }
    return false;
}

bool HttpListener::handOver(Pending &pending)
{
    HttpConnectionHandler *handler = pool->getConnectionHandler(pending.peer, pending.loopback);
    // The connection stays ready and is offered again on the next turn, until its deadline.
    if (!handler)
        return false;
    handler->takeConnection(pending.fd);
    // The descriptor now belongs to the handler and must not be closed here.
    pending.fd = -1;
    return true;
}

void HttpListener::dropPending(Pending &pending, int statusCode)
{
    if (statusCode == 503)
        qWarning("HttpListener: Too many incoming connections");
    // The closing list is capped as well; beyond maxPending a refused client is answered and
    // closed without a linger.
    if (statusCode == 0 || int(closingConnections.size()) >= maxPending) {
        answerAndClose(pending.fd, statusCode);
    } else {
        answer(pending.fd, statusCode);
        // Kept open for lingerTimeout so the loop can drop what still arrives; closing with unread
        // input could destroy the answer on its way.
        closingConnections.push_back(
            {pending.fd, std::chrono::steady_clock::now()
                             + std::chrono::milliseconds(pool->connectionSettings().lingerTimeout)});
    }
    pending.fd = -1;
}

void HttpListener::incomingConnection(qintptr socketDescriptor)
{
    // Only without the accept thread: straight to a handler, no waiting room.
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    // A peer whose address cannot be read gets no handler, as it could not be counted or told from
    // a local one.
    const bool known = ::getpeername(int(socketDescriptor), reinterpret_cast<sockaddr *>(&address), &length) == 0;
    HttpConnectionHandler *handler
        = pool && known ? pool->getConnectionHandler(peerKeyOf(address), isLoopbackPeer(address)) : nullptr;
    if (handler) {
        handler->takeConnection(socketDescriptor);
        return;
    }
    qWarning("HttpListener: Too many incoming connections");
    // Closed directly, because the list of lingering sockets is drained only by the accept thread,
    // which is not running in this case.
    answerAndClose(int(socketDescriptor), 503);
}
