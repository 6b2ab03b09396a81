/*
 * Presents the devices of a simulated world as capture devices. bindToWorld() takes in those
 * already there and then follows the world's attach and detach signals; both ways add a default
 * video facet where one is due, describe the device with infoFor() and keep that description in
 * m_devices. Lookups by id and video discovery combine this list with the camera plug-ins. Format
 * and frame-duration calls go to the device's video facet in the world, not to the stored
 * description.
 */
#include "SimCaptureProvider.h"

#include "SimCaptureSession.h"
#include "capture/DalPlugIns.h"
#include "SimVideoFacet.h"
#include "sim/SimWorld.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>

SimCaptureProvider::SimCaptureProvider(QObject *parent)
    : CaptureDeviceProvider(parent)
{
    // Qt needs these types registered by name to carry them as arguments through queued signal
    // connections.
    qRegisterMetaType<CaptureDeviceInfo>();
    qRegisterMetaType<CaptureFormat>();
}

SimCaptureProvider *SimCaptureProvider::shared()
{
    // A function-local static is initialised once, even if several threads arrive together, and
    // the world is bound before anyone gets the pointer. It is not deleted here, so it outlasts
    // its callers.
    static SimCaptureProvider *provider = [] {
        auto *p = new SimCaptureProvider;
        p->bindToWorld(SimWorld::instance());
        return p;
    }();
    return provider;
}

// Own copy of the model profiles, kept apart from the program's model table (ModelTraits) as an independent check.
CaptureDeviceInfo SimCaptureProvider::infoFor(const SimDevice &device)
{
    CaptureDeviceInfo info;
    SimVideoFacet *video = device.facet<SimVideoFacet>();
    info.uniqueId = device.uniqueId();
    // Without a video facet the model id is built from the USB ids: vendor 10 and product 20 give
    // "UVC Camera VendorID_10 ProductID_20".
    info.modelId = video ? video->modelId()
                         : QStringLiteral("UVC Camera VendorID_%1 ProductID_%2").arg(device.vendorId()).arg(device.productId());
    info.localizedName = device.name();
    info.manufacturer = QStringLiteral("Zolt");
    info.hasVideo = video != nullptr;
    // Audio endpoints belong to the audio stand-in; their description is enough here.
    info.hasAudio = device.hasFacetKey(QStringLiteral("audio")) || device.config().contains(QStringLiteral("audio"));
    // A device without video keeps an empty format list.
    if (video)
        info.formats = video->formats();
    info.serialNumber = device.serialNumber();
    info.locationId = device.locationId();
    return info;
}

void SimCaptureProvider::bindToWorld(SimWorld *world)
{
    // Only the first world is taken. A second binding would connect the signals again and handle
    // each attachment twice.
    if (m_world)
        return;
    m_world = world;
    SimVideoFacet::registerWith(world);
    connect(world, &SimWorld::deviceAttached, this, &SimCaptureProvider::worldDeviceAttached);
    connect(world, &SimWorld::deviceDetached, this, &SimCaptureProvider::worldDeviceDetached);
    for (const SimDevicePtr &d : world->devices()) {
        // A default facet goes only to a UVC device that has no video facet and whose
        // configuration does not mention one; a configuration with that key is left alone. It must
        // be added before infoFor(), which reads hasVideo and the formats from it.
        if (!d->facet<SimVideoFacet>() && d->hasFacetKey(QStringLiteral("uvc")) && !d->config().contains(SimVideoFacet::Key))
            d->addFacet(SimVideoFacet::defaultFor(*d));
        const CaptureDeviceInfo info = infoFor(*d);
        // These devices were there before the provider, so they are listed without a connection
        // signal. One with neither video nor audio is not listed.
        if (info.hasVideo || info.hasAudio)
            attachDevice(info, false);
    }
}

void SimCaptureProvider::worldDeviceAttached(const SimDevicePtr &device)
{
    // The same completion as in bindToWorld(), again ahead of infoFor(), for devices that arrive
    // later.
    if (!device->facet<SimVideoFacet>() && device->hasFacetKey(QStringLiteral("uvc"))
        && !device->config().contains(SimVideoFacet::Key))
        device->addFacet(SimVideoFacet::defaultFor(*device));
    const CaptureDeviceInfo info = infoFor(*device);
    if (info.hasVideo || info.hasAudio)
        attachDevice(info, true);
}

// Also runs for devices that were never listed; detachDevice() then finds no match and emits
// nothing.
void SimCaptureProvider::worldDeviceDetached(const SimDevicePtr &device) { detachDevice(device->uniqueId(), true); }

SimVideoFacet *SimCaptureProvider::frameSourceFor(const QString &uniqueId) const
{
    // Null before a world is bound, for an id the world does not know, and for a device without a
    // video facet. Each caller supplies its own answer for that case.
    if (!m_world)
        return nullptr;
    const SimDevicePtr d = m_world->deviceByUniqueId(uniqueId);
    return d ? d->facet<SimVideoFacet>() : nullptr;
}

// Discovery also lists the devices of the camera plug-ins in the DAL
// folder; a plug-in's device stands in for a simulated one of its id.
QList<CaptureDeviceInfo> SimCaptureProvider::discoverVideoDevices() const
{
    const QList<CaptureDeviceInfo> plugIns = DalPlugIns::instance()->devices();
    QList<CaptureDeviceInfo> found;
    for (const CaptureDeviceInfo &d : devicesWithMediaType(true)) {
        // With simulated devices A and B and plug-in devices B and C, the result is A, then the
        // plug-ins' B and C, so no simulated entry repeats a plug-in's id.
        if (std::none_of(plugIns.cbegin(), plugIns.cend(), [&d](const CaptureDeviceInfo &p) { return p.uniqueId == d.uniqueId; }))
            found.append(d);
    }
    return found + plugIns;
}

QList<CaptureDeviceInfo> SimCaptureProvider::devicesWithMediaType(bool video) const
{
    QList<CaptureDeviceInfo> found;
    for (const CaptureDeviceInfo &d : m_devices) {
        // A device with both kinds of media appears in both lists.
        if (video ? d.hasVideo : d.hasAudio)
            found.append(d);
    }
    return found;
}

CaptureDeviceInfo SimCaptureProvider::deviceWithUniqueId(const QString &uniqueId) const
{
    // Plug-ins are searched first, so an id found in both places resolves to the same device that
    // discovery lists.
    for (const CaptureDeviceInfo &d : DalPlugIns::instance()->devices()) {
        if (d.uniqueId == uniqueId)
            return d;
    }
    for (const CaptureDeviceInfo &d : m_devices) {
        if (d.uniqueId == uniqueId)
            return d;
    }
    // An unknown id gives a default-constructed description, which isAttached() tells apart with
    // isValid().
    return CaptureDeviceInfo();
}

CaptureDeviceInfo SimCaptureProvider::defaultDevice(bool video) const
{
    // The first in attachment order. Plug-in devices are not considered, and a device attached
    // again moves to the end.
    const QList<CaptureDeviceInfo> list = devicesWithMediaType(video);
    return list.isEmpty() ? CaptureDeviceInfo() : list.first();
}

CaptureSession *SimCaptureProvider::createSession(const QString &preset, QObject *parent)
{
    auto *session = new SimCaptureSession(this, parent);
    session->setPreset(preset);
    m_sessions.append(session);
    return session;
}

QList<SimCaptureSession *> SimCaptureProvider::sessions() const
{
    QList<SimCaptureSession *> alive;
    // Entries that test null are passed over, so the result holds usable pointers only.
    for (const auto &s : m_sessions) {
        if (s)
            alive.append(s);
    }
    return alive;
}

bool SimCaptureProvider::isAttached(const QString &uniqueId) const { return deviceWithUniqueId(uniqueId).isValid(); }

void SimCaptureProvider::attachDevice(const CaptureDeviceInfo &device, bool notify)
{
    // Removes an entry with the same id first, so ids stay unique in the list. This is silent:
    // listeners see a connection without a disconnection before it.
    detachDevice(device.uniqueId, false);
    m_devices.append(device);
    if (notify)
        emit deviceWasConnected(device);
}

void SimCaptureProvider::detachDevice(const QString &uniqueId, bool notify)
{
    for (int i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i].uniqueId == uniqueId) {
            // Taken out before the signal, so a slot that asks the provider no longer finds the
            // device in its list. The copy keeps the description alive for the signal.
            const CaptureDeviceInfo gone = m_devices.takeAt(i);
            if (notify)
                emit deviceWasDisconnected(gone);
            // One match is enough because ids are unique here.
            return;
        }
    }
}

void SimCaptureProvider::detachAll()
{
    // Emits no signals. Each pass removes at least the first entry, so the loop ends.
    while (!m_devices.isEmpty())
        detachDevice(m_devices.first().uniqueId, false);
}

// Only announces the format; nothing stored by the provider or a device changes.
void SimCaptureProvider::changeInputFormat(const CaptureFormat &format) { emit inputPortFormatDescriptionDidChange(format); }

// Configuration is held by the device's frame source; a device without one
// (attached by a test alone) cannot be configured.
bool SimCaptureProvider::lockForConfiguration(const QString &uniqueId, QString *error)
{
    if (SimVideoFacet *video = frameSourceFor(uniqueId))
        return video->lockForConfiguration(error);
    return CaptureDeviceProvider::lockForConfiguration(uniqueId, error);
}

void SimCaptureProvider::unlockForConfiguration(const QString &uniqueId)
{
    // Unlike locking, this has no fallback: without a frame source it does nothing.
    if (SimVideoFacet *video = frameSourceFor(uniqueId))
        video->unlockForConfiguration();
}

CaptureFormat SimCaptureProvider::activeFormat(const QString &uniqueId) const
{
    if (SimVideoFacet *video = frameSourceFor(uniqueId))
        return video->activeFormat();
    return CaptureDeviceProvider::activeFormat(uniqueId);
}

bool SimCaptureProvider::setActiveFormat(const QString &uniqueId, const CaptureFormat &format)
{
    SimVideoFacet *video = frameSourceFor(uniqueId);
    // False both when the device has no frame source and when the source refuses the format.
    return video && video->setActiveFormat(format);
}

bool SimCaptureProvider::setActiveFrameDurations(const QString &uniqueId, const CaptureDuration &minDuration,
                                                 const CaptureDuration &maxDuration)
{
    SimVideoFacet *video = frameSourceFor(uniqueId);
    // Range checks, if a pair of durations needs them, are up to the frame source; its answer is
    // returned unchanged.
    return video && video->setActiveFrameDurations(minDuration, maxDuration);
}

CaptureDuration SimCaptureProvider::activeMinFrameDuration(const QString &uniqueId) const
{
    SimVideoFacet *video = frameSourceFor(uniqueId);
    // Without a frame source the answer is a default-constructed duration, not the base class's
    // answer as with activeFormat().
    return video ? video->activeMinFrameDuration() : CaptureDuration {};
}

CaptureDuration SimCaptureProvider::activeMaxFrameDuration(const QString &uniqueId) const
{
    SimVideoFacet *video = frameSourceFor(uniqueId);
    return video ? video->activeMaxFrameDuration() : CaptureDuration {};
}
