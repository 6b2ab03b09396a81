/*
 * Gives a client typed calls for the relay, with the private call() as the place where a selector,
 * its arguments and the frame flag come together. The proxy's only data is its connection, so one
 * can be made for a single call and dropped afterwards.
 */
#pragma once

#include "XPCServerProtocol.h"
#include "xpc/XpcConnection.h"

#include <memory>

// The relay as seen by a client: every XPCServerProtocol call becomes one
// one-way message on the connection. Frames are marked as such, so the
// connection's frame limit applies to them and never to texts.
class XPCServerProxy : public XPCServerProtocol
{
public:
    explicit XPCServerProxy(std::shared_ptr<XpcConnection> connection);

    void registerClient(const XpcEndpoint &endpoint, const QString &identifier, const QString &name) override;
    void broadcast(const QString &message, const QString &client) override;
    void broadcastCoordinates(const QVariantMap &coordinates, const QString &client) override;
    void broadcastFrameData(const QByteArray &frame, int rowByte, const QString &client) override;
    void broadcastNV12PlannarFrameData(const QByteArray &frame, const QString &client) override;
    void broadcastNV12PlannarFrameDataForMultiStream(const QByteArray &frame, const QString &device,
                                                     const QString &client) override;
    void broadcastYUVFrameData(const QByteArray &frame, int width, int height, const QString &client) override;
    void broadcastRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY, int lineSizeUV,
                                const QString &client) override;
    void broadcastMultiRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY, int lineSizeUV,
                                     const QString &rtspUrl, const QString &client) override;
    void broadcastSmartDirectFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                       int lineSizeUV, const QString &client) override;
    void notifyServerCameraOnByClient(const QString &identifier) override;
    void disconnectFromClient(const QString &identifier) override;
    void disconnectFromServer() override;
    void broadcastDefaultOutput(quint32 objectId) override;

private:
    // isFrame defaults to false, so a method that carries frame bytes has to pass true, or its
    // message escapes the connection's frame limit. A receiver that dispatches through
    // XPCCallTable compares the selector text, the argument count and each argument's type, so a
    // signed value where an unsigned one is expected gets the call refused.
    void call(const char *selector, const QVector<XpcValue> &args, bool isFrame = false);
    // Shared, so the connection outlives a proxy in use even when the client link drops its own
    // pointer meanwhile.
    std::shared_ptr<XpcConnection> m_connection;
};
