#pragma once

#include <QString>

// What the link engine asks of the camera hub about the camera it steers.
class PTZLinkHub
{
public:
    virtual ~PTZLinkHub() = default;
    // 1 while the camera frames by itself.
    virtual int getFramingState(const QString &uvcId) const = 0;
    // Tracking level 1 to 3 (0: not set).
    virtual int getTrackingSpeedLevel(const QString &uvcId) const = 0;
    // True while the camera's video is open.
    virtual bool getVideoUsed(const QString &uvcId) const = 0;
    // The camera's model key and firmware version for the usage events;
    // empty when unknown.
    virtual QString getDeviceType(const QString &uvcId) const { Q_UNUSED(uvcId) return QString(); }
    virtual QString getFwVersion(const QString &uvcId) const { Q_UNUSED(uvcId) return QString(); }
};
