/*
 * Passes hot-key events on to one installed function as single key codes. Registration routes the
 * whole key set to hotkeyWithEvent, which either sends a key once or stores a pair of codes that
 * timerFire sends again and again. A pair of zeros means nothing repeats, so the timer may run
 * without sending.
 */
#include "MacHotKeyManager.h"
#include "LogCategories.h"

#include "HotKeyTable.h"
#include "hotkeys/MacKeyCodes.h"

#include <QDebug>

MacHotKeyManager *MacHotKeyManager::sharedInstance()
{
    static MacHotKeyManager *manager = new MacHotKeyManager(GlobalHotKeyCenter::sharedCenter());
    return manager;
}

MacHotKeyManager::MacHotKeyManager(GlobalHotKeyCenter *center, RepeatTimerFactory timers)
    : m_hkCenter(center), m_timers(std::move(timers))
{
    if (!m_timers)
        m_timers = [] { return std::unique_ptr<RepeatTimer>(new QtRepeatTimer); };
}

MacHotKeyManager::~MacHotKeyManager() = default;

void MacHotKeyManager::hotKeyRegister(bool on)
{
    if (!m_hkCenter)
        return;
    const QList<HotKeyTable::Combination> &set = HotKeyTable::keySet();
    if (!on) {
        for (const auto &c : set)
            m_hkCenter->unregisterHotKeyWithKeyCode(c.keyCode, c.modifierFlags);
        return;
    }
    for (const auto &c : set) {
        // The handler captures this, so the manager must outlive its registrations.
        const bool ok = m_hkCenter->registerHotKeyWithKeyCode(c.keyCode, c.modifierFlags,
                                                              [this](const HotKeyEvent &e) { hotkeyWithEvent(e); });
        if (!ok) {
            qCDebug(lcDevices, "Unable to register hotkey");
            // Combinations registered before the failure stay registered until
            // hotKeyRegister(false).
            return;
        }
    }
    qCDebug(lcDevices, "Registered hotkey!");
}

void MacHotKeyManager::send(int code)
{
    if (m_hotKeyCallbackFun)
        m_hotKeyCallbackFun(code);
}

void MacHotKeyManager::sendKey(int key, quint32 modifierFlags)
{
    // With Command and Option both held, the function is called three times: Control, Alt, then
    // the key.
    if (modifierFlags & MacKeyCodes::CommandKeyMask)
        send(HotKeyTable::Control);
    if (modifierFlags & MacKeyCodes::OptionKeyMask)
        send(HotKeyTable::Alt);
    send(key);
}

void MacHotKeyManager::dropTimer()
{
    if (m_keyTimer)
        m_keyTimer->stop();
    m_keyTimer.reset();
}

void MacHotKeyManager::hotkeyWithEvent(const HotKeyEvent &event)
{
    // An event without the repeat flag is handled as the release.
    if (!event.isARepeat) {
        dropTimer();
        send(HotKeyTable::Released);
        return;
    }

    qCDebug(lcDevices, "%s", qPrintable(event.description()));
    // Cleared first, so that a key sent once does not go on repeating the previous key's pair.
    m_ctrKey = m_funKey = 0;
    const HotKeyTable::Action action = HotKeyTable::actionFor(event.keyCode);
    if (action.kind == HotKeyTable::Kind::SendOnce) {
        sendKey(action.key, event.modifierFlags);
    } else if (action.kind == HotKeyTable::Kind::Repeat) {
        m_ctrKey = action.ctrKey;
        m_funKey = action.key;
    }

    dropTimer();
    // Sends the first pair at once; the timer's own first shot comes 100 ms later.
    timerFire();
    m_keyTimer = m_timers();
    m_keyTimer->start(100, [this] { timerFire(); });
}

void MacHotKeyManager::timerFire()
{
    if (m_ctrKey != 0 && m_funKey != 0) {
        send(m_ctrKey);
        send(m_funKey);
    }
}
