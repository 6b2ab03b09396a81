/*
 * Sends a client's calls to the relay. Each method wraps its arguments as typed values and hands
 * them with its selector to call(), which puts them on the connection. On arrival
 * XPCServerInterface::invoke compares the same selector text and expects the same kinds in the
 * same order; a message that differs in either is refused there without a method being called.
 */
#include "XPCServerProxy.h"

using V = XpcValue;

XPCServerProxy::XPCServerProxy(std::shared_ptr<XpcConnection> connection) : m_connection(std::move(connection)) {}

// Without a connection the call does nothing and reports nothing. Because no method returns a
// result, callers that need to know must look at the connection themselves.
void XPCServerProxy::call(const char *selector, const QVector<XpcValue> &args, bool isFrame)
{
    if (m_connection)
        m_connection->send(XpcMessage(selector, args), isFrame);
}

void XPCServerProxy::registerClient(const XpcEndpoint &endpoint, const QString &identifier, const QString &name)
{
    // Only the endpoint's name is sent, and invoke makes an XpcEndpoint from it again. The three
    // values correspond to the kind string "ess".
    call("registerClient:withIdentifier:withName:", {V::endpoint(endpoint.name()), V::string(identifier), V::string(name)});
}

void XPCServerProxy::broadcast(const QString &message, const QString &client)
{
    call("broadcast:byClient:", {V::string(message), V::string(client)});
}

void XPCServerProxy::broadcastCoordinates(const QVariantMap &coordinates, const QString &client)
{
    call("broadcastCoordinates:byClient:", {V::dictionary(coordinates), V::string(client)});
}

void XPCServerProxy::broadcastFrameData(const QByteArray &frame, int rowByte, const QString &client)
{
    // The closing true marks the message as a frame for XpcConnection::send. It is set in the
    // methods that carry image data and left out in the rest.
    call("broadcastFrameData:andRowByte:byClient:", {V::data(frame), V::int32(rowByte), V::string(client)}, true);
}

void XPCServerProxy::broadcastNV12PlannarFrameData(const QByteArray &frame, const QString &client)
{
    call("broadcastNV12PlannarFrameData:byClient:", {V::data(frame), V::string(client)}, true);
}

void XPCServerProxy::broadcastNV12PlannarFrameDataForMultiStream(const QByteArray &frame, const QString &device,
                                                                 const QString &client)
{
    // Device and client are both strings, so their order is all that separates them: invoke reads
    // the device at position 1 and the client at 2.
    call("broadcastNV12PlannarFrameDataForMultiStream:andDevice:byClient:",
         {V::data(frame), V::string(device), V::string(client)}, true);
}

void XPCServerProxy::broadcastYUVFrameData(const QByteArray &frame, int width, int height, const QString &client)
{
    call("broadcastYUVFrameData:andWidth:andHeight:byClient:",
         {V::data(frame), V::int32(width), V::int32(height), V::string(client)}, true);
}

void XPCServerProxy::broadcastRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                            int lineSizeUV, const QString &client)
{
    call("broadcastRtspFrameData:withWidth:withHeight:withLineSizeY:withLineSizeUV:byClient:",
         {V::data(frame), V::int32(width), V::int32(height), V::int32(lineSizeY), V::int32(lineSizeUV),
          V::string(client)},
         true);
}

void XPCServerProxy::broadcastMultiRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                                 int lineSizeUV, const QString &rtspUrl, const QString &client)
{
    // Here the URL part is forRtspUrl, unlike ofRtspURL in the relay's call to the client. The
    // text must equal the one in invoke, letter case included, or the frame is refused.
    call("broadcastMultiRtspFrameData:withWidth:withHeight:withLineSizeY:withLineSizeUV:forRtspUrl:byClient:",
         {V::data(frame), V::int32(width), V::int32(height), V::int32(lineSizeY), V::int32(lineSizeUV),
          V::string(rtspUrl), V::string(client)},
         true);
}

void XPCServerProxy::broadcastSmartDirectFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                                   int lineSizeUV, const QString &client)
{
    // The selector says SmartDirect, without the "or" of the manager's
    // broadcastSmartDirectorFrameData. The values are those of the RTSP call, so the selector
    // alone tells the relay which kind of frame this is.
    call("broadcastSmartDirectFrameData:withWidth:withHeight:withLineSizeY:withLineSizeUV:byClient:",
         {V::data(frame), V::int32(width), V::int32(height), V::int32(lineSizeY), V::int32(lineSizeUV),
          V::string(client)},
         true);
}

void XPCServerProxy::notifyServerCameraOnByClient(const QString &identifier)
{
    // The method name already ends in ByClient, so the identifier is the only argument and the
    // selector has a single colon.
    call("notifyServerCameraOnByClient:", {V::string(identifier)});
}

void XPCServerProxy::disconnectFromClient(const QString &identifier)
{
    call("disconnectFromClient:", {V::string(identifier)});
}

void XPCServerProxy::disconnectFromServer()
{
    // No colon in the selector and an empty list: invoke accepts this call only without arguments.
    call("disconnectFromServer", {});
}

void XPCServerProxy::broadcastDefaultOutput(quint32 objectId)
{
    // Must stay uint32, since invoke checks for the kind u. An int32 value would be the kind i,
    // and the call would be refused.
    call("broadcastDefaultOutput:", {V::uint32(objectId)});
}
