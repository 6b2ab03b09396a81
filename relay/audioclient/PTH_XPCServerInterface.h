#pragma once

#include "PTH_XPCServerProtocol.h"
#include "xpc/XpcMessage.h"

// PTH_XPCServerProtocol on the wire: an arriving call dispatched to the
// object that implements the protocol.
namespace PTH_XPCServerInterface {

// False (nothing called) for an unknown selector or arguments of the wrong kinds.
bool invoke(PTH_XPCServerProtocol &target, const XpcMessage &message);

} // namespace PTH_XPCServerInterface
