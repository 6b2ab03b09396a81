#pragma once

#include <QString>

// One preview channel of the hub: which device-list position feeds it. USB
// camera channels have type 0; the RTSP channels of the stream layout use
// other types.
struct StreamChannel
{
    int cameraIndex = -1; // position in the device list
    int type = 0;
    QString serial;       // empty while the channel is free
};
