#pragma once

// Simulated worlds for the remote-control and presentation tests: an RL21
// with its presentation input, PTZ cameras with a remote control, a HALO63
// that takes forwarded keys; the extension-unit requests that reached a
// device, as short texts.

#include "ExtensionUnitMap.h"
#include "UVCZirRegistry.h"

#include "hid/sim/SimHidFacet.h"
#include "hid/sim/SimRemoteFacet.h"
#include "sim/SimPresentFacet.h"
#include "sim/SimSpeakerphoneFacet.h"
#include "sim/SimUvcFacet.h"
#include "sim/SimWorld.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QWidget>
#include <QString>
#include <QStringList>

namespace RemoteWorld {

inline QString location(int slot)
{
    return QStringLiteral("0x14%1").arg(slot * 100000, 6, 10, QLatin1Char('0'));
}

// One camera entry; more: further members, each followed by a comma.
inline QByteArray camera(const QString &model, const QString &productId, const QString &serial, int slot,
                         const QByteArray &more = QByteArray())
{
    return QStringLiteral(R"({ "vendorId": "0x34a1", "productId": "%1", "serialNumber": "%2", "modelName": "%3",
        "name": "Zolt %3", "locationId": "%4", %5 "uvc": { "profile": "maker", "xuBase": %6 } })")
        .arg(productId, serial, model, location(slot), QString::fromUtf8(more),
             QString::number(ExtensionUnitMap::unitBaseForModel(model)))
        .toUtf8();
}

inline QByteArray halo63(int slot)
{
    return QStringLiteral(R"({ "vendorId": "0x34a1", "productId": "0x0201", "serialNumber": "6300000%1",
        "modelName": "HALO63", "name": "Zolt HALO63", "locationId": "%2",
        "hid": { "interfaces": [ {}, { "productId": "0x0202" } ] }, "speakerphone": {} })")
        .arg(QString::number(slot), location(slot))
        .toUtf8();
}

// Replaces the world and drops the camera objects, so the next lookups bind anew.
inline bool reset(const QList<QByteArray> &devices)
{
    for (int i : {255, 0, 1, 2})
        releaseUVCZirInstance(i);
    QByteArray json = "{ \"devices\": [ ";
    for (int i = 0; i < devices.size(); ++i)
        json += (i ? ", " : "") + devices.at(i);
    return SimWorld::instance()->resetFromJson(json + " ] }");
}

inline SimDevicePtr device(int position)
{
    const QList<SimDevicePtr> list = SimWorld::instance()->devices();
    return position < list.size() ? list.at(position) : nullptr;
}

template <class Facet> Facet *facetOf(int position)
{
    const SimDevicePtr d = device(position);
    return d ? d->facet<Facet>() : nullptr;
}

// "get 7/4", "set 7/3 01": the CUR requests that reached the device's units.
inline QStringList requests(int position = 0)
{
    QStringList out;
    if (SimUvcFacet *uvc = facetOf<SimUvcFacet>(position)) {
        for (const SimUvcFacet::LoggedRequest &r : uvc->requests()) {
            if (r.bRequest == SimUvcFacet::SetCur)
                out << QStringLiteral("set %1/%2 %3").arg(r.unit()).arg(r.selector()).arg(QString::fromLatin1(r.data.toHex()));
            else if (r.bRequest == SimUvcFacet::GetCur)
                out << QStringLiteral("get %1/%2").arg(r.unit()).arg(r.selector());
        }
    }
    return out;
}

inline void clearRequests(int position = 0)
{
    if (SimUvcFacet *uvc = facetOf<SimUvcFacet>(position))
        uvc->clearRequests();
}

// The pictures a widget's and its children's style sheets name that the
// program's resources lack.
inline QStringList missingPictures(const QWidget &root)
{
    QStringList missing;
    QList<const QWidget *> all{&root};
    for (const QWidget *w : root.findChildren<QWidget *>())
        all << w;
    static const QRegularExpression url(QStringLiteral("url\\((:[^)]+)\\)"));
    for (const QWidget *w : all) {
        auto it = url.globalMatch(w->styleSheet());
        while (it.hasNext()) {
            const QString file = it.next().captured(1);
            if (!QFile::exists(file) && !missing.contains(file))
                missing << file;
        }
    }
    return missing;
}

} // namespace RemoteWorld
