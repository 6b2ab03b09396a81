/*
 * Builds a second network namespace joined to the caller's by a veth pair, and probes the caller's
 * ports from it. setUp() comes first: it leaves descriptors for both namespaces in file-wide
 * state, and runThere() moves the calling thread there and back with them. The two probes only
 * create their socket over there; they connect and wait from the home namespace, because a socket
 * stays with the namespace it was made in.
 */
#include "PeerHost.h"

#include "NetNamespace.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char kLocal[] = "10.77.0.1";
const char kPeer[] = "10.77.0.2";

int g_homeFd = -1;
int g_peerFd = -1;
QString g_reason = QStringLiteral("the second host is not set up");

// Restores the thread's namespace when the scope ends, however it ends.
struct BackHome
{
    ~BackHome()
    {
        if (g_homeFd >= 0)
            setns(g_homeFd, CLONE_NEWNET);
    }
};

sockaddr_in socketAddress(const QHostAddress &address, quint16 port)
{
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address.toIPv4Address());
    return to;
}

// Home is opened before unshare(), since afterwards the same /proc path names the new namespace.
// On success host0 is in the home namespace, still down and without an address; setUp() finishes
// it there.
QString makeLink()
{
    // Without O_CLOEXEC: the ip command reaches this namespace through it.
    g_homeFd = ::open("/proc/thread-self/ns/net", O_RDONLY);
    if (g_homeFd < 0)
        return QStringLiteral("cannot open this namespace: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (unshare(CLONE_NEWNET) != 0)
        return QStringLiteral("cannot make the second host's namespace: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    // From here on each return, early or not, takes the thread home.
    BackHome back;
    g_peerFd = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (g_peerFd < 0)
        return QStringLiteral("cannot open the second host's namespace");
    // The ip command opens this path itself, so "self" is the child, which inherited the
    // descriptor under the same number.
    const QString home = QStringLiteral("/proc/self/fd/%1").arg(g_homeFd);
    // The chain stops at the first command that fails, so error tells of that one.
    QString error;
    // Spawned from this thread, the commands run in the second host's namespace.
    const bool made = NetNamespace::run({"ip", "link", "set", "lo", "up"}, &error)
                      && NetNamespace::run({"ip", "link", "add", "peer0", "type", "veth", "peer", "name", "host0",
                                            "netns", home},
                                           &error)
                      && NetNamespace::run({"ip", "addr", "add", QString::fromLatin1(kPeer) + "/24", "dev", "peer0"},
                                           &error)
                      && NetNamespace::run({"ip", "link", "set", "peer0", "up"}, &error);
    if (!made)
        return error;
    return QString();
}

} // namespace

namespace PeerHost {

QString setUp()
{
    if (g_peerFd >= 0)
        return QString();
    // Checked before anything is made, so no link or address is added to a network that is not the
    // test's own.
    if (!NetNamespace::skipReason().isEmpty())
        return g_reason = NetNamespace::skipReason();
    g_reason = makeLink();
    if (!g_reason.isEmpty())
        return g_reason;
    // makeLink() has brought the thread home, so these commands find host0 on this side.
    QString error;
    if (!NetNamespace::run({"ip", "addr", "add", QString::fromLatin1(kLocal) + "/24", "dev", "host0"}, &error)
        || !NetNamespace::run({"ip", "link", "set", "host0", "up"}, &error)) {
        g_reason = error;
        return g_reason;
    }
    return QString();
}

QHostAddress localAddress() { return QHostAddress(QString::fromLatin1(kLocal)); }
QHostAddress peerAddress() { return QHostAddress(QString::fromLatin1(kPeer)); }

// Only the calling thread moves: work the function hands to other threads does not run over there.
// When the result is false the function was not called.
bool runThere(const std::function<void()> &function)
{
    if (g_peerFd < 0 || setns(g_peerFd, CLONE_NEWNET) != 0)
        return false;
    BackHome back;
    function();
    return true;
}

Tcp connectFromThere(const QHostAddress &address, quint16 port, int timeoutMs)
{
    int fd = -1;
    if (!runThere([&] { fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }) || fd < 0)
        return Tcp::Failed;
    const sockaddr_in to = socketAddress(address, port);
    Tcp result = Tcp::Failed;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0) {
        result = Tcp::Connected;
    } else if (errno == EINPROGRESS) {
        pollfd p {fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        // POLLOUT only says the attempt has ended; SO_ERROR says how. A poll that itself fails
        // leaves the result at Failed.
        int error = 0;
        socklen_t length = sizeof error;
        if (ready == 0)
            result = Tcp::TimedOut;
        else if (ready > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0)
            result = error == 0 ? Tcp::Connected : error == ECONNREFUSED ? Tcp::Refused : Tcp::Failed;
    } else if (errno == ECONNREFUSED) {
        result = Tcp::Refused;
    }
    ::close(fd);
    return result;
}

bool udpRefusedFromThere(const QHostAddress &address, quint16 port, int timeoutMs)
{
    int fd = -1;
    if (!runThere([&] { fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }) || fd < 0)
        return false;
    const sockaddr_in to = socketAddress(address, port);
    bool refused = false;
    // A connected socket hears of the port unreachable as ECONNREFUSED.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0) {
        const QByteArray probe(64, 'p');
        // Probes go out again every 200 ms at most: with timeoutMs 500 the rounds start at 0, 200
        // and 400, so the wait can reach 600 ms. With 0 nothing is sent and the answer is false.
        for (int waited = 0; waited < timeoutMs && !refused; waited += 200) {
            // The refusal of an earlier probe may surface here, as a pending socket error is
            // reported by the next call.
            if (::send(fd, probe.constData(), size_t(probe.size()), 0) < 0 && errno == ECONNREFUSED) {
                refused = true;
                break;
            }
            pollfd p {fd, POLLIN, 0};
            // poll() also wakes for an error, which recv() then fetches; a real reply is read and
            // does not count as a refusal.
            if (::poll(&p, 1, 200) > 0) {
                char buffer[1500];
                if (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) < 0 && errno == ECONNREFUSED)
                    refused = true;
            }
        }
    }
    ::close(fd);
    return refused;
}

} // namespace PeerHost
