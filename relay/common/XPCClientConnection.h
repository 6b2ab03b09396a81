#pragma once

#include "LogCategories.h"
#include "xpc/XpcConnection.h"
#include "xpc/XpcListener.h"
#include "xpc/XpcMainQueue.h"

#include <QDebug>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// A client library's link to one relay, the same for both relays: the
// anonymous listener the relay calls back on, the connection to the relay's
// service, the registration under the client name, and registering again
// when the relay goes away or restarts.
//
// Derived is the relay's manager. It provides
//   static const QString &serviceName();
//   void installReceiverHandlers(Side::Receiver &);   (may be private; befriend this class)
// Side (an XPCClientSide) names the relay's protocol classes on the client
// side; XPCClientLinkSettings say how this relay's link differs.
//
// All state is guarded by m_mutex; nothing is sent while it is held.
template<class ReceiverT, class ListenerDelegateT, class ManagerDelegateT, class ServerProtocolT, class ServerProxyT,
         void (ServerProxyT::*RegisterT)(const XpcEndpoint &endpoint, const QString &identifier, const QString &name)>
struct XPCClientSide
{
    using Receiver = ReceiverT;
    using ListenerDelegate = ListenerDelegateT;
    using ManagerDelegate = ManagerDelegateT;
    using ServerProtocol = ServerProtocolT;
    using ServerProxy = ServerProxyT;
    // The proxy's registration call.
    static constexpr auto kRegister = RegisterT;
};

struct XPCClientLinkSettings
{
    // How frames wait for the relay.
    struct FrameQueue
    {
        int limit;
        XpcConnection::OverflowPolicy overflow;
    };
    enum class RegistrationLog { Logged, Quiet };
    // The function names the log lines carry.
    struct LogNames
    {
        const char *registerClient;
        const char *invalidation;
        const char *interruption;
    };

    FrameQueue frames;
    // Logged: each registration and each newly resumed link get a line.
    RegistrationLog registrationLog;
    LogNames names;
};

template<class Derived, class Side>
class XPCClientConnection : public std::enable_shared_from_this<Derived>
{
public:
    using ManagerDelegate = typename Side::ManagerDelegate;
    using Receiver = typename Side::Receiver;
    using ServerProxy = typename Side::ServerProxy;

    // How long the invalidation path waits before it registers again.
    static constexpr int kRetryWaitMs = 3000;

    void setBundleName(const QString &name)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_bundleName = name;
    }

    QString bundleName() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_bundleName;
    }

    void setDelegate(std::shared_ptr<ManagerDelegate> delegate)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_managerDelegate = std::move(delegate);
    }

    // "None" until the first registration.
    QString clientIdentifier() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_clientIdentifier;
    }

    // The endpoint of the listener the relay calls back on (invalid before
    // the first registration).
    XpcEndpoint endpoint() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_listener ? m_listener->endpoint() : XpcEndpoint();
    }

    // The relay's remote proxy, or null while there is no connection.
    std::shared_ptr<typename Side::ServerProtocol> server() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (!m_connection)
            return nullptr;
        return std::make_shared<ServerProxy>(m_connection);
    }

    // Registers with the relay; on a live connection it only repeats the
    // registration call.
    void registerClient()
    {
        // One registration at a time: the interruption and invalidation paths
        // may both come here.
        std::lock_guard<std::mutex> once(m_registerMutex);
        std::unique_lock<std::mutex> l(m_mutex);
        const QString name = m_bundleName;
        if (m_settings.registrationLog == XPCClientLinkSettings::RegistrationLog::Logged)
            qCDebug(lcRelay, "%s - with: %s", m_settings.names.registerClient, qPrintable(name));
        if (m_connection) {
            auto connection = m_connection;
            const XpcEndpoint endpoint = m_listener->endpoint();
            const QString identifier = m_clientIdentifier;
            l.unlock();
            (ServerProxy(connection).*Side::kRegister)(endpoint, identifier, name);
            return;
        }

        std::unique_ptr<XpcListener> listener = XpcListener::anonymous();
        if (!listener) {
            qCDebug(lcRelay, "%s - cannot create the listener for: %s", m_settings.names.registerClient, qPrintable(name));
            return;
        }
        auto connection = XpcConnection::toService(Derived::serviceName());
        connection->setFrameQueueLimit(m_settings.frames.limit, m_settings.frames.overflow);
        auto receiver = std::make_shared<Receiver>();
        std::weak_ptr<XpcConnection> weakConnection = connection;
        auto listenerDelegate = std::make_shared<typename Side::ListenerDelegate>(receiver, [weakConnection] {
            auto c = weakConnection.lock();
            return c ? c->peer() : XpcPeer();
        });

        std::weak_ptr<Derived> weak = this->weak_from_this();
        XpcConnection *raw = connection.get();
        const XPCClientLinkSettings::LogNames names = m_settings.names;
        connection->setInvalidationHandler([weak, raw, names] {
            qCDebug(lcRelay, "%s invalidation", names.invalidation);
            // The pause runs on the handler's own thread and holds the manager
            // only weakly, so a released manager does not come back.
            std::function<void(int)> wait;
            if (auto self = weak.lock())
                wait = self->retryWait();
            if (!wait)
                return;
            wait(kRetryWaitMs);
            if (auto self = weak.lock())
                self->onInvalidated(raw);
        });
        connection->setInterruptionHandler([weak, names] {
            qCDebug(lcRelay, "%s interruption", names.interruption);
            if (auto self = weak.lock())
                self->onInterrupted();
        });
        listener->setAcceptHandler([listenerDelegate](const std::shared_ptr<XpcConnection> &incoming) {
            return listenerDelegate->shouldAcceptNewConnection(incoming);
        });
        listener->resume();
        connection->resume();

        m_listener = std::move(listener);
        m_listenerDelegate = listenerDelegate;
        m_connection = connection;
        m_clientIdentifier = listenerDelegate->identifier();
        const QString identifier = m_clientIdentifier;
        const XpcEndpoint endpoint = m_listener->endpoint();
        if (m_settings.registrationLog == XPCClientLinkSettings::RegistrationLog::Logged)
            qCDebug(lcRelay, "%s - connection and listener resumed (%s): %s", m_settings.names.registerClient, qPrintable(name),
                    qPrintable(identifier));
        l.unlock();
        // In place before the registration, so the relay's immediate answer is not lost.
        static_cast<Derived *>(this)->installReceiverHandlers(*receiver);
        (ServerProxy(connection).*Side::kRegister)(endpoint, identifier, name);
    }

protected:
    explicit XPCClientConnection(const XPCClientLinkSettings &settings)
        : m_settings(settings), m_clientIdentifier(QStringLiteral("None"))
    {
    }
    ~XPCClientConnection() = default;

    // How the invalidation path waits before it registers again
    // (milliseconds); tests put a clock of their own here.
    void setRetryWait(std::function<void(int msecs)> wait)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_retryWait = std::move(wait);
    }

    std::shared_ptr<ManagerDelegate> delegate() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_managerDelegate;
    }

    // A receiver handler that hands its arguments to the manager's delegate,
    // as long as the manager lives and has one.
    template<typename Call>
    auto toDelegate(Call call)
    {
        std::weak_ptr<Derived> weak = this->weak_from_this();
        return [weak, call](auto &&...args) {
            auto self = weak.lock();
            if (!self)
                return;
            if (auto d = self->delegate())
                call(*d, args...);
        };
    }

    // Runs send(proxy, identifier) on a live connection; does nothing without one.
    template<typename Send>
    void sendToServer(Send send) const
    {
        std::shared_ptr<XpcConnection> connection;
        QString identifier;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            connection = m_connection;
            identifier = m_clientIdentifier;
        }
        if (!connection)
            return;
        ServerProxy proxy(connection);
        send(proxy, identifier);
    }

    std::shared_ptr<XpcConnection> connection() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_connection;
    }

    // Guards the state here and what the manager keeps beside it.
    mutable std::mutex m_mutex;

private:
    std::function<void(int)> retryWait() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_retryWait;
    }

    void onInvalidated(XpcConnection *which)
    {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            if (m_connection.get() != which)
                return;
            m_connection.reset();
        }
        registerClient();
    }

    void onInterrupted()
    {
        // The relay went away. When it comes back it knows no client, so
        // register again in any case: on the live connection this reconnects
        // to the new relay, and when none answers yet the connection becomes
        // invalid and the invalidation path keeps trying every three seconds.
        std::weak_ptr<Derived> weak = this->weak_from_this();
        XpcMainQueue::dispatchAfter(1000, [weak] {
            if (auto self = weak.lock())
                self->registerClient();
        });
    }

    const XPCClientLinkSettings m_settings;
    std::mutex m_registerMutex;
    std::unique_ptr<XpcListener> m_listener;
    std::shared_ptr<typename Side::ListenerDelegate> m_listenerDelegate;
    std::shared_ptr<XpcConnection> m_connection;
    QString m_bundleName;
    QString m_clientIdentifier;
    std::shared_ptr<ManagerDelegate> m_managerDelegate;
    std::function<void(int)> m_retryWait = [](int msecs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(msecs));
    };
};
