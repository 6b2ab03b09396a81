#pragma once

#include <QString>
#include <QtGlobal>

// The key codes and modifier flags that hot keys are registered with: the
// virtual key codes of the Mac keyboard layout, independent of any back end.
// A back end maps them to its own keys (an X11 back end to key syms) through
// this table, so the system's hot-key table stays as it is.
namespace MacKeyCodes {

constexpr quint32 CommandKeyMask = 1u << 20;
constexpr quint32 OptionKeyMask = 1u << 19;

enum Code : int {
    ANSI_F = 3,
    ANSI_Q = 12,
    ANSI_W = 13,
    ANSI_1 = 18,
    ANSI_2 = 19,
    ANSI_3 = 20,
    ANSI_4 = 21,
    ANSI_6 = 22,
    ANSI_5 = 23,
    ANSI_Equal = 24,
    ANSI_9 = 25,
    ANSI_7 = 26,
    ANSI_Minus = 27,
    ANSI_8 = 28,
    ANSI_0 = 29,
    ANSI_L = 37,
    ANSI_KeypadPlus = 69,
    ANSI_KeypadMinus = 78,
    ANSI_Keypad0 = 82,
    ANSI_Keypad1 = 83,
    ANSI_Keypad2 = 84,
    ANSI_Keypad3 = 85,
    ANSI_Keypad4 = 86,
    ANSI_Keypad5 = 87,
    ANSI_Keypad6 = 88,
    ANSI_Keypad7 = 89,
    ANSI_Keypad8 = 91,
    ANSI_Keypad9 = 92,
    LeftArrow = 123,
    RightArrow = 124,
    DownArrow = 125,
    UpArrow = 126,
};

// The key's name ("LeftArrow", "Keypad5", "F", ...), empty for a code not in the table.
QString name(int code);
// Modifier names joined with "+" ("Command+Option"), for logs.
QString modifierNames(quint32 flags);

} // namespace MacKeyCodes
