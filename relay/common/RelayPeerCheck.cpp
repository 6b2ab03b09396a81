/*
 * Decides by process, user and executable whether the other end of a connection is accepted; an
 * invalid peer is refused.
 */
#include "RelayPeerCheck.h"

#include <QFileInfo>

#include <unistd.h>

namespace RelayPeerCheck {

bool isRelay(const XpcPeer &peer, const XpcPeer &relay)
{
    return peer.isValid() && relay.isValid() && peer.pid() == relay.pid() && peer.uid() == qint64(::geteuid());
}

bool isAllowedClient(const XpcPeer &peer, const QStringList &allowedPrograms)
{
    if (!peer.isValid() || peer.uid() != qint64(::geteuid()))
        return false;
    const QString path = peer.executablePath();
    if (path.isEmpty())
        return false;
    const QString resolved = QFileInfo(path).canonicalFilePath();
    for (const QString &allowed : allowedPrograms) {
        // A listed program that does not exist resolves to an empty path. Without the emptiness
        // test it would equal a peer whose own path failed to resolve.
        const QString candidate = QFileInfo(allowed).canonicalFilePath();
        if (!candidate.isEmpty() && candidate == resolved)
            return true;
    }
    return false;
}

} // namespace RelayPeerCheck
