#pragma once

#include "XPCServerBridge.h"
#include "xpc/XpcConnection.h"

#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

// Delegate of the relay's service listener: admits peers of the relay's own
// user, makes the one bridge at the first connection and exports it on
// every connection. Only a peer whose executable is one of
// applicationPrograms may register as the application.
class XPCServerDelegate
{
public:
    explicit XPCServerDelegate(QStringList applicationPrograms);
    // The application beside the relay, and the programs named in
    // ORBICON_VIDEO_RELAY_APPLICATION (comma-separated: names beside the
    // relay, or absolute paths), which tests use for their stand-ins.
    static QStringList defaultApplicationPrograms(const QString &relayDir);

    bool shouldAcceptNewConnection(const std::shared_ptr<XpcConnection> &connection);
    // Waits until the calls queued for every client have been written (a
    // stopping relay's last words), at most msecs.
    void waitUntilDelivered(int msecs) const;
    // Null before the first connection.
    std::shared_ptr<XPCServerBridge> bridge() const;

private:
    const QStringList m_applicationPrograms;
    mutable std::mutex m_mutex;
    std::shared_ptr<XPCServerBridge> m_serverBridege;
    // The relay's connections to its clients' endpoints.
    struct ClientLinks
    {
        std::mutex mutex;
        std::vector<std::weak_ptr<XpcConnection>> connections;
    };
    std::shared_ptr<ClientLinks> m_clientLinks;
};
