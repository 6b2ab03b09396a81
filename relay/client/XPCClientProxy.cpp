/*
 * Sends the relay's calls to a client: each method packs its arguments into typed values, in
 * parameter order, and passes them with a selector to call(), which builds the message and gives
 * it to the connection. Calls that carry a frame set a flag for the connection, the others leave
 * it false. The connection is the only state, so a method's result depends on nothing sent before.
 */
#include "XPCClientProxy.h"

using V = XpcValue;

XPCClientProxy::XPCClientProxy(std::shared_ptr<XpcConnection> connection) : m_connection(std::move(connection)) {}

// Single exit for all methods of the proxy. Without a connection the call is dropped and the
// caller isn't told. The flag goes to XpcConnection::send unchanged, so it must be right at each
// call site.
void XPCClientProxy::call(const char *selector, const QVector<XpcValue> &args, bool isFrame)
{
    if (m_connection)
        m_connection->send(XpcMessage(selector, args), isFrame);
}

void XPCClientProxy::receiveMessage(const QString &message)
{
    call("receiveMessage:", {V::string(message)});
}

void XPCClientProxy::receiveCoordinates(const QVariantMap &coordinates)
{
    call("receiveCoordinates:", {V::dictionary(coordinates)});
}

void XPCClientProxy::receiveFrameData(const QByteArray &frame, int rowByte)
{
    // The selector has one colon per argument: two here, for the frame and the row byte count. A
    // new argument needs both a new selector part and a new value.
    call("receiveFrameData:andRowByte:", {V::data(frame), V::int32(rowByte)}, true);
}

void XPCClientProxy::receiveNV12PlannarFrameData(const QByteArray &frame)
{
    call("receiveNV12PlannarFrameData:", {V::data(frame)}, true);
}

void XPCClientProxy::receiveNV12PlannarFrameDataForMultiStream(const QByteArray &frame, const QString &device)
{
    call("receiveNV12PlannarFrameDataForMultiStream:andDevice:", {V::data(frame), V::string(device)}, true);
}

void XPCClientProxy::receiveYUVFrameData(const QByteArray &frame, int width, int height)
{
    call("receiveYUVFrameData:andWidth:andHeight:", {V::data(frame), V::int32(width), V::int32(height)}, true);
}

void XPCClientProxy::receiveRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                          int lineSizeUV)
{
    call("receiveRtspFrameData:withWidth:withHeight:withLineSizeY:withLineSizeUV:",
         {V::data(frame), V::int32(width), V::int32(height), V::int32(lineSizeY), V::int32(lineSizeUV)}, true);
}

void XPCClientProxy::receiveMultiRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                               int lineSizeUV, const QString &rtspUrl)
{
    // The last part is ofRtspURL here but forRtspUrl in the client's call to the relay, so the two
    // selectors can't be built from a common ending.
    call("receiveMultiRtspFrameData:withWidth:withHeight:withLineSizeY:withLineSizeUV:ofRtspURL:",
         {V::data(frame), V::int32(width), V::int32(height), V::int32(lineSizeY), V::int32(lineSizeUV),
          V::string(rtspUrl)},
         true);
}

void XPCClientProxy::receiveSmartDirectFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                                 int lineSizeUV)
{
    call("receiveSmartDirectFrameData:withWidth:withHeight:withLineSizeY:withLineSizeUV:",
         {V::data(frame), V::int32(width), V::int32(height), V::int32(lineSizeY), V::int32(lineSizeUV)}, true);
}

void XPCClientProxy::receiveOpenUVCCamera()
{
    call("receiveOpenUVCCamera", {});
}

void XPCClientProxy::receiveOPenUVCCameraByUniqueID(const QString &uniqueId)
{
    // The capital P in OPen is part of the name sent on the wire. Correcting the spelling on this
    // side alone would change the selector the client is sent.
    call("receiveOPenUVCCameraByUniqueID:", {V::string(uniqueId)});
}

void XPCClientProxy::receiveOpeningCameraByClient(const QString &identifier)
{
    call("receiveOpeningCameraByClient:", {V::string(identifier)});
}

void XPCClientProxy::receiveServerDisconnect()
{
    call("receiveServerDisconnect", {});
}

void XPCClientProxy::receiveDefaultOutputObjectId(quint32 objectId)
{
    // Packed as unsigned, so an id such as 3000000000, too large for a signed 32-bit value, keeps
    // its value.
    call("receiveDefaultOutputObjectId:", {V::uint32(objectId)});
}
