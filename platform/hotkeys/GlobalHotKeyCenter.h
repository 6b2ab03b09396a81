#pragma once

#include "HotKeyBackend.h"
#include "HotKeyEvent.h"

#include <QList>
#include <QObject>

#include <functional>

// The registry of global hot keys: register and unregister by key code and
// modifier flags, each with its target action, and delivery of presses and
// releases to that action as a key event whose repeat flag says "pressed".
class GlobalHotKeyCenter : public QObject
{
    Q_OBJECT
public:
    using Action = std::function<void(const HotKeyEvent &)>;
    struct HotKey
    {
        quint32 identifier = 0;
        int keyCode = 0;
        quint32 modifierFlags = 0;
        Action action;
    };

    static GlobalHotKeyCenter *sharedCenter();
    explicit GlobalHotKeyCenter(HotKeyBackend *backend, QObject *parent = nullptr);

    // False when the system refuses the combination.
    bool registerHotKeyWithKeyCode(int keyCode, quint32 modifierFlags, Action action);
    void unregisterHotKeyWithKeyCode(int keyCode, quint32 modifierFlags);
    QList<HotKey> hotKeysWithIdentifier(quint32 identifier) const;
    QList<HotKey> registeredHotKeys() const { return m_hotKeys; }

private:
    void deliver(quint32 identifier, quint32 modifierFlags, double timestamp, bool pressed);

    HotKeyBackend *m_backend;
    QList<HotKey> m_hotKeys;
    quint32 m_nextIdentifier = 1;
};
