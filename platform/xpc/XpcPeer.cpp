/*
 * Asks the kernel who is at the other end of a socket and finds that process's executable through
 * /proc; a failed lookup gives an invalid peer or an empty path.
 */
#include "XpcPeer.h"

#include <QFile>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

XpcPeer XpcPeer::ofSocket(int fd)
{
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
        return XpcPeer();
    return XpcPeer(cred.pid, cred.uid, cred.gid);
}

QString XpcPeer::executablePath() const
{
    if (!isValid())
        return QString();
    char buffer[4096];
    const QByteArray link = "/proc/" + QByteArray::number(m_pid) + "/exe";
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return QString();
    // readlink() adds no terminator, so the length comes from n.
    return QFile::decodeName(QByteArray(buffer, int(n)));
}
