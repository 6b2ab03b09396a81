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
};
