/*
 * Keeps hot-key registrations in a list and emits the back end's signals when pressKey() or
 * releaseKey() names a registered combination. Attempts are counted so that a chosen one can be
 * refused.
 */
#include "SimHotKeyBackend.h"

SimHotKeyBackend::SimHotKeyBackend(QObject *parent) : HotKeyBackend(parent) {}

bool SimHotKeyBackend::registerHotKey(int keyCode, quint32 modifierFlags, quint32 identifier)
{
    // Logged and counted before any check, so refused attempts and duplicates show up in both.
    m_log << QStringLiteral("register %1 0x%2").arg(keyCode).arg(modifierFlags, 0, 16);
    ++m_attempts;
    if (m_failAt > 0 && m_attempts == m_failAt)
        return false;
    if (findIdentifier(keyCode, modifierFlags) >= 0)
        return false; // already taken
    m_registrations.append({keyCode, modifierFlags, identifier});
    return true;
}

bool SimHotKeyBackend::unregisterHotKey(quint32 identifier)
{
    for (int i = 0; i < m_registrations.size(); ++i) {
        if (m_registrations[i].identifier == identifier) {
            m_log << QStringLiteral("unregister %1 0x%2").arg(m_registrations[i].keyCode).arg(m_registrations[i].flags, 0, 16);
            m_registrations.removeAt(i);
            return true;
        }
    }
    return false;
}

// Restarts the count. After failRegistrationNumber(2) the next attempt is judged normally, the
// second is refused, and the third is normal again because the count has passed m_failAt.
void SimHotKeyBackend::failRegistrationNumber(int n)
{
    m_failAt = n;
    m_attempts = 0;
}

QList<QPair<int, quint32>> SimHotKeyBackend::registered() const
{
    QList<QPair<int, quint32>> list;
    for (const Registration &r : m_registrations)
        list.append(qMakePair(r.keyCode, r.flags));
    return list;
}

// Returns -1 when nothing matches, so identifiers have to fit in the non-negative range of int.
// Flags must be equal bit for bit.
int SimHotKeyBackend::findIdentifier(int keyCode, quint32 flags) const
{
    for (const Registration &r : m_registrations) {
        if (r.keyCode == keyCode && r.flags == flags)
            return int(r.identifier);
    }
    return -1;
}

bool SimHotKeyBackend::pressKey(int keyCode, quint32 modifierFlags, double timestamp)
{
    const int id = findIdentifier(keyCode, modifierFlags);
    if (id < 0)
        return false;
    // No key state is kept: pressing twice emits twice.
    emit hotKeyPressed(quint32(id), modifierFlags, timestamp);
    return true;
}

bool SimHotKeyBackend::releaseKey(int keyCode, quint32 modifierFlags, double timestamp)
{
    const int id = findIdentifier(keyCode, modifierFlags);
    if (id < 0)
        return false;
    emit hotKeyReleased(quint32(id), modifierFlags, timestamp);
    return true;
}
