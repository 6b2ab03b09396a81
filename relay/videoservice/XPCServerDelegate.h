#pragma once

#include "XPCServerBridge.h"
#include "xpc/XpcConnection.h"

#include <memory>
#include <mutex>

// Delegate of the relay's service listener: admits peers of the relay's own
// user, makes the one bridge at the first connection and exports it on
// every connection.
class XPCServerDelegate
{
public:
    XPCServerDelegate();

    bool shouldAcceptNewConnection(const std::shared_ptr<XpcConnection> &connection);
    // Null before the first connection.
    std::shared_ptr<XPCServerBridge> bridge() const;

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<XPCServerBridge> m_serverBridege;
};
