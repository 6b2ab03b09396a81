#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One device as the camera interface reports it.
struct UVCZirDeviceInfo
{
    qint32 productId = -1; // USB product identifier; -1 when the back end has no device
    qint32 deviceType = 0; // 1 for the maker's type-1 products, else 0
    QString name;          // model name
    QString uniqueId;      // the capture device's unique id
    QString serialNumber;
};

Q_DECLARE_METATYPE(UVCZirDeviceInfo)
