/*
 * Maps each relay selector to a method of the client's protocol object, so a message becomes a
 * typed call. The table goes to XPCCallTable, which finds the entry and checks the arguments
 * before the entry's lambda unpacks them and calls the target.
 */
#include "PTH_XPCClientInterface.h"

#include "XPCCallTable.h"


namespace PTH_XPCClientInterface {

namespace {

using P = PTH_XPCClientProtocol;
using Entry = XPCCallTable::Entry<P>;

QString s(const XpcMessage &m, int i) { return m.at(i).toString(); }

// Each entry holds selector, argument kinds and call. The kinds have one letter per argument in
// order: s is read as text, u as a 32-bit number, d as bytes. So "ds" means bytes at index 0 and
// text at index 1. Change kinds and indexes together, since the lambdas read without checking.
const Entry kEntries[] = {
    {P::kDisconnectFromClient, "s", [](P &t, const XpcMessage &m) { t.PTH_receiveDisconnectFromClient(s(m, 0)); }},
    {P::kDisconnectFromServer, "", [](P &t, const XpcMessage &) { t.PTH_receiveDisconnectFromServer(); }},
    {P::kMessage, "ss", [](P &t, const XpcMessage &m) { t.PTH_receiveMessage(s(m, 0), s(m, 1)); }},
    {P::kDefaultOutputId, "u", [](P &t, const XpcMessage &m) { t.PTH_receiveDefaultOutputId(m.at(0).toUInt32()); }},
    {P::kPlayThroughRegistered, "", [](P &t, const XpcMessage &) { t.PTH_receivePlayThroughRegistered(); }},
    {P::kAudioBuffer, "d", [](P &t, const XpcMessage &m) { t.PTH_receiveAudioBuffer(m.at(0).toData()); }},
    {P::kStartPlayThrough, "s", [](P &t, const XpcMessage &m) { t.PTH_receiveStartPlayThrough(s(m, 0)); }},
    {P::kStopPlayThrough, "s", [](P &t, const XpcMessage &m) { t.PTH_receiveStopPlayThrough(s(m, 0)); }},
    {P::kChangedZoltDevice, "ss", [](P &t, const XpcMessage &m) { t.PTH_receiveChangedZoltDevice(s(m, 0), s(m, 1)); }},
    {P::kZoltDeviceRemoved, "ss", [](P &t, const XpcMessage &m) { t.PTH_receiveZoltDeviceRemoved(s(m, 0), s(m, 1)); }},
    {P::kZoltDeviceAdded, "ss", [](P &t, const XpcMessage &m) { t.PTH_receiveZoltDeviceAdded(s(m, 0), s(m, 1)); }},
    {P::kSetPlaySoundsDevice, "ss", [](P &t, const XpcMessage &m) { t.PTH_receiveSetPlaySoundsDevice(s(m, 0), s(m, 1)); }},
    {P::kMicrophoneData, "ds", [](P &t, const XpcMessage &m) { t.PTH_receiveMicrophoneData(m.at(0).toData(), s(m, 1)); }},
};

} // namespace

bool invoke(PTH_XPCClientProtocol &target, const XpcMessage &message)
{
    return XPCCallTable::invoke(kEntries, target, message);
}

} // namespace PTH_XPCClientInterface
