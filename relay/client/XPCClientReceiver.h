/*
 * The receiving end of XPCClientProtocol, made of one stored function per call. The user installs
 * handlers through the setters, and an arriving call is passed with its arguments to the matching
 * function. Storing and running both go through set and fire of the private base
 * XPCReceiverHandlers, so the handler members aren't touched directly. A call that arrives before
 * its handler is installed isn't kept for later, so handlers belong in place before the relay can
 * call.
 */
#pragma once

#include "XPCClientProtocol.h"
#include "XPCReceiverHandlers.h"

#include <functional>

// The object a client exports to the relay: each relay call goes to its
// handler when one is set and is dropped otherwise.
class XPCClientReceiver : public XPCClientProtocol, private XPCReceiverHandlers
{
public:
    using MessageHandler = std::function<void(const QString &)>;
    using CoordinatesHandler = std::function<void(const QVariantMap &)>;
    using FrameDataHandler = std::function<void(const QByteArray &, int)>;
    using NV12PlannarFrameDataHandler = std::function<void(const QByteArray &)>;
    using NV12PlannarFrameForMultiStreamHandler = std::function<void(const QByteArray &, const QString &)>;
    using YUVFrameDataHandler = std::function<void(const QByteArray &, int, int)>;
    using ServerDisconnectHandler = std::function<void()>;
    using RtspFrameDataHandler = std::function<void(const QByteArray &, int, int, int, int)>;
    using MultiRtspFrameDataHandler = std::function<void(const QByteArray &, int, int, int, int, const QString &)>;
    using UVCCameraOpenHandler = std::function<void()>;
    using UVCCameraOpenByUniqueIdHandler = std::function<void(const QString &)>;
    using UVCCameraOpeningHandler = std::function<void(const QString &)>;
    using SmartDirectorFrameDataHandler = std::function<void(const QByteArray &, int, int, int, int)>;
    using DefaultOutputObjectIdHandler = std::function<void(quint32)>;

    // Taken by value and moved on, so a temporary lambda is handed over without copying its
    // captures. The same holds for the other setters. Whatever a handler captures by reference or
    // raw pointer must still exist when the call arrives.
    void setOnMessageReceiveHandler(MessageHandler h) { set(m_onMessage, std::move(h)); }
    void setOnCoordinatesReceiveHandler(CoordinatesHandler h) { set(m_onCoordinates, std::move(h)); }
    void setOnFrameDataReceiveHandler(FrameDataHandler h) { set(m_onFrameData, std::move(h)); }
    void setOnNV12PlannarFrameDataReceiveHandler(NV12PlannarFrameDataHandler h) { set(m_onNV12, std::move(h)); }
    void setOnNV12PlannarFrameForMultiStreamReceiveHandler(NV12PlannarFrameForMultiStreamHandler h)
    {
        set(m_onNV12Multi, std::move(h));
    }
    void setOnYUVFrameDataReceiveHandler(YUVFrameDataHandler h) { set(m_onYUV, std::move(h)); }
    void setOnServerDisconnectHandler(ServerDisconnectHandler h) { set(m_onServerDisconnect, std::move(h)); }
    void setOnRtspFrameDataReceiveHandler(RtspFrameDataHandler h) { set(m_onRtsp, std::move(h)); }
    void setOnMultiRtspFrameDataReceiveHandler(MultiRtspFrameDataHandler h) { set(m_onMultiRtsp, std::move(h)); }
    void setOnUVCCameraOpenReceiveHandler(UVCCameraOpenHandler h) { set(m_onOpen, std::move(h)); }
    void setOnUVCCameraOpenByUniqueIdReceiveHandler(UVCCameraOpenByUniqueIdHandler h)
    {
        set(m_onOpenByUniqueId, std::move(h));
    }
    void setOnUVCCameraOpeningReceiveHandler(UVCCameraOpeningHandler h) { set(m_onOpening, std::move(h)); }
    // The handler is named SmartDirector while the protocol call that runs it is
    // receiveSmartDirectFrameData. They belong together despite the different names.
    void setOnSmartDirectorFrameDataReceiveHandler(SmartDirectorFrameDataHandler h)
    {
        set(m_onSmartDirector, std::move(h));
    }
    void setOnDefaultOutputObjectIdReceiveHandler(DefaultOutputObjectIdHandler h)
    {
        set(m_onDefaultOutput, std::move(h));
    }

    // The receive methods return nothing and add no checks of their own: sizes, line sizes and
    // texts reach the handler as they came in, so a handler must check them before it reads a
    // frame by them.
    void receiveMessage(const QString &message) override { fire(m_onMessage, message); }
    void receiveCoordinates(const QVariantMap &coordinates) override { fire(m_onCoordinates, coordinates); }
    void receiveFrameData(const QByteArray &frame, int rowByte) override { fire(m_onFrameData, frame, rowByte); }
    void receiveNV12PlannarFrameData(const QByteArray &frame) override { fire(m_onNV12, frame); }
    void receiveNV12PlannarFrameDataForMultiStream(const QByteArray &frame, const QString &device) override
    {
        // Uses its own handler, not the one for plain NV12 frames. A user who sets only m_onNV12
        // gets nothing from this call.
        fire(m_onNV12Multi, frame, device);
    }
    void receiveYUVFrameData(const QByteArray &frame, int width, int height) override
    {
        // Width and height are both int, so swapping them would compile. The order must stay that
        // of the protocol.
        fire(m_onYUV, frame, width, height);
    }
    void receiveRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY, int lineSizeUV) override
    {
        fire(m_onRtsp, frame, width, height, lineSizeY, lineSizeUV);
    }
    void receiveMultiRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY, int lineSizeUV,
                                   const QString &rtspUrl) override
    {
        // The URL comes last, after the four sizes, as MultiRtspFrameDataHandler expects. It is
        // what sets this call apart from the plain RTSP one.
        fire(m_onMultiRtsp, frame, width, height, lineSizeY, lineSizeUV, rtspUrl);
    }
    void receiveSmartDirectFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                     int lineSizeUV) override
    {
        // Has the same argument types as the RTSP call, so naming m_onRtsp here by mistake would
        // compile and send these frames to the wrong handler.
        fire(m_onSmartDirector, frame, width, height, lineSizeY, lineSizeUV);
    }
    void receiveOpenUVCCamera() override { fire(m_onOpen); }
    void receiveOPenUVCCameraByUniqueID(const QString &uniqueId) override { fire(m_onOpenByUniqueId, uniqueId); }
    // The open-by-id and opening handlers both take one string. The compiler can't tell them
    // apart, so the pairing of call and member has to be kept by hand.
    void receiveOpeningCameraByClient(const QString &identifier) override { fire(m_onOpening, identifier); }
    void receiveServerDisconnect() override { fire(m_onServerDisconnect); }
    void receiveDefaultOutputObjectId(quint32 objectId) override { fire(m_onDefaultOutput, objectId); }

private:
    // Each member starts as an empty std::function, which is the state of a call nobody listens
    // to. Running an empty one directly would throw std::bad_function_call, so calls should keep
    // going through fire.
    MessageHandler m_onMessage;
    CoordinatesHandler m_onCoordinates;
    FrameDataHandler m_onFrameData;
    NV12PlannarFrameDataHandler m_onNV12;
    NV12PlannarFrameForMultiStreamHandler m_onNV12Multi;
    YUVFrameDataHandler m_onYUV;
    ServerDisconnectHandler m_onServerDisconnect;
    RtspFrameDataHandler m_onRtsp;
    MultiRtspFrameDataHandler m_onMultiRtsp;
    UVCCameraOpenHandler m_onOpen;
    UVCCameraOpenByUniqueIdHandler m_onOpenByUniqueId;
    UVCCameraOpeningHandler m_onOpening;
    SmartDirectorFrameDataHandler m_onSmartDirector;
    DefaultOutputObjectIdHandler m_onDefaultOutput;
};
