/*
 * Defines which key combinations are to be registered and translates a pressed key into what is
 * sent. keySet() supplies the registration list and actionFor() the meaning of a key code. They
 * share only the digit arrays, so a new key has to be entered in both.
 */
#include "HotKeyTable.h"

#include "hotkeys/MacKeyCodes.h"

using namespace MacKeyCodes;

namespace {
// The index is the digit itself; actionFor() computes the sent code from it, so the order must
// stay.
const int kDigits[] = {ANSI_0, ANSI_1, ANSI_2, ANSI_3, ANSI_4, ANSI_5, ANSI_6, ANSI_7, ANSI_8, ANSI_9};
const int kKeypad[] = {ANSI_Keypad0, ANSI_Keypad1, ANSI_Keypad2, ANSI_Keypad3, ANSI_Keypad4,
                       ANSI_Keypad5, ANSI_Keypad6, ANSI_Keypad7, ANSI_Keypad8, ANSI_Keypad9};
} // namespace

const QList<HotKeyTable::Combination> &HotKeyTable::keySet()
{
    // Built once, on the first call; the returned reference stays valid and later calls give the
    // same order.
    static const QList<Combination> set = [] {
        QList<Combination> s;
        const quint32 cmd = CommandKeyMask, opt = OptionKeyMask, both = CommandKeyMask | OptionKeyMask;
        for (int code : {int(LeftArrow), int(RightArrow), int(DownArrow), int(UpArrow), int(ANSI_L),
                         int(ANSI_KeypadPlus), int(ANSI_KeypadMinus)})
            s.append({code, cmd});
        for (int code : kDigits)
            s.append({code, opt});
        for (int code : kDigits)
            s.append({code, both});
        s.append({ANSI_Equal, cmd});
        s.append({ANSI_Minus, cmd});
        for (int code : kKeypad)
            s.append({code, opt});
        for (int code : kKeypad)
            s.append({code, both});
        for (int code : {int(ANSI_F), int(ANSI_W), int(ANSI_Q)})
            s.append({code, opt});
        return s;
    }();
    return set;
}

HotKeyTable::Action HotKeyTable::actionFor(int keyCode)
{
    for (int digit = 0; digit < 10; ++digit) {
        // Main and keypad digits act alike: digit 7 on either sends 0x30 + 7 = 0x37. The modifier
        // is not looked at, so Option and Command+Option give the same action.
        if (keyCode == kDigits[digit] || keyCode == kKeypad[digit])
            return {Kind::SendOnce, 0x30 + digit, 0};
    }
    switch (keyCode) {
    case ANSI_F: return {Kind::SendOnce, 0x46, 0};
    case ANSI_W: return {Kind::SendOnce, 0x57, 0};
    case ANSI_L: return {Kind::SendOnce, 0x4C, 0};
    case ANSI_Equal:
    case ANSI_KeypadPlus: return {Kind::Repeat, Plus, Control};
    case ANSI_Minus:
    case ANSI_KeypadMinus: return {Kind::Repeat, Minus, Control};
    case LeftArrow: return {Kind::Repeat, Left, Control};
    case RightArrow: return {Kind::Repeat, Right, Control};
    case DownArrow: return {Kind::Repeat, Down, Control};
    case UpArrow: return {Kind::Repeat, Up, Control};
    // A key without an entry gets the default Action, Kind::Nothing with both codes 0.
    default: return {};
    }
}
