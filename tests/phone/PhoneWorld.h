#pragma once

// A simulated world of one speakerphone-bearing device for the speakerphone
// tests: the device, its two HID interfaces (video, audio = product id + 1)
// and its speakerphone facet; HID retries without real pauses.

#include "ExtensionUnitMap.h"
#include "HidRetrySleeper.h"
#include "OneDeviceWorld.h"
#include "UVCZirRegistry.h"

#include "hid/sim/SimHidFacet.h"
#include "sim/SimSpeakerphoneFacet.h"
#include "sim/SimWorld.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace PhoneWorld {

// Product ids of the models these tests use; cameras also get their video side.
inline quint16 productIdOf(const QString &name, bool *camera)
{
    static const QMap<QString, quint16> speakerphones = {
        {"HALO63", 0x0201}, {"Expansion HALO", 0x0202}, {"HALO61", 0x0203}, {"HALO80", 0x0204}};
    static const QMap<QString, quint16> cameras = {
        {"RL23", 0x0106},     {"TX35", 0x0107},      {"TX35+", 0x010a}, {"OPT47 Pro", 0x010c},
        {"RL46 Pro", 0x010d}, {"TX38", 0x010e},      {"TX12", 0x010f},  {"RL46 Pro2", 0x0112},
        {"TX35 Pro", 0x0116}, {"RL46", 0x0101}};
    *camera = cameras.contains(name);
    return *camera ? cameras.value(name) : speakerphones.value(name, 0x0203);
}

// extra: more facet entries, each followed by a comma ("\"firmware\": {...},").
inline QByteArray deviceJson(const QString &name, const QByteArray &speakerphone = "{}", const QByteArray &extra = QByteArray(),
                             const QString &serial = QStringLiteral("SPK1"), const QString &location = QStringLiteral("0x14100000"))
{
    bool camera = false;
    const quint16 productId = productIdOf(name, &camera);
    return QStringLiteral(R"({ "vendorId": "0x34a1", "productId": %1, "serialNumber": "%2", "name": "Zolt %3",
        "locationId": "%6", %7 %8
        "hid": { "interfaces": [ {}, { "productId": %4 } ] }, "speakerphone": %5 })")
        .arg(productId)
        .arg(serial, name)
        .arg(productId + 1)
        .arg(QString::fromUtf8(speakerphone), location,
             camera ? QStringLiteral(R"("uvc": { "profile": "maker", "xuBase": %1 },)").arg(ExtensionUnitMap::unitBaseForModel(name))
                    : QString(),
             QString::fromUtf8(extra))
        .toUtf8();
}

// Replaces the world by one device and drops the camera objects, so the next
// lookup binds the new device.
inline bool oneDevice(const QString &name, const QByteArray &speakerphone = "{}", const QByteArray &extra = QByteArray())
{
    OneDeviceWorld::releaseCameras({255, 0, 1});
    return OneDeviceWorld::reset(deviceJson(name, speakerphone, extra));
}

inline bool noDevice()
{
    OneDeviceWorld::releaseCameras({255, 0, 1});
    return OneDeviceWorld::reset(QByteArray());
}

using OneDeviceWorld::device;

inline SimSpeakerphoneFacet *speakerphone() { return OneDeviceWorld::facet<SimSpeakerphoneFacet>(); }
inline SimHidFacet *hid() { return OneDeviceWorld::facet<SimHidFacet>(); }

// The audio-class request as it goes out: [8, 0x11, report, get 0 | set 1, data], 512 bytes.
inline QByteArray audioRequest(int report, bool set, const QByteArray &data = QByteArray())
{
    QByteArray b = QByteArray(1, '\x08') + '\x11' + char(report) + char(set ? 1 : 0) + data;
    b.append(QByteArray(512 - b.size(), '\0'));
    return b;
}

// The audio-class and dump reports sent so far (the drain reads send nothing).
inline QList<QByteArray> sentReports()
{
    QList<QByteArray> out;
    if (SimHidFacet *h = hid()) {
        for (const SimHidFacet::SentReport &r : h->sentReports())
            out.append(r.bytes);
    }
    return out;
}

// Audio-class writes sent, as "report=value".
inline QStringList audioWrites()
{
    QStringList out;
    for (const QByteArray &r : sentReports()) {
        if (r.size() > 4 && r.at(0) == 8 && r.at(1) == 0x11 && r.at(3) == 1)
            out << QStringLiteral("%1=%2").arg(quint8(r.at(2))).arg(quint8(r.at(4)));
    }
    return out;
}

// Audio-class reads sent, as "report".
inline QStringList audioReads()
{
    QStringList out;
    for (const QByteArray &r : sentReports()) {
        if (r.size() > 3 && r.at(0) == 8 && r.at(1) == 0x11 && r.at(3) == 0)
            out << QString::number(quint8(r.at(2)));
    }
    return out;
}

inline QList<int> sentInterfaces()
{
    QList<int> out;
    if (SimHidFacet *h = hid()) {
        for (const SimHidFacet::SentReport &r : h->sentReports())
            out.append(r.interfaceIndex);
    }
    return out;
}

using OneDeviceWorld::NoPauses;

} // namespace PhoneWorld
