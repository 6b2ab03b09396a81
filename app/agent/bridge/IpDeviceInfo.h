#pragma once

#include <QMetaType>
#include <QString>

// One network device found by the network-camera scan.
struct IpDeviceInfo
{
    QString DevType;
    QString DevMode;
    QString IpAddress;
};

Q_DECLARE_METATYPE(IpDeviceInfo)
