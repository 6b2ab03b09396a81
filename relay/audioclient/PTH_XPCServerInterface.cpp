/*
 * Maps each selector of the server protocol to the member call it stands for. invoke passes the
 * table, the target and the arriving message to XPCCallTable, and the function of the matching
 * entry unpacks the arguments and calls the target. This is the receiving half of
 * PTH_XPCServerProxy, so the two must agree on selectors, argument order and kinds.
 */
#include "PTH_XPCServerInterface.h"

#include "XPCCallTable.h"

#include <cstring>

namespace PTH_XPCServerInterface {

namespace {

using P = PTH_XPCServerProtocol;
using Entry = XPCCallTable::Entry<P>;

// The index counts from 0 and goes with the letter at the same place in the entry's kinds string.
QString s(const XpcMessage &m, int i) { return m.at(i).toString(); }

// An entry holds the selector, one letter for each argument and the function to run. For "ds" the
// proxy packs data and then a string, read here with toData() at 0 and s at 1. A new protocol call
// needs an entry here as well, or its selector stays unknown to invoke.
const Entry kEntries[] = {
    {P::kRegister, "ess",
     [](P &t, const XpcMessage &m) { t.PTH_registerFromClient(XpcEndpoint(m.at(0).toEndpointName()), s(m, 1), s(m, 2)); }},
    {P::kDisconnectFromClient, "s", [](P &t, const XpcMessage &m) { t.PTH_disconnectFromClient(s(m, 0)); }},
    {P::kDisconnectFromHelper, "", [](P &t, const XpcMessage &) { t.PTH_disconnectFromHelper(); }},
    {P::kBroadcastMessage, "ss", [](P &t, const XpcMessage &m) { t.PTH_broadcastMessage(s(m, 0), s(m, 1)); }},
    {P::kStartPlayThrough, "s", [](P &t, const XpcMessage &m) { t.PTH_startPlayThroughByIdentifier(s(m, 0)); }},
    {P::kStopPlayThrough, "s", [](P &t, const XpcMessage &m) { t.PTH_stopPlayThroughByIdentifier(s(m, 0)); }},
    {P::kChangedZoltDevice, "ss", [](P &t, const XpcMessage &m) { t.PTH_broadcastChangedZoltDevice(s(m, 0), s(m, 1)); }},
    {P::kZoltDeviceRemoved, "ss", [](P &t, const XpcMessage &m) { t.PTH_broadcastZoltDeviceRemoved(s(m, 0), s(m, 1)); }},
    {P::kZoltDeviceAdded, "ss", [](P &t, const XpcMessage &m) { t.PTH_broadcastZoltDeviceAdded(s(m, 0), s(m, 1)); }},
    {P::kSetPlaySoundsDevice, "ss",
     [](P &t, const XpcMessage &m) { t.PTH_broadcastSetPlaySoundsDevice(s(m, 0), s(m, 1)); }},
    {P::kMicrophoneData, "ds", [](P &t, const XpcMessage &m) { t.PTH_broadcastMicrophoneData(m.at(0).toData(), s(m, 1)); }},
    {P::kDefaultOutput, "us", [](P &t, const XpcMessage &m) { t.PTH_broadcastDefaultOutput(m.at(0).toUInt32(), s(m, 1)); }},
    {P::kPlayThroughRegistered, "s",
     [](P &t, const XpcMessage &m) { t.PTH_broadcastAudioPlayThroughRegisteredByIdentifier(s(m, 0)); }},
    {P::kAudioBuffer, "ds", [](P &t, const XpcMessage &m) { t.PTH_broadcastAudioBuffer(m.at(0).toData(), s(m, 1)); }},
};

} // namespace

bool invoke(PTH_XPCServerProtocol &target, const XpcMessage &message)
{
    return XPCCallTable::invoke(kEntries, target, message);
}

} // namespace PTH_XPCServerInterface
