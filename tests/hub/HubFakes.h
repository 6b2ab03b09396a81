#pragma once

// Test doubles for the hub's collaborators that are not part of the
// simulated device world: the firmware side (versions, professional line)
// and the camera command port (option and channel commands), which records
// each call as one text line.

#include "CameraCommandPort.h"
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

class RecordingPort : public CameraCommandPort
{
public:
    QStringList calls;
    QMap<QString, QString> optionTexts; // "<index>/<name>" -> reply text
    int setResult = 0;

    int setOptionCmd(const QString &name, const QString &value, bool quoted, bool switchHid, int zirId,
                     int replyWaitMs) override
    {
        calls << QStringLiteral("setOption %1 %2=%3 %4 hid%5 %6ms")
                     .arg(zirId)
                     .arg(name, value, quoted ? QStringLiteral("quoted") : QStringLiteral("bare"))
                     .arg(switchHid ? 1 : 0)
                     .arg(replyWaitMs);
        return setResult;
    }
    int getOptionStrCmd(const QString &name, QString *text, bool switchHid, int zirId) override
    {
        calls << QStringLiteral("getOptionStr %1 %2 hid%3").arg(zirId).arg(name).arg(switchHid ? 1 : 0);
        const QString key = QStringLiteral("%1/%2").arg(zirId).arg(name);
        if (!optionTexts.contains(key))
            return -1;
        *text = optionTexts.value(key);
        return 0;
    }
    int setUsbCommand(const QString &channel, const QString &selector, const QString &value,
                      const QString &valueType, int zirId) override
    {
        calls << QStringLiteral("setUsb %1 %2 %3 %4 %5").arg(zirId).arg(channel, selector, value, valueType);
        return setResult;
    }
    int getUsbCommand(const QString &channel, const QString &selector, int *value, int zirId) override
    {
        calls << QStringLiteral("getUsb %1 %2 %3").arg(zirId).arg(channel, selector);
        *value = 40 + zirId;
        return 0;
    }
    int getIpAddress(char buffer[32], int zirId) override
    {
        calls << QStringLiteral("getIp %1").arg(zirId);
        std::strcpy(buffer, "10.0.0.9");
        return 0;
    }
    int getWhiteBalanceRGain(int *gain, int zirId) override
    {
        calls << QStringLiteral("getRGain %1").arg(zirId);
        *gain = 300 + zirId;
        return 0;
    }
    int setWhiteBalanceGains(int zirId, int red, int blue) override
    {
        calls << QStringLiteral("setGains %1 %2 %3").arg(zirId).arg(red).arg(blue);
        return setResult;
    }
};
