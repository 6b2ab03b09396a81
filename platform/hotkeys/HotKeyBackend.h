#pragma once

#include <QObject>

// The system's global hot-key registration: a key code with modifier flags
// (MacKeyCodes) under an identifier; pressed and released events carry the
// identifier. Events are emitted on the GUI thread.
class HotKeyBackend : public QObject
{
    Q_OBJECT
public:
    explicit HotKeyBackend(QObject *parent = nullptr) : QObject(parent) {}

    using Factory = HotKeyBackend *(*)();

    // The process's back end, made by the registered factory on first use.
    static HotKeyBackend *shared();
    // Registers the factory of the process's back end (Platform::install()).
    static void install(Factory factory);

    virtual bool registerHotKey(int keyCode, quint32 modifierFlags, quint32 identifier) = 0;
    virtual bool unregisterHotKey(quint32 identifier) = 0;

signals:
    void hotKeyPressed(quint32 identifier, quint32 modifierFlags, double timestamp);
    void hotKeyReleased(quint32 identifier, quint32 modifierFlags, double timestamp);
};
