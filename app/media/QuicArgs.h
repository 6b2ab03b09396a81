#pragma once

#include <QByteArray>
#include <QList>

// The option texts the bridge's client and server mode take: "-name" flags
// and "-name:value" options, names compared ignoring case.
namespace QuicArgs {

bool hasFlag(const QList<QByteArray>& args, const char* name);
// Null when missing or when nothing follows the colon.
QByteArray value(const QList<QByteArray>& args, const char* name);
// Two hexadecimal digits per byte (any other character counts as 0); a
// trailing odd digit is ignored. Empty when the bytes would exceed capacity.
QByteArray decodeHex(const QByteArray& text, int capacity);

} // namespace QuicArgs
