#pragma once

#include <QStringList>
#include <QtGlobal>

// Marks the calls made on this thread as coming from one connection (the
// caller), so a relay's bridge acts for a connection only on the
// identifiers that connection registered. Bridge keeps each relay's callers
// apart.
template<class Bridge>
class XPCCallerScope
{
public:
    explicit XPCCallerScope(quint64 caller) : m_previous(s_current) { s_current = caller; }
    ~XPCCallerScope() { s_current = m_previous; }
    XPCCallerScope(const XPCCallerScope &) = delete;
    XPCCallerScope &operator=(const XPCCallerScope &) = delete;

    // The connection the running call on this thread came on; 0 outside a call.
    static quint64 current() { return s_current; }

    // The identifiers in clients (by identifier, each with its caller) that
    // caller registered. The caller of clients holds their lock.
    template<class Clients>
    static QStringList identifiersOf(const Clients &clients, quint64 caller)
    {
        QStringList out;
        for (auto it = clients.cbegin(); it != clients.cend(); ++it)
            if (it->caller == caller)
                out << it.key();
        return out;
    }

private:
    quint64 m_previous;
    static inline thread_local quint64 s_current = 0;
};
