#pragma once

#include "PTH_XPCClientProtocol.h"
#include "xpc/XpcMessage.h"

// PTH_XPCClientProtocol on the wire: a relay call dispatched to the object a
// client exports.
namespace PTH_XPCClientInterface {

// False (nothing called) for an unknown selector or arguments of the wrong kinds.
bool invoke(PTH_XPCClientProtocol &target, const XpcMessage &message);

} // namespace PTH_XPCClientInterface
