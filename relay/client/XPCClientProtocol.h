/*
 * The calls the relay makes to one client, as an abstract class with an implementation for each
 * end of the wire. XPCClientProxy turns a call into a message, and XPCClientReceiver runs a
 * handler for it. A method added here must be written in both classes before either can be
 * instantiated again. Nothing is returned, so a caller can't learn from a call whether it was
 * delivered.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

// Calls of the virtual-camera relay to one client, all one-way. A null
// QString stands for "no text" (nil) where the relay sends one.
class XPCClientProtocol
{
public:
    virtual ~XPCClientProtocol() = default;

    virtual void receiveMessage(const QString &message) = 0;
    virtual void receiveCoordinates(const QVariantMap &coordinates) = 0;
    virtual void receiveFrameData(const QByteArray &frame, int rowByte) = 0;
    virtual void receiveNV12PlannarFrameData(const QByteArray &frame) = 0;
    virtual void receiveNV12PlannarFrameDataForMultiStream(const QByteArray &frame, const QString &device) = 0;
    virtual void receiveYUVFrameData(const QByteArray &frame, int width, int height) = 0;
    virtual void receiveRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                      int lineSizeUV) = 0;
    virtual void receiveMultiRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                           int lineSizeUV, const QString &rtspUrl) = 0;
    // Takes the same arguments as receiveRtspFrameData, so only the method called tells the two
    // kinds of frame apart.
    virtual void receiveSmartDirectFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                             int lineSizeUV) = 0;
    virtual void receiveOpenUVCCamera() = 0;
    virtual void receiveOPenUVCCameraByUniqueID(const QString &uniqueId) = 0;
    virtual void receiveOpeningCameraByClient(const QString &identifier) = 0;
    virtual void receiveServerDisconnect() = 0;
    virtual void receiveDefaultOutputObjectId(quint32 objectId) = 0;
};
