/*
 * Turns an arriving message into a method call on the target. The selector picks a branch, the
 * branch compares the argument kinds with a string of letters, and only after that are the values
 * read and passed on. Selectors and argument orders mirror those XPCServerProxy sends, so a change
 * on one side needs the same change on the other. No state is kept between messages.
 */
#include "XPCServerInterface.h"

#include "XPCCallTable.h"

#include <cstring>

namespace XPCServerInterface {

// True means that the target's method was called, not that it succeeded, since the protocol
// methods return nothing. The branches exclude each other, so one message leads to at most one
// call.
bool invoke(XPCServerProtocol &t, const XpcMessage &m)
{
    const QByteArray &s = m.selector();
    // These helpers read an argument by its position and don't check the kind themselves, so they
    // are used only after matches has accepted the message.
    auto str = [&m](int i) { return m.at(i).toString(); };
    auto data = [&m](int i) { return m.at(i).toData(); };
    auto num = [&m](int i) { return int(m.at(i).toInt32()); };

    if (s == "registerClient:withIdentifier:withName:") {
        // One letter per argument, in wire order: e for the endpoint, s for a string. The other
        // branches add m for a dictionary, d for data, i for int32 and u for uint32.
        if (!XPCCallTable::matches(m, "ess"))
            return false;
        // The message holds only the endpoint's name, so the endpoint object is built anew from
        // it.
        t.registerClient(XpcEndpoint(m.at(0).toEndpointName()), str(1), str(2));
    } else if (s == "broadcast:byClient:") {
        if (!XPCCallTable::matches(m, "ss"))
            return false;
        t.broadcast(str(0), str(1));
    } else if (s == "broadcastCoordinates:byClient:") {
        if (!XPCCallTable::matches(m, "ms"))
            return false;
        t.broadcastCoordinates(m.at(0).toDictionary(), str(1));
    } else if (s == "broadcastFrameData:andRowByte:byClient:") {
        if (!XPCCallTable::matches(m, "dis"))
            return false;
        t.broadcastFrameData(data(0), num(1), str(2));
    } else if (s == "broadcastNV12PlannarFrameData:byClient:") {
        if (!XPCCallTable::matches(m, "ds"))
            return false;
        t.broadcastNV12PlannarFrameData(data(0), str(1));
    } else if (s == "broadcastNV12PlannarFrameDataForMultiStream:andDevice:byClient:") {
        if (!XPCCallTable::matches(m, "dss"))
            return false;
        t.broadcastNV12PlannarFrameDataForMultiStream(data(0), str(1), str(2));
    } else if (s == "broadcastYUVFrameData:andWidth:andHeight:byClient:") {
        if (!XPCCallTable::matches(m, "diis"))
            return false;
        t.broadcastYUVFrameData(data(0), num(1), num(2), str(3));
    } else if (s == "broadcastRtspFrameData:withWidth:withHeight:withLineSizeY:withLineSizeUV:byClient:") {
        if (!XPCCallTable::matches(m, "diiiis"))
            return false;
        t.broadcastRtspFrameData(data(0), num(1), num(2), num(3), num(4), str(5));
    } else if (s == "broadcastMultiRtspFrameData:withWidth:withHeight:withLineSizeY:withLineSizeUV:forRtspUrl:byClient:") {
        // Seven letters for positions 0 to 6: d is the frame at 0, the four i are width, height
        // and the two line sizes at 1 to 4, and the two s are the URL at 5 and the client at 6.
        if (!XPCCallTable::matches(m, "diiiiss"))
            return false;
        t.broadcastMultiRtspFrameData(data(0), num(1), num(2), num(3), num(4), str(5), str(6));
    } else if (s == "broadcastSmartDirectFrameData:withWidth:withHeight:withLineSizeY:withLineSizeUV:byClient:") {
        if (!XPCCallTable::matches(m, "diiiis"))
            return false;
        t.broadcastSmartDirectFrameData(data(0), num(1), num(2), num(3), num(4), str(5));
    } else if (s == "notifyServerCameraOnByClient:") {
        if (!XPCCallTable::matches(m, "s"))
            return false;
        t.notifyServerCameraOnByClient(str(0));
    } else if (s == "disconnectFromClient:") {
        if (!XPCCallTable::matches(m, "s"))
            return false;
        t.disconnectFromClient(str(0));
    } else if (s == "disconnectFromServer") {
        // The empty string stands for a call without arguments.
        if (!XPCCallTable::matches(m, ""))
            return false;
        t.disconnectFromServer();
    } else if (s == "broadcastDefaultOutput:") {
        if (!XPCCallTable::matches(m, "u"))
            return false;
        t.broadcastDefaultOutput(m.at(0).toUInt32());
    } else {
        // Gives the same result as a kind mismatch, so the caller can't tell the two cases apart.
        return false;
    }
    return true;
}

} // namespace XPCServerInterface
