#pragma once

#include "xpc/XpcMessage.h"

// Checks a call against the argument kinds of its selector. A signature is
// one letter per argument: e endpoint, s text (or none), d bytes,
// m dictionary, i signed 32-bit, u unsigned 32-bit.
namespace XPCCallTable {

bool matches(const XpcMessage &message, const char *signature);

} // namespace XPCCallTable
