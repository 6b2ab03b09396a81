/*
 * Declares the sending end of XPCClientProtocol. Code that holds it through the protocol type
 * needn't know that a connection lies behind it. The public methods differ only in selector,
 * arguments and the frame flag, and meet in one private function that does the sending.
 */
#pragma once

#include "XPCClientProtocol.h"
#include "xpc/XpcConnection.h"

#include <memory>

// One client as seen by the relay: each XPCClientProtocol call becomes one
// one-way message on the relay's connection to the client's endpoint.
// Dropping the proxy closes that connection.
class XPCClientProxy : public XPCClientProtocol
{
public:
    explicit XPCClientProxy(std::shared_ptr<XpcConnection> connection);

    // Lends the pointer without sharing ownership, and gives null when the proxy was built with a
    // null connection.
    XpcConnection *connection() const { return m_connection.get(); }

    void receiveMessage(const QString &message) override;
    void receiveCoordinates(const QVariantMap &coordinates) override;
    void receiveFrameData(const QByteArray &frame, int rowByte) override;
    void receiveNV12PlannarFrameData(const QByteArray &frame) override;
    void receiveNV12PlannarFrameDataForMultiStream(const QByteArray &frame, const QString &device) override;
    void receiveYUVFrameData(const QByteArray &frame, int width, int height) override;
    void receiveRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY, int lineSizeUV) override;
    void receiveMultiRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY, int lineSizeUV,
                                   const QString &rtspUrl) override;
    void receiveSmartDirectFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                     int lineSizeUV) override;
    void receiveOpenUVCCamera() override;
    void receiveOPenUVCCameraByUniqueID(const QString &uniqueId) override;
    void receiveOpeningCameraByClient(const QString &identifier) override;
    void receiveServerDisconnect() override;
    void receiveDefaultOutputObjectId(quint32 objectId) override;

private:
    // Since isFrame defaults to false, a new frame method that forgets to pass true still compiles
    // and is sent as an ordinary message.
    void call(const char *selector, const QVector<XpcValue> &args, bool isFrame = false);
    // Set by the constructor and not replaced by any method, so a new connection needs a new
    // proxy.
    std::shared_ptr<XpcConnection> m_connection;
};
