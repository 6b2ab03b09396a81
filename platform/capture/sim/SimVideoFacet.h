#pragma once

#include "capture/CaptureTypes.h"
#include "TestPattern.h"
#include "sim/SimFacet.h"

#include <QJsonValue>
#include <QList>

#include <memory>
#include <mutex>

class SimDevice;
class SimWorld;

// The frame source of a simulated camera ("video" in the devices file):
//   "video": { "formats": [ { "width": 1920, "height": 1080, "subtype": "dmb1",
//                             "minFrameRate": 5, "maxFrameRate": 30,
//                             "frameRateRanges": [ { "min": 5, "max": 30,
//                                 "minFrameDuration": [1, 30], "maxFrameDuration": [1, 5] } ] } ],
//              "lockFails": false,
//              "modelId": "UVC Camera VendorID_13473 ProductID_258",
//              "stalled": false,
//              "solidYCbCr": [60, 70, 80] }
// It renders the moving test picture (TestPattern) for the sessions that
// capture the device, seen from where the device's pan, tilt and zoom point. A device with a UVC facet and no "video" entry is a
// camera with the default formats. State: whether a session streams from it,
// its active format and frame durations, and whether it is locked for
// configuration (which "lockFails" refuses, as when another client holds it).
class SimVideoFacet : public SimFacet
{
public:
    static const QString Key;
    static std::unique_ptr<SimVideoFacet> fromJson(const QJsonValue &config, const SimDevice &device, QString *error);
    static std::unique_ptr<SimVideoFacet> defaultFor(const SimDevice &device);
    static QList<CaptureFormat> defaultFormats();
    static void registerWith(SimWorld *world);

    QString key() const override { return Key; }
    QJsonValue state() const override;

    QList<CaptureFormat> formats() const;
    QString modelId() const;
    // A stalled camera sends no frames (a hung device).
    bool isStalled() const;
    void setStalled(bool stalled);
    void setStreaming(bool on);
    bool isStreaming() const;

    bool lockForConfiguration(QString *error);
    void unlockForConfiguration();
    bool isLocked() const;
    void setLockFails(bool fails);
    CaptureFormat activeFormat() const;
    bool setActiveFormat(const CaptureFormat &format);
    bool setActiveFrameDurations(const CaptureDuration &minDuration, const CaptureDuration &maxDuration);
    CaptureDuration activeMinFrameDuration() const;
    CaptureDuration activeMaxFrameDuration() const;

    // The scene as the camera sees it from its position now (view()).
    TestPattern::Image renderFrame(quint64 index, int width, int height, quint32 subtype, int rowPadding) const;
    // Where the device's pan, tilt and zoom ("uvc" values) point the view:
    // kPanPerWidth pan units turn it by one picture width, kTiltPerHeight
    // tilt units by one picture height, and the zoom range magnifies it 1
    // to kMaxScale times. Home without those values.
    TestPattern::View view() const;
    // The picture of a preset the device's UVC facet stores: the scene from
    // that preset's position, kPresetPictureWidth wide, as a JPEG.
    QByteArray presetPicture(int preset) const override;
    static constexpr int kPresetPictureWidth = 320;
    static constexpr int kPresetPictureHeight = 180;
    static constexpr double kPanPerWidth = 128;
    static constexpr double kTiltPerHeight = 128;
    static constexpr double kMaxScale = 4;

private:
    // The view from the named values of a position ("pan", "tilt", "zoom").
    TestPattern::View viewFrom(const QMap<QString, qint64> &position) const;

    // The device that owns this facet (and so outlives it).
    const SimDevice *m_device = nullptr;
    mutable std::mutex m_lock;
    QList<CaptureFormat> m_formats;
    QString m_modelId;
    bool m_stalled = false;
    // One colour instead of the moving bars, so a picture tells cameras apart.
    bool m_solid = false;
    quint8 m_solidYCbCr[3] = {};
    int m_streaming = 0;
    bool m_locked = false;
    bool m_lockFails = false;
    int m_activeIndex = 0;
    CaptureDuration m_activeMin;
    CaptureDuration m_activeMax;
};
