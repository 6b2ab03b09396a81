#pragma once

// Simulated cameras with a firmware side for the firmware tests, and probes
// of what reached them.

#include "HidRetrySleeper.h"
#include "IfFirmwareDownloader.h"
#include "ModelTraits.h"
#include "UVCZirRegistry.h"

#include "hid/sim/SimHidFacet.h"
#include "sim/SimFirmwareFacet.h"
#include "sim/SimUvcFacet.h"
#include "sim/SimWorld.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QThread>

namespace FirmwareWorld {

// One camera of the maker: model, product id, serial, and the firmware
// entry's members (JSON text without braces). Models numbering their
// extension units from 0 get xuBase 0. With audioHid the camera has a
// second HID interface, its audio one (product id + 1).
inline QByteArray camera(const QString &model, int productId, const QString &serial, const QString &firmware,
                         bool audioHid = false)
{
    const bool unitsFromZero = ModelTraits::forName(model).has(ModelTraits::UnitsFromZero);
    QJsonObject d{{"vendorId", "0x34a1"},
                  {"productId", productId},
                  {"serialNumber", serial},
                  {"modelName", model},
                  {"name", QStringLiteral("Zolt ") + model},
                  {"uvc", QJsonObject{{"profile", "maker"}, {"xuBase", unitsFromZero ? 0 : 1}}}};
    d.insert("firmware", QJsonDocument::fromJson("{" + firmware.toUtf8() + "}").object());
    if (audioHid)
        d.insert("hid", QJsonObject{{"interfaces", QJsonArray{QJsonObject{{"productId", productId}},
                                                              QJsonObject{{"productId", productId + 1}}}}});
    return QJsonDocument(QJsonArray{d}).toJson(QJsonDocument::Compact);
}

inline SimDevicePtr onlyDevice()
{
    const QList<SimDevicePtr> list = SimWorld::instance()->devices();
    return list.isEmpty() ? nullptr : list.first();
}
inline SimFirmwareFacet *firmware() { SimDevicePtr d = onlyDevice(); return d ? d->facet<SimFirmwareFacet>() : nullptr; }
inline SimUvcFacet *uvc() { SimDevicePtr d = onlyDevice(); return d ? d->facet<SimUvcFacet>() : nullptr; }
inline SimHidFacet *hid() { SimDevicePtr d = onlyDevice(); return d ? d->facet<SimHidFacet>() : nullptr; }

inline SimFirmwareFacet *firmwareOf(const QString &serial)
{
    for (const SimDevicePtr &d : SimWorld::instance()->devices())
        if (d->serialNumber() == serial)
            return d->facet<SimFirmwareFacet>();
    return nullptr;
}

inline void releaseAll()
{
    for (int i = 0; i < 8; ++i)
        releaseUVCZirInstance(i);
    releaseUVCZirInstance(255);
}

// Reports sent to the device, as hex, from the first of `from` on.
inline QStringList sentHex(int from = 0, int bytes = 12)
{
    QStringList out;
    const QList<SimHidFacet::SentReport> sent = hid()->sentReports();
    for (int i = from; i < sent.size(); ++i)
        out << QString::fromLatin1(sent.at(i).bytes.left(bytes).toHex(' '));
    return out;
}

// SET_CUR requests that reached the ISP unit (or any unit) as "<unit>/<selector>:<length>".
inline QStringList uvcSets()
{
    QStringList out;
    for (const SimUvcFacet::LoggedRequest &r : uvc()->requests()) {
        if (r.bRequest == SimUvcFacet::SetCur)
            out << QStringLiteral("%1/%2:%3").arg(r.unit()).arg(r.selector()).arg(r.wLength);
    }
    return out;
}

// Short HID retry pauses (the replies a worker thread waits for may be
// delivered by the test's thread meanwhile), no boot loader waits.
class NoWaits
{
public:
    NoWaits()
    {
        HidRetrySleeper::set([](unsigned) { QThread::msleep(3); });
        IfFirmwareDownloader::setSleeper([](int) {});
    }
    ~NoWaits()
    {
        HidRetrySleeper::set(HidRetrySleeper::Function());
        IfFirmwareDownloader::setSleeper(nullptr);
    }
};

} // namespace FirmwareWorld
