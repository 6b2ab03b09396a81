#pragma once

#include "hotkeys/HotKeyBackend.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QStringList>

// Simulated global hot keys: records every registration, refuses a chosen
// one, and turns key presses and releases that a test (or a simulated
// keyboard) makes into the back end's events on the calling thread.
class SimHotKeyBackend : public HotKeyBackend
{
    Q_OBJECT
public:
    explicit SimHotKeyBackend(QObject *parent = nullptr);

    bool registerHotKey(int keyCode, quint32 modifierFlags, quint32 identifier) override;
    bool unregisterHotKey(quint32 identifier) override;

    // The n-th registration attempt from now on (1-based) fails; 0: none fails.
    void failRegistrationNumber(int n);
    // Combinations that are registered now, in registration order.
    QList<QPair<int, quint32>> registered() const;
    // Every call made: "register 126 0x100000", "unregister 126 0x100000".
    QStringList requestLog() const { return m_log; }
    void clearLog() { m_log.clear(); }

    // A key of a registered combination goes down or up. False when no such
    // combination is registered (the system would not report it).
    bool pressKey(int keyCode, quint32 modifierFlags, double timestamp = 0);
    bool releaseKey(int keyCode, quint32 modifierFlags, double timestamp = 0);

private:
    struct Registration
    {
        int keyCode;
        quint32 flags;
        quint32 identifier;
    };
    int findIdentifier(int keyCode, quint32 flags) const;

    QList<Registration> m_registrations;
    QStringList m_log;
    int m_attempts = 0;
    int m_failAt = 0;
};
