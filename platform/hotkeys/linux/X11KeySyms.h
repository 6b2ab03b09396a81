#pragma once

#include <QtGlobal>

// The X key sym of each key the hot keys use (MacKeyCodes), and the X
// modifiers that stand for Command and Option: the Super and Alt keys.
namespace X11KeySyms {

// 0 for a code not in the table.
quint32 keySymOf(int macKeyCode);

} // namespace X11KeySyms
