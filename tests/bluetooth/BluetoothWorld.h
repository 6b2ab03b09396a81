#pragma once

// A simulated world of one device with a Bluetooth module for the Bluetooth
// tests: an RL21 (extension-unit module), a TX35+, TX38 or HALO63 (module on
// the audio HID interface, product id + 1), a plain TX35 or an OPT47
// (no module); HID retries without real pauses.

#include "ExtensionUnitMap.h"
#include "HidRetrySleeper.h"
#include "OneDeviceWorld.h"
#include "UVCZirRegistry.h"

#include "hid/sim/SimHidFacet.h"
#include "sim/SimBluetoothFacet.h"
#include "sim/SimUvcFacet.h"
#include "sim/SimWorld.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace BluetoothWorld {

inline quint16 productIdOf(const QString &model)
{
    static const QMap<QString, quint16> ids = {{"RL21", 0x0103}, {"TX35", 0x0107}, {"TX35+", 0x010a}, {"TX38", 0x010e}, {"TX12", 0x010f},
                                               {"TX35 Pro", 0x0116}, {"HALO63", 0x0201}, {"OPT47", 0x0102}};
    return ids.value(model, 0x0102);
}

inline bool isCamera(const QString &model)
{
    return model != QLatin1String("HALO63");
}

// One device entry; bluetooth: the facet's entry ("" for none), extra: more
// members, each followed by a comma.
inline QByteArray deviceJson(const QString &model, const QByteArray &bluetooth, const QString &serial = QStringLiteral("35000001"),
                             const QByteArray &extra = QByteArray())
{
    const quint16 pid = productIdOf(model);
    const bool hidModule = model != QLatin1String("RL21");
    QString text = QStringLiteral(R"({ "vendorId": "0x34a1", "productId": %1, "serialNumber": "%2", "name": "Zolt %3",
        "locationId": "0x14100000", %4 %5
        "hid": { "interfaces": [ {}%6 ] } %7 })")
                       .arg(pid)
                       .arg(serial, model)
                       .arg(isCamera(model) ? QStringLiteral(R"("uvc": { "profile": "maker", "xuBase": %1 },)")
                                                  .arg(ExtensionUnitMap::unitBaseForModel(model))
                                            : QString(),
                            QString::fromUtf8(extra))
                       .arg(hidModule ? QStringLiteral(", { \"productId\": %1 }").arg(pid + 1) : QString())
                       .arg(bluetooth.isEmpty() ? QString()
                                                : QStringLiteral(", \"bluetooth\": %1").arg(QString::fromUtf8(bluetooth)));
    return text.toUtf8();
}

inline void releaseCameras()
{
    OneDeviceWorld::releaseCameras({255, 0, 1, 2});
}

inline bool oneDevice(const QString &model, const QByteArray &bluetooth = "{}", const QByteArray &extra = QByteArray())
{
    releaseCameras();
    return OneDeviceWorld::reset(deviceJson(model, bluetooth, "35000001", extra));
}

inline bool noDevice()
{
    releaseCameras();
    return OneDeviceWorld::reset(QByteArray());
}

using OneDeviceWorld::device;

inline SimBluetoothFacet *module() { return OneDeviceWorld::facet<SimBluetoothFacet>(); }
inline SimHidFacet *hid() { return OneDeviceWorld::facet<SimHidFacet>(); }
inline SimUvcFacet *uvc() { return OneDeviceWorld::facet<SimUvcFacet>(); }

// Everything that reached the device: HID reports sent and UVC requests.
inline int deviceRequestCount()
{
    int n = 0;
    if (SimHidFacet *h = hid())
        n += h->sentReports().size();
    if (SimUvcFacet *u = uvc())
        n += u->requests().size();
    return n;
}

inline void clearDeviceRequests()
{
    if (SimHidFacet *h = hid())
        h->clearSentReports();
    if (SimUvcFacet *u = uvc())
        u->clearRequests();
    if (SimBluetoothFacet *m = module())
        m->clearRequests();
}

// A 30-byte name entry: flag byte, then the text bytes.
inline QByteArray entry(char flag, const QByteArray &text)
{
    QByteArray b = QByteArray(1, flag) + text.left(29);
    b.append(QByteArray(30 - b.size(), '\0'));
    return b;
}

inline QByteArray utf16be(const QString &s)
{
    QByteArray b;
    for (QChar c : s) {
        b.append(char(c.unicode() >> 8));
        b.append(char(c.unicode() & 0xFF));
    }
    return b;
}

using OneDeviceWorld::NoPauses;

} // namespace BluetoothWorld
