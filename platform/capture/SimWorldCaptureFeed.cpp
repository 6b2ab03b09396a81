/*
 * Mirrors the devices of a simulated world into a capture provider. The constructor copies those
 * already present, then follows the world's attach and detach signals; both paths build the
 * capture identity with the same function, so a device looks alike whichever way it came in.
 * Neither the world nor the provider is owned, and the provider must outlive this object's use of
 * it.
 */
#include "SimWorldCaptureFeed.h"

#include "SimCaptureProvider.h"
#include "sim/SimUvcFacet.h"
#include "sim/SimWorld.h"

SimWorldCaptureFeed::SimWorldCaptureFeed(SimWorld *world, SimCaptureProvider *provider, QObject *parent)
    : QObject(parent), m_provider(provider)
{
    // Devices already in the world are there before anyone asks; no notification.
    for (const SimDevicePtr &d : world->devices()) {
        const CaptureDeviceInfo info = captureDeviceOf(*d);
        if (info.isValid())
            m_provider->attachDevice(info, false);
    }
    connect(world, &SimWorld::deviceAttached, this, &SimWorldCaptureFeed::onAttached);
    connect(world, &SimWorld::deviceDetached, this, &SimWorldCaptureFeed::onDetached);
}

CaptureDeviceInfo SimWorldCaptureFeed::captureDeviceOf(const SimDevice &device)
{
    CaptureDeviceInfo info;
    // Returning before the id is set leaves the info invalid, which is how callers know to skip
    // the device.
    if (!device.facet<SimUvcFacet>())
        return info;
    info.uniqueId = device.uniqueId();
    // The USB ids appear in decimal: vendor 0x1234 reads VendorID_4660.
    info.modelId = QStringLiteral("UVC Camera VendorID_%1 ProductID_%2").arg(device.vendorId()).arg(device.productId());
    info.localizedName = device.name();
    info.manufacturer = QStringLiteral("Zolt");
    info.hasVideo = true;
    info.hasAudio = true;
    info.serialNumber = device.serialNumber();
    info.locationId = device.locationId();
    // The rates keep their defaults, so the format offers one range of 1 to 30 fps.
    CaptureFormat fmt;
    fmt.width = 1920;
    fmt.height = 1080;
    fmt.subtype = PixelFormat::MJPEG;
    info.formats.append(fmt);
    return info;
}

void SimWorldCaptureFeed::onAttached(const SimDevicePtr &device)
{
    const CaptureDeviceInfo info = captureDeviceOf(*device);
    if (info.isValid())
        m_provider->attachDevice(info, true);
}

void SimWorldCaptureFeed::onDetached(const SimDevicePtr &device)
{
    // Devices that were never mirrored, such as those without the UVC facet, are passed over here.
    if (m_provider->isAttached(device->uniqueId()))
        m_provider->detachDevice(device->uniqueId(), true);
}
