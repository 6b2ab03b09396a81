#pragma once

#include "xpc/XpcConnection.h"
#include "xpc/XpcEndpoint.h"

#include <functional>
#include <memory>

// Accepts connections on a named service (a socket file of the service's
// name in the runtime folder) or on an anonymous endpoint (a random name in
// the abstract namespace, handed to the peer inside a call).
//
// Every accepted connection goes to the accept handler, which sees the
// peer, sets the connection's handlers and answers true to keep it; the
// listener then resumes it. A false answer closes it unresumed.
class XpcListener
{
public:
    using AcceptHandler = std::function<bool(const std::shared_ptr<XpcConnection> &)>;

    // Null when the socket cannot be made or another live listener holds it.
    static std::unique_ptr<XpcListener> forService(const QString &serviceName);
    static std::unique_ptr<XpcListener> anonymous();

    ~XpcListener();
    XpcListener(const XpcListener &) = delete;
    XpcListener &operator=(const XpcListener &) = delete;

    XpcEndpoint endpoint() const;
    void setAcceptHandler(AcceptHandler handler);
    // Connections open at once (64 unless set): one more is closed as it
    // is accepted, before it costs a thread, so a peer opening connections
    // without end cannot exhaust the process.
    void setConnectionLimit(int limit);
    void resume();
    void invalidate();

    class Impl;

private:
    explicit XpcListener(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> d;
};
