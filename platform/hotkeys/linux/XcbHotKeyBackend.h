#pragma once

#include "hotkeys/HotKeyBackend.h"

#include <QByteArray>
#include <QList>
#include <QSocketNotifier>

#include <memory>

struct xcb_connection_t;
struct _XCBKeySymbols;

// Global hot keys as key grabs on the X display's root window: each
// combination is grabbed once for every state of the lock keys (Caps Lock,
// Num Lock, Scroll Lock), so a lit lock key does not swallow it. Command is
// the Super modifier, Option the Alt one. A held key gives one press and one
// release, as the stand-in delivers them: the server's auto-repeat is
// folded away. Without an X display (a Wayland session without X11) it
// says once that global hot keys are not available and registers nothing.
// Lives on the GUI thread; events are read there.
class XcbHotKeyBackend : public HotKeyBackend
{
    Q_OBJECT
public:
    // The display named (":1"); empty: $DISPLAY.
    explicit XcbHotKeyBackend(const QByteArray &display = QByteArray(), QObject *parent = nullptr);
    ~XcbHotKeyBackend() override;

    static QString unavailableMessage();

    bool isConnected() const { return m_connection != nullptr; }
    bool registerHotKey(int keyCode, quint32 modifierFlags, quint32 identifier) override;
    bool unregisterHotKey(quint32 identifier) override;

private:
    struct Grab
    {
        quint32 identifier;
        int keyCode;
        quint32 flags;
        quint8 xKeyCode;
        quint16 xModifiers;
        bool down;
    };
    void readLockMasks();
    QList<quint16> lockCombinations() const;
    void ungrab(const Grab &grab);
    void readEvents();
    Grab *grabOf(quint8 xKeyCode, quint16 state);

    xcb_connection_t *m_connection = nullptr;
    _XCBKeySymbols *m_keySymbols = nullptr;
    quint32 m_root = 0;
    quint16 m_numLockMask = 0;
    quint16 m_scrollLockMask = 0;
    bool m_detectableRepeat = false;
    QList<Grab> m_grabs;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
