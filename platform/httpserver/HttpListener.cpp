#include "HttpListener.h"

#include "HttpConnectionHandler.h"
#include "HttpConnectionHandlerPool.h"

#include <QSettings>

#include <cerrno>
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
    if (!pool)
        pool = new HttpConnectionHandlerPool(settings, requestHandler, this);
    const QString host = settings->value(QStringLiteral("host")).toString().trimmed();
    quint16 port = quint16(settings->value(QStringLiteral("port")).toUInt());
    QHostAddress address(QHostAddress::Any);
    if (!fixedAddress.isNull()) {
        address = fixedAddress;
        port = fixedPort;
    } else if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
        address = QHostAddress::LocalHost;
    } else if (!host.isEmpty()) {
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
    stopAccepting();
    QTcpServer::close();
    qDebug("[agent]HttpListener: closed");
    delete pool; // joins the connection threads before the request handler can go
    pool = nullptr;
}

void HttpListener::startAccepting()
{
    if (acceptThread.joinable())
        return;
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0)
        return; // the server's own notifier goes on accepting on this thread
    // The socket stays bound and listening here; only accepting moves.
    pauseAccepting();
    acceptThread = std::thread(&HttpListener::acceptLoop, this, int(socketDescriptor()), wakeFd);
}

void HttpListener::stopAccepting()
{
    if (!acceptThread.joinable())
        return;
    const quint64 one = 1;
    while (::write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    acceptThread.join();
    ::close(wakeFd);
    wakeFd = -1;
}

void HttpListener::acceptLoop(int listenFd, int stopFd)
{
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    int pauseMs = -1;
    for (;;) {
        const int ready = ::poll(fds, 2, pauseMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (fds[1].revents)
            return;
        pauseMs = -1;
        for (;;) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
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
                fds[0].events = 0;
                pauseMs = 100;
            }
            break;
        }
        if (pauseMs < 0)
            fds[0].events = POLLIN;
    }
}

namespace {

bool isLoopbackPeer(int socketDescriptor)
{
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    if (::getpeername(socketDescriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return false;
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

} // namespace

void HttpListener::dispatch(int socketDescriptor)
{
    HttpConnectionHandler *handler = pool ? pool->getConnectionHandler(isLoopbackPeer(socketDescriptor)) : nullptr;
    if (handler) {
        handler->takeConnection(socketDescriptor);
        return;
    }
    qWarning("HttpListener: Too many incoming connections");
    const QByteArray body = "503 Service unavailable";
    const QByteArray answer = "HTTP/1.1 503 Service unavailable\r\nConnection: close\r\nContent-Type: text/plain\r\n"
                              "Content-Length: "
                              + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    // A fresh connection's buffer takes these few bytes at once.
    while (::send(socketDescriptor, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
    ::shutdown(socketDescriptor, SHUT_WR);
    ::close(socketDescriptor);
}

void HttpListener::incomingConnection(qintptr socketDescriptor)
{
    dispatch(int(socketDescriptor));
}
