#pragma once

// Shared helpers of the camera tests: simulated worlds and the request log
// of a simulated camera written as text, one request per ";":
// "<bmRequestType> <bRequest> <wValue> <wIndex> <wLength>" in hexadecimal
// (wLength decimal), so a test states the exact setup packets it expects.

#include "sim/SimUvcFacet.h"
#include "sim/SimWorld.h"

#include <QByteArray>
#include <QStringList>

namespace SimCameraFixture {

inline SimUvcFacet *uvcOf(const QString &uniqueId)
{
    SimDevicePtr d = SimWorld::instance()->deviceByUniqueId(uniqueId);
    return d ? d->facet<SimUvcFacet>() : nullptr;
}

inline QString layout(const QList<SimUvcFacet::LoggedRequest> &log)
{
    QStringList parts;
    for (const SimUvcFacet::LoggedRequest &r : log) {
        parts << QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(r.bmRequestType, 2, 16, QLatin1Char('0'))
                     .arg(r.bRequest, 2, 16, QLatin1Char('0'))
                     .arg(r.wValue, 4, 16, QLatin1Char('0'))
                     .arg(r.wIndex, 4, 16, QLatin1Char('0'))
                     .arg(r.wLength);
    }
    return parts.join(QLatin1Char(';'));
}

// Only the SET_CUR requests of a log, as "<unit>/<selector>:<hex bytes>".
inline QString sets(const QList<SimUvcFacet::LoggedRequest> &log)
{
    QStringList parts;
    for (const SimUvcFacet::LoggedRequest &r : log) {
        if (r.bRequest == 0x01)
            parts << QStringLiteral("%1/%2:%3").arg(r.unit()).arg(r.selector()).arg(QString::fromLatin1(r.data.toHex()));
    }
    return parts.join(QLatin1Char(';'));
}

inline QByteArray le32(qint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((quint32(v) >> (8 * i)) & 0xFF);
    return b;
}

// Cameras of the maker (OPT47 with the maker's table, OPT47 Pro3) and one of
// another vendor, whose capture unique id comes in the dashed form.
inline QByteArray threeFamiliesWorld()
{
    return QByteArrayLiteral(R"([
      {"vendorId":"0x34a1","productId":"0x0102","serialNumber":"ZS47A0000001","modelName":"OPT47",
       "name":"Zolt OPT47","locationId":"0x14100000","uvc":{"profile":"maker"}},
      {"vendorId":"0x34a1","productId":"0x0117","serialNumber":"ZS47P3000002","modelName":"OPT47 Pro3",
       "name":"Zolt OPT47 Pro3","locationId":"0x14200000","uvc":{"profile":"pro3"}},
      {"vendorId":"0x046d","productId":"0x0825","serialNumber":"GEN0003","name":"Webcam",
       "uniqueId":"X-014-300000-046d-0825","locationId":"0x14300000","uvc":{"profile":"generic"}}
    ])");
}

constexpr const char *kMakerId = "0x1410000034a10102";
constexpr const char *kPro3Id = "0x1420000034a10117";
constexpr const char *kGenericId = "X-014-300000-046d-0825";

} // namespace SimCameraFixture
