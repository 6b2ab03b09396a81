#pragma once

// The simulated world of the command tests: cameras and speakerphones from a
// devices text, each device's HID facet answering with the maker's vendor
// protocol (SimVendorHid). The camera objects are the product's own
// (WorldZir over MacUVCZir, index i serving the i-th entry of the device
// list), or HidRoadZir: index 255 and index 0 drive the world's first
// device, index i its i-th.

#include "HidRetrySleeper.h"
#include "SimVendors.h"
#include "HidRoadZir.h"
#include "WorldZir.h"
#include "UVCZirRegistry.h"

#include "hid/sim/SimHidFacet.h"
#include "sim/SimUvcFacet.h"
#include "sim/SimVendorHid.h"
#include "sim/SimWorld.h"

#include <QCoreApplication>
#include <QMap>
#include <QThread>
#include <QTest>

#include <memory>

namespace CommandWorld {

using SimVendors::vendors;

inline void releaseAll()
{
    for (int i = 0; i < 8; ++i)
        releaseUVCZirInstance(i);
    releaseUVCZirInstance(255);
}

inline SimDevicePtr deviceAt(int index)
{
    const QList<SimDevicePtr> list = SimWorld::instance()->devices();
    const int i = index == 255 ? 0 : index;
    return i >= 0 && i < list.size() ? list.at(i) : SimDevicePtr();
}

enum class Road { Fixture, BackEnd };

// Replaces the world; answers false when the text is not a valid world.
inline bool reset(const QByteArray &json, Road road = Road::Fixture)
{
    releaseAll();
    SimHidFacet::registerWith(SimWorld::instance());
    if (!SimWorld::instance()->resetFromJson(json))
        return false;
    SimVendors::installVendors();
    if (road == Road::BackEnd) {
        // The simulated devices hand their replies over through the main
        // event loop; a test that waits for one on the main thread lets it
        // run during the retry pauses instead of sleeping.
        HidRetrySleeper::set([](unsigned microseconds) {
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            else
                QThread::usleep(microseconds);
        });
        UVCZirRegistry::setCameraFactory([](int index) -> UVCZir * {
            if (index == 255)
                return MacUVCZir::create(255);
            return index >= 0 && index < MacUVCZir::deviceList().size() ? new WorldZir(index) : nullptr;
        });
        return true;
    }
    HidRetrySleeper::set(HidRetrySleeper::Function());
    UVCZirRegistry::setCameraFactory([](int index) -> UVCZir * {
        SimDevicePtr d = deviceAt(index);
        return d ? new HidRoadZir(index, d) : nullptr;
    });
    return true;
}

inline SimVendorHid *vendor(int index)
{
    SimDevicePtr d = deviceAt(index);
    return d ? vendors().value(d->uniqueId()).get() : nullptr;
}

inline SimUvcFacet *uvc(int index)
{
    SimDevicePtr d = deviceAt(index);
    return d ? d->facet<SimUvcFacet>() : nullptr;
}

inline SimHidFacet *hid(int index)
{
    SimDevicePtr d = deviceAt(index);
    return d ? d->facet<SimHidFacet>() : nullptr;
}

inline HidRoadZir *zir(int index)
{
    return static_cast<HidRoadZir *>(getUVCZirInstance(index).get());
}

inline WorldZir *worldZir(int index)
{
    return dynamic_cast<WorldZir *>(getUVCZirInstance(index).get());
}

// A maker camera with a video and an audio HID interface (product id + 1).
inline QByteArray camera(const char *productId, const char *location, const char *serial, const QByteArray &uvcExtra = "")
{
    const QByteArray audioId = "0x" + QByteArray::number(QByteArray(productId).mid(2).toInt(nullptr, 16) + 1, 16);
    return QByteArray(R"({"vendorId":"0x34a1","productId":")") + productId + R"(","serialNumber":")" + serial
           + R"(","locationId":")" + location + R"(","uvc":{"profile":"maker")" + uvcExtra
           + R"(},"hid":{"interfaces":[{},{"productId":")" + audioId + R"("}]}})";
}

inline QByteArray world(const QList<QByteArray> &devices)
{
    QByteArray text = "[";
    for (int i = 0; i < devices.size(); ++i)
        text += (i ? "," : "") + devices.at(i);
    return text + "]";
}

// The text of the option requests a device received, joined by ";".
inline QString optionTexts(int index)
{
    QStringList parts;
    for (const SimVendorHid::OptionRequest &r : vendor(index)->optionRequests())
        parts << QStringLiteral("%1@%2 %3").arg(r.tag).arg(r.interfaceIndex).arg(QString::fromLatin1(r.text));
    return parts.join(QLatin1Char(';'));
}

} // namespace CommandWorld
