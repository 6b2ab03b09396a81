#pragma once

// A test double for the firmware side of the camera-list reply (versions
// per camera index, the professional line), which is not part of the
// simulated device world.

#include "CameraFirmwareFacts.h"

#include <QMap>
#include <QStringList>

#include <cstring>
#include <functional>

class FakeFirmwareFacts : public CameraFirmwareFacts
{
public:
    QMap<int, QString> versions;  // per camera index; missing: the read fails
    QList<int> kespaProducts;
    std::function<void(int)> onVersionRead; // runs inside each read
    int reads = 0;

    bool isKespaDevice(int productId) const override { return kespaProducts.contains(productId); }
    QString firmwareType(int productId) const override { return QStringLiteral("KT%1").arg(productId, 0, 16); }
    QString sectionCode(int n) const override { return QStringLiteral("S%1").arg(n); }
    int firmwareVersion(char buffer[32], int cameraIndex) override
    {
        ++reads;
        if (onVersionRead)
            onVersionRead(cameraIndex);
        if (!versions.contains(cameraIndex))
            return -1;
        const QByteArray v = versions.value(cameraIndex).toLatin1().left(31);
        std::memcpy(buffer, v.constData(), size_t(v.size()));
        return 0;
    }
};
