/*
 * Opens Unix stream sockets for both ends of a connection and writes length-prefixed frames to
 * them. connectTo() and listenOn() share makeAddress(), so both ends derive the same kernel
 * address from one text. listenOn() also uses connectTo() to find out whether an existing socket
 * file still has a listener. The functions keep no state, and a descriptor they return belongs to
 * the caller.
 */
#include "XpcSocket.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool makeAddress(const QString &address, sockaddr_un *sa, socklen_t *len)
{
    std::memset(sa, 0, sizeof(*sa));
    sa->sun_family = AF_UNIX;
    if (address.startsWith(QLatin1Char('/'))) {
        const QByteArray path = QFile::encodeName(address);
        // A path must leave room for its terminating zero, which the length below counts: "/run/a"
        // gives the offset of sun_path plus 7.
        if (path.size() >= int(sizeof(sa->sun_path)))
            return false;
        std::memcpy(sa->sun_path, path.constData(), size_t(path.size()));
        *len = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    } else {
        const QByteArray name = address.toUtf8();
        // An abstract name starts after a leading zero byte and has no terminator. Its length must
        // be exact, since trailing zeros would be part of the name: "abc" gives the offset plus 4.
        if (name.isEmpty() || name.size() + 1 > int(sizeof(sa->sun_path)))
            return false;
        std::memcpy(sa->sun_path + 1, name.constData(), size_t(name.size()));
        *len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    }
    return true;
}

} // namespace

namespace XpcSocket {

int connectTo(const QString &address)
{
    sockaddr_un sa;
    socklen_t len = 0;
    if (!makeAddress(address, &sa, &len))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    tune(fd);
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr *>(&sa), len);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int listenOn(const QString &address)
{
    sockaddr_un sa;
    socklen_t len = 0;
    if (!makeAddress(address, &sa, &len))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), len) != 0) {
        const bool isFile = address.startsWith(QLatin1Char('/'));
        // Only a socket file can outlive its listener. An abstract name in use has a live owner,
        // so there is nothing to clean up.
        if (errno != EADDRINUSE || !isFile) {
            ::close(fd);
            return -1;
        }
        // Left behind by a listener that was killed: nothing answers on it.
        const int probe = connectTo(address);
        if (probe >= 0) {
            ::close(probe);
            ::close(fd);
            return -1;
        }
        ::unlink(QFile::encodeName(address).constData());
        if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), len) != 0) {
            ::close(fd);
            return -1;
        }
    }
    // Done before listen(), while connections are still refused, so no peer gets in under the mode
    // that bind() gave the file.
    if (address.startsWith(QLatin1Char('/')))
        ::chmod(QFile::encodeName(address).constData(), 0600);
    if (::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void tune(int fd)
{
    const int size = 4 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
}

bool writeFrame(int fd, const QByteArray &body)
{
    return writeFrame(fd, QVector<QByteArray> {body});
}

// Gathers prefix and parts into one sendmsg() call without joining them in memory, and repeats
// until all is out. After false, part of the frame may already be sent, so the stream cannot carry
// another frame. Writers on one socket must take turns, or their pieces could mix. passFd stays
// open and remains the caller's.
bool writeFrame(int fd, const QVector<QByteArray> &bodyParts, int passFd)
{
    qint64 total = 0;
    for (const QByteArray &p : bodyParts)
        total += p.size();
    char prefix[4];
    qToLittleEndian(quint32(total), prefix);
    QVector<iovec> iov;
    iov.reserve(bodyParts.size() + 1);
    iov.append(iovec {prefix, 4});
    for (const QByteArray &p : bodyParts)
        if (!p.isEmpty())
            iov.append(iovec {const_cast<char *>(p.constData()), size_t(p.size())});
    int first = 0;
    const int count = iov.size();
    while (first < count) {
        msghdr msg {};
        msg.msg_iov = iov.data() + first;
        msg.msg_iovlen = size_t(count - first);
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        if (passFd >= 0) {
            std::memset(control, 0, sizeof(control));
            msg.msg_control = control;
            msg.msg_controllen = sizeof(control);
            cmsghdr *c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &passFd, sizeof(int));
        }
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process.
        const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // The descriptor went with the bytes just sent; a later round must not send it twice. An
        // interrupted call skips this line and so tries again with it.
        passFd = -1;
        size_t left = size_t(n);
        // Drops the entries that went out whole and shortens the one cut in the middle: with a
        // 4-byte prefix and a 10-byte body, n of 7 leaves the body from offset 3 with 7 bytes to
        // go.
        while (first < count && left >= iov[first].iov_len) {
            left -= iov[first].iov_len;
            ++first;
        }
        if (first < count) {
            iov[first].iov_base = static_cast<char *>(iov[first].iov_base) + left;
            iov[first].iov_len -= left;
        }
    }
    return true;
}

} // namespace XpcSocket
