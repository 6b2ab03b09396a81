#pragma once

#include <QJsonArray>

// The vendor settings behind a maker camera's extension units, as plain
// buffer controls of the devices-file form ("unit", "selector", "length",
// "cur"): white balance, framing, flip and mirror, serial control, sleep
// timers, audio routing, the smart-gallery pages and the rest. A camera of
// the "maker" or "pro3" profile carries them on its extension units
// numbered from xuBase.
class SimCameraSettings
{
public:
    static QJsonArray controls(int xuBase);
    // The read-only records the camera keeps: the lens statistics (kind 2,
    // selector 22, 38 bytes) and the battery state (kind 3, selector 5, 2
    // bytes: charging status, level; level 0 is no battery).
    static QJsonArray records(int xuBase);
};
