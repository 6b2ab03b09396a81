#pragma once

#include "xpc/XpcPeer.h"

#include <QStringList>

// Stand-ins for the code-signature tests of the relays and their clients:
// the kernel reports the peer (SO_PEERCRED), which it cannot forge.
namespace RelayPeerCheck {

// A call-back connection is the relay's when it comes from the very process
// this client is connected to, run by this user.
bool isRelay(const XpcPeer &peer, const XpcPeer &relay);

// A client of this user whose executable is one of allowedPrograms
// (absolute paths, compared after resolving links).
bool isAllowedClient(const XpcPeer &peer, const QStringList &allowedPrograms);

} // namespace RelayPeerCheck
