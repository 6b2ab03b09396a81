#pragma once

#include "hotkeys/GlobalHotKeyCenter.h"
#include "hotkeys/RepeatTimer.h"

#include <memory>

// Registers the fixed PTZ hot-key set with the hot-key center and turns each
// press into Qt key codes for the installed function: the modifiers first,
// then the key; arrows, plus and minus repeat every 0.1 s while held; a
// release sends -1. Everything runs on the GUI thread.
class MacHotKeyManager
{
public:
    using HotKeyCallback = void (*)(int keyCode);

    static MacHotKeyManager *sharedInstance();
    // A manager over another center; timers come from the factory (Qt timers by default).
    explicit MacHotKeyManager(GlobalHotKeyCenter *center, RepeatTimerFactory timers = RepeatTimerFactory());
    ~MacHotKeyManager();
    MacHotKeyManager(const MacHotKeyManager &) = delete;
    MacHotKeyManager &operator=(const MacHotKeyManager &) = delete;

    void setHotKeyCallbackFun(HotKeyCallback cb) { m_hotKeyCallbackFun = cb; }
    HotKeyCallback hotKeyCallbackFun() const { return m_hotKeyCallbackFun; }

    // true registers the whole set (stopping at the first failure), false unregisters it.
    void hotKeyRegister(bool on);
    void hotkeyWithEvent(const HotKeyEvent &event);
    void timerFire();

    int ctrKey() const { return m_ctrKey; }
    int funKey() const { return m_funKey; }
    bool isRepeating() const { return m_keyTimer != nullptr; }

private:
    void send(int code);
    void sendKey(int key, quint32 modifierFlags);
    void dropTimer();

    GlobalHotKeyCenter *m_hkCenter;
    RepeatTimerFactory m_timers;
    int m_ctrKey = 0;
    int m_funKey = 0;
    HotKeyCallback m_hotKeyCallbackFun = nullptr;
    std::unique_ptr<RepeatTimer> m_keyTimer;
};
