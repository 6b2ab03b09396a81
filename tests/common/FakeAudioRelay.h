/*
 * Plays the relay's end of the service: the constructor opens the listener, whose handlers count
 * connections and append messages to a state guarded by one mutex. Tests read copies of that state
 * or poll it until enough calls have come. Calls to clients go over separate outgoing connections,
 * kept outside that mutex.
 */
#pragma once

#include "xpc/XpcConnection.h"
#include "xpc/XpcListener.h"

#include <QTest>
#include <QVector>

#include <map>
#include <memory>
#include <mutex>

// An audio relay inside the test: listens on the relay's service, records
// every call its clients make and can refuse the next connections. Calls
// back go through call().
class FakeAudioRelay
{
public:
    static constexpr int kWait = 20000;

    FakeAudioRelay() : m_state(std::make_shared<State>())
    {
        m_listener = XpcListener::forService(QStringLiteral("com.zolt.Audio.PlayThroughHelper"));
        if (!m_listener)
            return;
        // The handlers capture the shared state, not this, so its mutex and messages outlive the
        // relay while a handler still holds them.
        auto state = m_state;
        m_listener->setAcceptHandler([state](const std::shared_ptr<XpcConnection> &c) {
            std::lock_guard<std::mutex> g(state->mutex);
            // Refused attempts count too: after refuseNext(2), three attempts add 3 to
            // connections() and only the third is accepted.
            ++state->connections;
            if (state->refuse > 0) {
                --state->refuse;
                return false;
            }
            c->setMessageHandler([state](const XpcMessage &m) {
                std::lock_guard<std::mutex> g(state->mutex);
                state->messages.append(m);
            });
            return true;
        });
        m_listener->resume();
    }

    bool isListening() const { return bool(m_listener); }
    void refuseNext(int count)
    {
        std::lock_guard<std::mutex> g(m_state->mutex);
        m_state->refuse = count;
    }
    int connections() const
    {
        std::lock_guard<std::mutex> g(m_state->mutex);
        return m_state->connections;
    }
    QVector<XpcMessage> messages() const
    {
        std::lock_guard<std::mutex> g(m_state->mutex);
        return m_state->messages;
    }
    QVector<XpcMessage> messagesNamed(const QByteArray &selector) const
    {
        QVector<XpcMessage> out;
        for (const XpcMessage &m : messages())
            if (m.selector() == selector)
                out << m;
        return out;
    }
    bool waitForCalls(const QByteArray &selector, int count) const
    {
        // Counts every matching call since construction, as messages are never cleared; more than
        // count also passes.
        return QTest::qWaitFor([&] { return messagesNamed(selector).size() >= count; }, kWait);
    }
    // A call to a client's endpoint, as the relay makes it: one connection
    // per endpoint, so calls arrive in order.
    void call(const QString &endpoint, const XpcMessage &message)
    {
        // A new endpoint gets an empty entry here; the reference stores the connection made below
        // for later calls.
        std::shared_ptr<XpcConnection> &c = m_links[endpoint];
        if (!c) {
            c = XpcConnection::toEndpoint(XpcEndpoint(endpoint));
            c->resume();
        }
        c->send(message);
        c->waitUntilSent(kWait);
    }

private:
    struct State
    {
        mutable std::mutex mutex;
        QVector<XpcMessage> messages;
        int connections = 0;
        int refuse = 0;
    };
    std::shared_ptr<State> m_state;
    std::unique_ptr<XpcListener> m_listener;
    std::map<QString, std::shared_ptr<XpcConnection>> m_links;
};
