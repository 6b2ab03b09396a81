// The hub's usage events.

#include "UiCamera.h"

#include "BigData.h"
#include "IfCamera.h"

// Reads each setting from each camera and sends every value as an event of its own. Without an
// existing collector nothing is read at all.
void UiCamera::reportCameraSettings()
{
    BigData *collector = BigData::existing();
    if (!collector)
        return;
    using Read = int (IfCamera::*)(int *, int);
    static const struct
    {
        const char *name;
        Read read;
    } kSettings[] = {
        {"Tracking Mode", &IfCamera::getAutoFrame},
        {"Framing Speed", &IfCamera::getFrameTrackingSpeed},
        {"Image Flip", &IfCamera::getFlip},
        {"Image Mirror", &IfCamera::getMirror},
    };
    // Connected for this call only. If it stayed, each further report would add a connection and
    // the collector would receive every event several times.
    const QMetaObject::Connection connection =
        connect(this, &UiCamera::sendCommand, collector, &BigData::receiveCommand);
    for (int i = 0; i < deviceList.size() && camera; ++i) {
        for (const auto &setting : kSettings) {
            int value = 0;
            // A failed read is left out, otherwise the initial 0 would be reported as a real
            // setting.
            if ((camera->*setting.read)(&value, i) < 0)
                continue;
            // Each camera under its own serial number.
            emit sendCommand(BigData::Program_UserProcessEvent, QString::fromLatin1(setting.name),
                             deviceList.at(i).serialNumber, value, -1, -1, -1, -1);
        }
    }
    disconnect(connection);
}
