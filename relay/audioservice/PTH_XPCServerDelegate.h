#pragma once

#include "PTH_XPCServerBridge.h"
#include "xpc/XpcConnection.h"

#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

// Delegate of the audio relay's service listener: admits only its allowed
// clients, makes the one bridge with the first accepted connection and
// exports it on every connection.
class PTH_XPCServerDelegate
{
public:
    // The allowed clients: programs of this user at these absolute paths.
    explicit PTH_XPCServerDelegate(QStringList allowedPrograms);

    // Orbicon and ZoltAudioSyncPlayThrough beside the relay, and the names
    // in ORBICON_AUDIO_RELAY_CLIENTS (comma-separated program names, also
    // beside the relay; for a host of the audio driver, and for tests).
    static QStringList defaultAllowedPrograms(const QString &relayDir);

    bool shouldAcceptNewConnection(const std::shared_ptr<XpcConnection> &connection);
    // Null before the first accepted connection.
    std::shared_ptr<PTH_XPCServerBridge> serverBridge() const;
    // Gives the bridge up (every client hears that the relay goes away) and
    // waits until that has been written, at most msecs.
    void releaseBridge(int msecs);

private:
    QStringList m_allowed;
    mutable std::mutex m_mutex;
    std::shared_ptr<PTH_XPCServerBridge> m_serverBridge;
    struct ClientLinks
    {
        std::mutex mutex;
        std::vector<std::weak_ptr<XpcConnection>> connections;
    };
    std::shared_ptr<ClientLinks> m_links;
};
