#pragma once

#include <QList>
#include <QtGlobal>

// The fixed PTZ hot keys: which combinations are registered, in which order,
// and what each key does when pressed. Key codes are MacKeyCodes; the codes
// sent are Qt key codes.
namespace HotKeyTable {

struct Combination
{
    int keyCode;
    quint32 modifierFlags;
};

enum class Kind { Nothing, SendOnce, Repeat };
struct Action
{
    Kind kind = Kind::Nothing;
    int key = 0;     // SendOnce: the key; Repeat: the function key
    int ctrKey = 0;  // Repeat: the modifier sent before it
};

// Qt codes sent.
constexpr int Control = 0x01000021; // sent for the Command modifier
constexpr int Alt = 0x01000023;     // sent for the Option modifier
constexpr int Left = 0x01000012;
constexpr int Up = 0x01000013;
constexpr int Right = 0x01000014;
constexpr int Down = 0x01000015;
constexpr int Plus = 0x2B;
constexpr int Minus = 0x2D;
constexpr int Released = -1;

// The 52 combinations, by modifier, then by key code.
const QList<Combination> &keySet();
Action actionFor(int keyCode);

} // namespace HotKeyTable
