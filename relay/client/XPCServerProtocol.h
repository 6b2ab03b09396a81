/*
 * The calls a client can make to the relay, as an abstract class. XPCServerProxy writes them as
 * messages, and XPCServerInterface::invoke reads such messages and calls an implementation of this
 * class. The broadcast calls that carry a message, coordinates or a frame end with the sending
 * client's string. A new method needs a selector and argument list in the proxy and a matching
 * branch in invoke.
 */
#pragma once

#include "xpc/XpcEndpoint.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

// Calls of a client to the virtual-camera relay, all one-way. On the wire
// each goes by its full selector (XPCServerInterface).
class XPCServerProtocol
{
public:
    virtual ~XPCServerProtocol() = default;

    virtual void registerClient(const XpcEndpoint &endpoint, const QString &identifier, const QString &name) = 0;
    virtual void broadcast(const QString &message, const QString &client) = 0;
    virtual void broadcastCoordinates(const QVariantMap &coordinates, const QString &client) = 0;
    virtual void broadcastFrameData(const QByteArray &frame, int rowByte, const QString &client) = 0;
    virtual void broadcastNV12PlannarFrameData(const QByteArray &frame, const QString &client) = 0;
    virtual void broadcastNV12PlannarFrameDataForMultiStream(const QByteArray &frame, const QString &device,
                                                             const QString &client) = 0;
    virtual void broadcastYUVFrameData(const QByteArray &frame, int width, int height, const QString &client) = 0;
    virtual void broadcastRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                        int lineSizeUV, const QString &client) = 0;
    // The URL stands before the client. Both are strings, so swapping them would compile and also
    // pass the kind check in invoke.
    virtual void broadcastMultiRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                             int lineSizeUV, const QString &rtspUrl, const QString &client) = 0;
    virtual void broadcastSmartDirectFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                               int lineSizeUV, const QString &client) = 0;
    virtual void notifyServerCameraOnByClient(const QString &identifier) = 0;
    // Names the client that is meant, while disconnectFromServer carries no argument at all.
    virtual void disconnectFromClient(const QString &identifier) = 0;
    virtual void disconnectFromServer() = 0;
    // Has no client argument, so an implementation can't tell from the call who sent it.
    virtual void broadcastDefaultOutput(quint32 objectId) = 0;
};
