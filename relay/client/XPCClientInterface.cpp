/*
 * Turns an arriving relay message into one call on the client protocol. The selector picks the
 * branch, the argument kinds are checked against that branch's signature, and only then are the
 * values read and passed on.
 */
#include "XPCClientInterface.h"

#include "XPCCallTable.h"

namespace XPCClientInterface {

bool invoke(XPCClientProtocol &t, const XpcMessage &m)
{
    // Selectors are compared as exact text, unusual spellings and colons included, so renaming one
    // here cuts off senders that use the old text.
    const QByteArray &s = m.selector();
    // These readers do no checking of their own; each branch must call matches before using them.
    auto str = [&m](int i) { return m.at(i).toString(); };
    auto data = [&m](int i) { return m.at(i).toData(); };
    auto num = [&m](int i) { return int(m.at(i).toInt32()); };

    if (s == "receiveMessage:") {
        // A signature has one letter per argument: s is text, m a dictionary, d data, i a signed
        // and u an unsigned 32-bit number. "dii", for example, means data at index 0 and numbers
        // at 1 and 2.
        if (!XPCCallTable::matches(m, "s"))
            return false;
        t.receiveMessage(str(0));
    } else if (s == "receiveCoordinates:") {
        if (!XPCCallTable::matches(m, "m"))
            return false;
        t.receiveCoordinates(m.at(0).toDictionary());
    } else if (s == "receiveFrameData:andRowByte:") {
        if (!XPCCallTable::matches(m, "di"))
            return false;
        t.receiveFrameData(data(0), num(1));
    } else if (s == "receiveNV12PlannarFrameData:") {
        if (!XPCCallTable::matches(m, "d"))
            return false;
        t.receiveNV12PlannarFrameData(data(0));
    } else if (s == "receiveNV12PlannarFrameDataForMultiStream:andDevice:") {
        if (!XPCCallTable::matches(m, "ds"))
            return false;
        t.receiveNV12PlannarFrameDataForMultiStream(data(0), str(1));
    } else if (s == "receiveYUVFrameData:andWidth:andHeight:") {
        if (!XPCCallTable::matches(m, "dii"))
            return false;
        t.receiveYUVFrameData(data(0), num(1), num(2));
    } else if (s == "receiveRtspFrameData:withWidth:withHeight:withLineSizeY:withLineSizeUV:") {
        if (!XPCCallTable::matches(m, "diiii"))
            return false;
        t.receiveRtspFrameData(data(0), num(1), num(2), num(3), num(4));
    } else if (s == "receiveMultiRtspFrameData:withWidth:withHeight:withLineSizeY:withLineSizeUV:ofRtspURL:") {
        // The source text follows the four numbers, at index 5, so the signature and the indexes
        // must change together.
        if (!XPCCallTable::matches(m, "diiiis"))
            return false;
        t.receiveMultiRtspFrameData(data(0), num(1), num(2), num(3), num(4), str(5));
    } else if (s == "receiveSmartDirectFrameData:withWidth:withHeight:withLineSizeY:withLineSizeUV:") {
        // Has the same signature as the single RTSP frame above, so only the selector tells the
        // two apart.
        if (!XPCCallTable::matches(m, "diiii"))
            return false;
        t.receiveSmartDirectFrameData(data(0), num(1), num(2), num(3), num(4));
    } else if (s == "receiveOpenUVCCamera") {
        // The empty signature demands a message without arguments.
        if (!XPCCallTable::matches(m, ""))
            return false;
        t.receiveOpenUVCCamera();
    } else if (s == "receiveOPenUVCCameraByUniqueID:") {
        if (!XPCCallTable::matches(m, "s"))
            return false;
        t.receiveOPenUVCCameraByUniqueID(str(0));
    } else if (s == "receiveOpeningCameraByClient:") {
        if (!XPCCallTable::matches(m, "s"))
            return false;
        t.receiveOpeningCameraByClient(str(0));
    } else if (s == "receiveServerDisconnect") {
        if (!XPCCallTable::matches(m, ""))
            return false;
        t.receiveServerDisconnect();
    } else if (s == "receiveDefaultOutputObjectId:") {
        // Read as unsigned, so an id above 2147483647 does not turn negative.
        if (!XPCCallTable::matches(m, "u"))
            return false;
        t.receiveDefaultOutputObjectId(m.at(0).toUInt32());
    } else {
        return false;
    }
    return true;
}

} // namespace XPCClientInterface
