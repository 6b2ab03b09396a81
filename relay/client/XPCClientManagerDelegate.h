#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

// What a user of the relay client library receives: one call per relay
// callback, with its arguments unchanged. Calls arrive on the private
// thread of the relay's connection, one at a time; users move work to their
// own threads.
class XPCClientManagerDelegate
{
public:
    virtual ~XPCClientManagerDelegate() = default;

    virtual void onReceiveMessage(const QString &message) = 0;
    virtual void onReceiveCoordinates(const QVariantMap &coordinates) = 0;
    virtual void onReceiveFrameData(const QByteArray &frame, int rowByte) = 0;
    virtual void onReceiveNV12PlannarFrameData(const QByteArray &frame) = 0;
    virtual void onReceiveNV12PlannarForMultiStream(const QByteArray &frame, const QString &device) = 0;
    virtual void onReceiveYUVFrameData(const QByteArray &frame, int width, int height) = 0;
    virtual void onReceiveServerDisconnect() = 0;
    virtual void onReceiveRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                        int lineSizeUV) = 0;
    virtual void onReceiveMultiRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                             int lineSizeUV, const QString &rtspUrl) = 0;
    virtual void onReceiveSmartDirectorFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                                 int lineSizeUV) = 0;
    virtual void onReceiveOpenUVCCamera() = 0;
    virtual void onReceiveOpenUVCCameraByUniqueId(const QString &uniqueId) = 0;
    virtual void onReceiveOpeningUVCCameraByClient(const QString &identifier) = 0;
    virtual void onReceiveDefaultOutputObjectId(quint32 objectId) = 0;
};
