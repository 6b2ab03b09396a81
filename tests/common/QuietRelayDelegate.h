/*
 * Gives the relay callbacks empty bodies, so a subclass states just the events it cares about and
 * the rest vanish without a trace.
 */
#pragma once

#include "XPCClientManagerDelegate.h"

// A virtual-camera relay client's delegate that ignores every callback;
// tests and benchmarks override the few they watch.
class QuietRelayDelegate : public XPCClientManagerDelegate
{
public:
    // Because of `override`, a changed signature in the base class stops compilation here instead
    // of leaving a callback that is no longer reached.
    void onReceiveMessage(const QString &) override {}
    void onReceiveCoordinates(const QVariantMap &) override {}
    void onReceiveFrameData(const QByteArray &, int) override {}
    void onReceiveNV12PlannarFrameData(const QByteArray &) override {}
    void onReceiveNV12PlannarForMultiStream(const QByteArray &, const QString &) override {}
    void onReceiveYUVFrameData(const QByteArray &, int, int) override {}
    // A lost server is swallowed as quietly as a frame, so a test that waits for a disconnect must
    // override this.
    void onReceiveServerDisconnect() override {}
    void onReceiveRtspFrameData(const QByteArray &, int, int, int, int) override {}
    void onReceiveMultiRtspFrameData(const QByteArray &, int, int, int, int, const QString &) override {}
    void onReceiveSmartDirectorFrameData(const QByteArray &, int, int, int, int) override {}
    void onReceiveOpenUVCCamera() override {}
    void onReceiveOpenUVCCameraByUniqueId(const QString &) override {}
    void onReceiveOpeningUVCCameraByClient(const QString &) override {}
    void onReceiveDefaultOutputObjectId(quint32) override {}
};
