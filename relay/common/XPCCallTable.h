#pragma once

#include "xpc/XpcMessage.h"

#include <cstddef>
#include <functional>

// Checks a call against the argument kinds of its selector. A signature is
// one letter per argument: e endpoint, s text (or none), d bytes,
// m dictionary, i signed 32-bit, u unsigned 32-bit.
namespace XPCCallTable {

bool matches(const XpcMessage &message, const char *signature);

// One selector of a protocol: its argument kinds and the call it makes.
template <class Target>
struct Entry
{
    const char *selector;
    const char *signature;
    std::function<void(Target &, const XpcMessage &)> call;
};

// Makes the call of the message's selector; false for an unknown selector
// or arguments of other kinds.
template <class Target, std::size_t N>
bool invoke(const Entry<Target> (&entries)[N], Target &target, const XpcMessage &message)
{
    for (const Entry<Target> &e : entries) {
        if (message.selector() != e.selector)
            continue;
        if (!matches(message, e.signature))
            return false;
        e.call(target, message);
        return true;
    }
    return false;
}

} // namespace XPCCallTable
