/*
 * Translates a Mac key code into an X key sym by searching a constant table. The table holds one
 * row per key, and its order does not matter to the lookup.
 */
#include "X11KeySyms.h"

#include "hotkeys/MacKeyCodes.h"

namespace {

struct KeySymRow
{
    int macKeyCode;
    quint32 keySym; // X11/keysymdef.h
};

using namespace MacKeyCodes;
// A key without a row here cannot be registered under X. Keypad digits have syms of their own:
// ANSI_0 is 0x0030, ANSI_Keypad0 is 0xffb0.
constexpr KeySymRow kKeySyms[] = {
    {ANSI_F, 0x0066},         {ANSI_Q, 0x0071},          {ANSI_W, 0x0077},          {ANSI_L, 0x006c},
    {ANSI_0, 0x0030},         {ANSI_1, 0x0031},          {ANSI_2, 0x0032},          {ANSI_3, 0x0033},
    {ANSI_4, 0x0034},         {ANSI_5, 0x0035},          {ANSI_6, 0x0036},          {ANSI_7, 0x0037},
    {ANSI_8, 0x0038},         {ANSI_9, 0x0039},          {ANSI_Equal, 0x003d},      {ANSI_Minus, 0x002d},
    {ANSI_KeypadPlus, 0xffab}, {ANSI_KeypadMinus, 0xffad}, {ANSI_Keypad0, 0xffb0},  {ANSI_Keypad1, 0xffb1},
    {ANSI_Keypad2, 0xffb2},   {ANSI_Keypad3, 0xffb3},    {ANSI_Keypad4, 0xffb4},    {ANSI_Keypad5, 0xffb5},
    {ANSI_Keypad6, 0xffb6},   {ANSI_Keypad7, 0xffb7},    {ANSI_Keypad8, 0xffb8},    {ANSI_Keypad9, 0xffb9},
    {LeftArrow, 0xff51},      {UpArrow, 0xff52},         {RightArrow, 0xff53},      {DownArrow, 0xff54},
};

} // namespace

quint32 X11KeySyms::keySymOf(int macKeyCode)
{
    for (const KeySymRow &row : kKeySyms)
        if (row.macKeyCode == macKeyCode)
            return row.keySym;
    // No row uses 0, so it can stand for "not found".
    return 0;
}
