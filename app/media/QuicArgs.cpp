/*
 * Looks up arguments of the form -name or -name:value and turns hex text into bytes. Names match
 * without regard to case, and the first argument that fits wins.
 */
#include "QuicArgs.h"

namespace QuicArgs {

namespace {

// Tests only the beginning: for "port", both "-port:4433" and "-ports" match with after set to 5,
// so the callers check what follows.
bool nameMatches(const QByteArray& arg, const char* name, int* after)
{
    const QByteArray wanted(name);
    if (arg.size() < wanted.size() + 1 || arg.at(0) != '-')
        return false;
    if (qstrnicmp(arg.constData() + 1, wanted.constData(), static_cast<uint>(wanted.size())) != 0)
        return false;
    *after = 1 + wanted.size();
    return true;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

} // namespace

bool hasFlag(const QList<QByteArray>& args, const char* name)
{
    for (const QByteArray& arg : args) {
        int after = 0;
        if (nameMatches(arg, name, &after) && after == arg.size())
            return true;
    }
    return false;
}

QByteArray value(const QList<QByteArray>& args, const char* name)
{
    for (const QByteArray& arg : args) {
        int after = 0;
        // An argument with nothing after the colon is passed over and the search goes on.
        if (nameMatches(arg, name, &after) && after + 1 < arg.size() && arg.at(after) == ':')
            return arg.mid(after + 1);
    }
    return QByteArray();
}

QByteArray decodeHex(const QByteArray& text, int capacity)
{
    const int bytes = text.size() / 2;
    // Text too long for the capacity gives an empty result, not a shortened one.
    if (bytes > capacity)
        return QByteArray();
    QByteArray out(bytes, '\0');
    // "1aF" gives the single byte 0x1A, as the odd last digit is dropped.
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<char>(hexDigit(text.at(2 * i)) * 16 + hexDigit(text.at(2 * i + 1)));
    return out;
}

} // namespace QuicArgs
