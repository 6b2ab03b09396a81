#pragma once

#include "cmio/CMIOExtensionProvider.h"
#include "cmio/CmioConnection.h"

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The one service of an extension process: the listening socket, its
// accepting thread and one reading thread per host. The sources are
// called one at a time (the provider's client queue).
class CmioService
{
public:
    static CmioService &instance();

    bool start(const std::shared_ptr<CMIOExtensionProvider> &provider, QString *error);
    void stop();
    std::shared_ptr<CmioConnection> connectionOf(const CMIOExtensionClient &client) const;

private:
    void acceptLoop();
    void serve(const std::shared_ptr<CmioConnection> &connection);
    void handle(const std::shared_ptr<CmioConnection> &connection, quint8 type, const QByteArray &payload);
    void ended(const std::shared_ptr<CmioConnection> &connection);
    void reapEnded();
    QVariantMap describe() const;
    std::shared_ptr<CMIOExtensionStream> streamAt(int device, int stream) const;
    // The platform's stream output (CmioStreamOutput) takes the first
    // source stream for the life of the service, as one more start of it.
    void startLocalOutput();
    void stopLocalOutput();

    std::shared_ptr<CMIOExtensionProvider> m_provider;
    int m_listenFd = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<CmioConnection>> m_connections;
    std::recursive_mutex m_clientQueue;
    std::shared_ptr<CMIOExtensionStream> m_localStream;
};
