#pragma once

#include "XPCClientProtocol.h"
#include "xpc/XpcMessage.h"

// XPCClientProtocol on the wire: dispatch of an arriving relay call.
namespace XPCClientInterface {

// False (nothing called) for an unknown selector or arguments of the wrong kinds.
bool invoke(XPCClientProtocol &target, const XpcMessage &message);

} // namespace XPCClientInterface
