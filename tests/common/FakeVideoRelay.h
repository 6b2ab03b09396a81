#pragma once

#include "XPCClientManager.h"
#include "XPCServerInterface.h"
#include "XPCServerProtocol.h"
#include "xpc/XpcConnection.h"
#include "xpc/XpcListener.h"

#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

// The virtual-camera relay inside a test: listens on the relay's service
// over the real bus and hands each call of its clients to the subclass's
// XPCServerProtocol overrides, which note what they saw with add(). While
// refuse is set it turns connections away and counts them. mutex guards
// every field.
class FakeVideoRelay : public XPCServerProtocol
{
public:
    std::mutex mutex;
    QStringList calls;
    bool refuse = false;
    int refused = 0;
    std::unique_ptr<XpcListener> listener;
    std::vector<std::shared_ptr<XpcConnection>> accepted;

    bool start()
    {
        listener = XpcListener::forService(XPCClientManager::serviceName());
        if (!listener)
            return false;
        listener->setAcceptHandler([this](const std::shared_ptr<XpcConnection> &c) {
            std::lock_guard<std::mutex> g(mutex);
            if (refuse) {
                ++refused;
                return false;
            }
            c->setMessageHandler([this](const XpcMessage &m) { XPCServerInterface::invoke(*this, m); });
            accepted.push_back(c);
            return true;
        });
        listener->resume();
        return true;
    }
    // The relay process ends.
    void stop()
    {
        listener.reset();
        std::lock_guard<std::mutex> g(mutex);
        for (auto &c : accepted)
            c->invalidate();
        accepted.clear();
    }
    QStringList take()
    {
        std::lock_guard<std::mutex> g(mutex);
        QStringList out = calls;
        calls.clear();
        return out;
    }
    int count()
    {
        std::lock_guard<std::mutex> g(mutex);
        return calls.size();
    }
    void add(const QString &c)
    {
        std::lock_guard<std::mutex> g(mutex);
        calls << c;
    }
};
