#pragma once

#include <QtGlobal>

#include <atomic>
#include <mutex>

// The one back end of a stand-in interface in this process. Platform::install()
// registers a factory at start-up; the first call of the interface's accessor
// makes the back end from it (on that thread, so it may read the environment
// a test set before) and every later call returns the same object, which
// lives until the process ends. Without a registered factory the accessor
// stops the process with a message naming the interface. A test may put
// another object in front of it (setOverride, not owned; null removes it).
template <typename Backend>
class BackendSlot
{
public:
    using Factory = Backend *(*)();

    // constexpr: a namespace-scope slot is ready before any static constructor runs.
    constexpr explicit BackendSlot(const char *interfaceName) : m_interfaceName(interfaceName) {}

    void install(Factory factory)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_factory = factory;
    }

    void setOverride(Backend *backend) { m_override = backend; }

    Backend *get()
    {
        if (Backend *backend = m_override.load())
            return backend;
        std::call_once(m_once, [this] {
            Factory factory = nullptr;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                factory = m_factory;
            }
            if (!factory)
                qFatal("%s: no back end installed (Platform::install() must run first in main)", m_interfaceName);
            m_backend = factory();
        });
        return m_backend;
    }

private:
    const char *const m_interfaceName;
    std::mutex m_mutex;
    Factory m_factory = nullptr;
    std::once_flag m_once;
    Backend *m_backend = nullptr;
    std::atomic<Backend *> m_override{nullptr};
};
