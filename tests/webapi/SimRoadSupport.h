#pragma once

#include "sim/SimUvcFacet.h"
#include "sim/SimWorld.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// The device world the road tests run on (ORBICON_SIM_DEVICES) and the UVC
// facet of one of its cameras.
inline QByteArray worldJson()
{
    QFile f(QString::fromLocal8Bit(qgetenv("ORBICON_SIM_DEVICES")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline SimUvcFacet *uvcOf(const QString &serial)
{
    for (const SimDevicePtr &d : SimWorld::instance()->devices()) {
        if (d->serialNumber() == serial)
            return d->facet<SimUvcFacet>();
    }
    return nullptr;
}
