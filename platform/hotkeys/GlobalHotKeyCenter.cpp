/*
 * Ties key combinations to actions. Each registration gets its own identifier, which the backend
 * sends back with its pressed and released signals; deliver() uses it to find the entry, builds a
 * HotKeyEvent and runs the action. m_hotKeys holds only combinations that the backend accepted.
 */
#include "GlobalHotKeyCenter.h"

#include "MacKeyCodes.h"

#include <QDebug>

QString HotKeyEvent::description() const
{
    return QStringLiteral("HotKeyEvent: type=%1 keyCode=%2 (%3) flags=%4 (%5) repeat=%6 time=%7")
        .arg(type == KeyUp ? QStringLiteral("KeyUp") : QStringLiteral("KeyDown"))
        .arg(keyCode)
        .arg(MacKeyCodes::name(keyCode))
        .arg(modifierFlags, 0, 16)
        .arg(MacKeyCodes::modifierNames(modifierFlags))
        .arg(isARepeat ? 1 : 0)
        .arg(timestamp);
}

GlobalHotKeyCenter *GlobalHotKeyCenter::sharedCenter()
{
    // Created at the first call and never deleted, so it stays usable until the process ends.
    static GlobalHotKeyCenter *center = new GlobalHotKeyCenter(HotKeyBackend::shared());
    return center;
}

GlobalHotKeyCenter::GlobalHotKeyCenter(HotKeyBackend *backend, QObject *parent)
    : QObject(parent), m_backend(backend)
{
    // The two handlers: one for presses, one for releases.
    connect(backend, &HotKeyBackend::hotKeyPressed, this,
            [this](quint32 id, quint32 flags, double ts) { deliver(id, flags, ts, true); });
    connect(backend, &HotKeyBackend::hotKeyReleased, this,
            [this](quint32 id, quint32 flags, double ts) { deliver(id, flags, ts, false); });
}

bool GlobalHotKeyCenter::registerHotKeyWithKeyCode(int keyCode, quint32 modifierFlags, Action action)
{
    // The identifier is used up even if the backend refuses, so no number is given out twice until
    // the counter wraps.
    const quint32 id = m_nextIdentifier++;
    if (!m_backend->registerHotKey(keyCode, modifierFlags, id))
        return false;
    m_hotKeys.append(HotKey{id, keyCode, modifierFlags, std::move(action)});
    return true;
}

void GlobalHotKeyCenter::unregisterHotKeyWithKeyCode(int keyCode, quint32 modifierFlags)
{
    // Removes every entry with this combination, as one can be registered more than once under
    // different identifiers. After a removal the index stays, because the next entry has moved
    // into it.
    for (int i = 0; i < m_hotKeys.size();) {
        if (m_hotKeys[i].keyCode == keyCode && m_hotKeys[i].modifierFlags == modifierFlags) {
            m_backend->unregisterHotKey(m_hotKeys[i].identifier);
            m_hotKeys.removeAt(i);
            continue;
        }
        ++i;
    }
}

QList<GlobalHotKeyCenter::HotKey> GlobalHotKeyCenter::hotKeysWithIdentifier(quint32 identifier) const
{
    QList<HotKey> found;
    for (const HotKey &k : m_hotKeys) {
        if (k.identifier == identifier)
            found.append(k);
    }
    return found;
}

void GlobalHotKeyCenter::deliver(quint32 identifier, quint32 modifierFlags, double timestamp, bool pressed)
{
    const QList<HotKey> matches = hotKeysWithIdentifier(identifier);
    if (matches.size() > 1)
        qDebug("ERROR!");
    // An identifier without an entry, such as one already unregistered, is ignored.
    if (matches.isEmpty())
        return;
    // A copy, not a reference into m_hotKeys, so an action may unregister its own hot key while it
    // runs.
    const HotKey hotKey = matches.first();
    HotKeyEvent event;
    event.type = HotKeyEvent::KeyUp;
    event.modifierFlags = modifierFlags;
    event.timestamp = timestamp;
    event.windowNumber = -1;
    event.isARepeat = pressed;
    event.keyCode = hotKey.keyCode;
    // A hot key may be registered with an empty action, and calling an empty std::function would
    // throw.
    if (hotKey.action)
        hotKey.action(event);
}
