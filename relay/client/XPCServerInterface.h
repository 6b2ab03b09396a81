#pragma once

#include "XPCServerProtocol.h"
#include "xpc/XpcMessage.h"

// XPCServerProtocol on the wire: the selectors and the dispatch of an
// arriving call to the object that implements the protocol.
namespace XPCServerInterface {

// Calls the method the message names. False (nothing called) for an unknown
// selector or arguments of the wrong kinds.
bool invoke(XPCServerProtocol &target, const XpcMessage &message);

} // namespace XPCServerInterface
