/*
 * Delivers property changes from one worker thread. notify() queues a change and wakes run(),
 * which collects the matching listeners under m_lock, calls them with the lock released and
 * signals m_idle for waitUntilDelivered(). The thread starts with a successful add() and is joined
 * by stop(). m_lock guards the queue, the listeners and both flags.
 */
#include "AudioPropertyListeners.h"

using namespace AudioCodes;

namespace {
constexpr quint32 kWildcard = fourcc('*', '*', '*', '*');
}

AudioPropertyListeners::~AudioPropertyListeners()
{
    stop();
}

void AudioPropertyListeners::stop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Set under the lock so that run() cannot test its condition, miss the flag and then sleep
        // through the wake-up.
        m_stopping = true;
    }
    m_wake.notify_all();
    // Joined without the lock, which run() needs in order to finish. Must not be reached from a
    // listener, as a thread cannot join itself.
    if (m_thread.joinable())
        m_thread.join();
}

bool AudioPropertyListeners::matches(const AudioPropertyAddress &listened, const AudioPropertyAddress &changed)
{
    // Wildcards count on the listening side only. Listening to ('volm', '****', 0) hears a change
    // of ('volm', 'outp', 0) but not of ('volm', 'outp', 1).
    return (listened.selector == changed.selector || listened.selector == kWildcard)
        && (listened.scope == changed.scope || listened.scope == kWildcard)
        && (listened.element == changed.element || listened.element == ElementWildcard);
}

OSStatus AudioPropertyListeners::add(AudioObjectID object, const AudioPropertyAddress &address,
                                     AudioObjectPropertyListenerProc proc, void *clientData)
{
    if (!proc)
        return IllegalOperationError;
    std::lock_guard<std::mutex> guard(m_lock);
    // Duplicates are kept: a listener added twice is called twice and needs two removals.
    m_listeners.push_back({object, address, proc, clientData});
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    return NoError;
}

OSStatus AudioPropertyListeners::remove(AudioObjectID object, const AudioPropertyAddress &address,
                                        AudioObjectPropertyListenerProc proc, void *clientData)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it) {
        // Compares exactly, so a wildcard removes only a listener added with that wildcard. A
        // delivery under way works on copies: proc may still be called after this returns, and
        // clientData must last until then.
        if (it->object == object && it->address == address && it->proc == proc && it->clientData == clientData) {
            m_listeners.erase(it);
            return NoError;
        }
    }
    return UnknownPropertyError;
}

int AudioPropertyListeners::count() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return int(m_listeners.size());
}

void AudioPropertyListeners::notify(AudioObjectID object, const QVector<AudioPropertyAddress> &addresses)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Without listeners the change is dropped. Before the first add() there is no thread to
        // empty the queue, and waitUntilDelivered() would block.
        if (m_listeners.empty())
            return;
        m_changes.push_back({object, addresses});
    }
    m_wake.notify_one();
}

void AudioPropertyListeners::waitUntilDelivered()
{
    std::unique_lock<std::mutex> guard(m_lock);
    // Must not be called from a listener: m_dispatching stays true until that listener returns.
    m_idle.wait(guard, [this] { return (m_changes.empty() && !m_dispatching) || m_stopping; });
}

void AudioPropertyListeners::run()
{
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        m_wake.wait(guard, [this] { return m_stopping || !m_changes.empty(); });
        if (m_stopping)
            break;
        const Change change = m_changes.front();
        m_changes.pop_front();
        std::vector<std::pair<Listener, QVector<AudioPropertyAddress>>> calls;
        for (const Listener &l : m_listeners) {
            if (l.object != change.object)
                continue;
            QVector<AudioPropertyAddress> heard;
            for (const AudioPropertyAddress &a : change.addresses)
                if (matches(l.address, a))
                    heard.append(a);
            if (!heard.isEmpty())
                calls.emplace_back(l, heard);
        }
        // Called unlocked: a listener may add, remove or read back.
        m_dispatching = true;
        guard.unlock();
        for (const auto &call : calls)
            call.first.proc(change.object, quint32(call.second.size()), call.second.constData(), call.first.clientData);
        guard.lock();
        m_dispatching = false;
        if (m_changes.empty())
            m_idle.notify_all();
    }
    // Frees waiters when stopping, even with changes left in the queue.
    m_idle.notify_all();
}
