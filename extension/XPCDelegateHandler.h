/*
 * Declares the receiving end of the relay: the relay calls the overrides, and the implementation
 * forwards most of them to one VirtualStreamHandler. The object holds nothing but that pointer, so
 * settings, frames and timing all live in the handler, and several delegates could share one.
 */
#pragma once

#include "XPCClientManagerDelegate.h"

#include <memory>

class VirtualStreamHandler;

// The extension's relay delegate: hands every relay callback to the frame
// handler, wrapping frames in source records. Runs on the relay
// connection's thread.
class XPCDelegateHandler : public XPCClientManagerDelegate
{
public:
    // Created at the first call and bound to VirtualStreamHandler::sharedInstance().
    static std::shared_ptr<XPCDelegateHandler> sharedInstance();
    // The handler must not be null, as the callbacks use it unchecked; passing another one keeps a
    // delegate apart from the shared handler.
    explicit XPCDelegateHandler(VirtualStreamHandler *handler);

    void onReceiveMessage(const QString &message) override;
    void onReceiveCoordinates(const QVariantMap &coordinates) override;
    void onReceiveFrameData(const QByteArray &frame, int rowByte) override;
    void onReceiveNV12PlannarFrameData(const QByteArray &frame) override;
    void onReceiveNV12PlannarForMultiStream(const QByteArray &frame, const QString &device) override;
    void onReceiveYUVFrameData(const QByteArray &frame, int width, int height) override;
    void onReceiveServerDisconnect() override;
    void onReceiveRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY, int lineSizeUV) override;
    void onReceiveMultiRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY, int lineSizeUV,
                                     const QString &rtspUrl) override;
    void onReceiveSmartDirectorFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                         int lineSizeUV) override;
    void onReceiveOpenUVCCamera() override;
    void onReceiveOpenUVCCameraByUniqueId(const QString &uniqueId) override;
    void onReceiveOpeningUVCCameraByClient(const QString &identifier) override;
    void onReceiveDefaultOutputObjectId(quint32 objectId) override;

private:
    // Not owned: it has to outlive this object.
    VirtualStreamHandler *m_handler;
};
