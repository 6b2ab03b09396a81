#pragma once

#include <QString>

namespace RelayLogText {

// A client's text as both relays log it: the first 160 characters, control
// characters escaped ("\x0a") and the length added when it was longer, so a
// client can neither flood the log nor write lines of its own. A null text
// stays null.
QString shortened(const QString &text);

} // namespace RelayLogText
