/*
 * Turns the devices of the simulated world into HID handles, one for each interface, and announces
 * their coming and going. open() starts this, after which the world's attach and detach signals
 * keep m_devices current. The vendor filter is applied when a device attaches, so it has to be set
 * before open() to cover the devices already there.
 */
#include "SimHidManager.h"

SimHidManager::SimHidManager(SimWorld *world, QObject *parent)
    : HidManagerBackend(parent), m_world(world)
{
    SimHidFacet::registerWith(world);
}

SimHidManager::~SimHidManager() = default;

void SimHidManager::setDeviceMatching(int vendorId) { m_vendor = vendorId; }

bool SimHidManager::matches(const SimDevice &device) const
{
    return m_vendor < 0 || device.vendorId() == quint16(m_vendor);
}

int SimHidManager::open()
{
    // A second open() must not connect the signals again, or each device would get its handles
    // twice.
    if (m_open)
        return HidReturn::Success;
    m_open = true;
    connect(m_world, &SimWorld::deviceAttached, this, &SimHidManager::onAttached);
    connect(m_world, &SimWorld::deviceDetached, this, &SimHidManager::onDetached);
    for (const SimDevicePtr &d : m_world->devices())
        onAttached(d);
    return HidReturn::Success;
}

void SimHidManager::onAttached(const SimDevicePtr &device)
{
    if (!matches(*device))
        return;
    SimHidFacet *facet = device->facet<SimHidFacet>();
    // A device whose "hid" entry exists but was rejected gets no default facet, so a faulty entry
    // is not papered over.
    if (!facet && device->vendorId() == MakerVendorId && !device->config().contains(SimHidFacet::Key))
        facet = device->addFacet(SimHidFacet::defaultFor(*device));
    if (!facet)
        return;
    const int count = facet->interfaces().size();
    for (int i = 0; i < count; ++i) {
        auto handle = std::make_shared<SimHidDevice>(device, facet, i);
        // Attached before the signal, so a receiver that opens the handle at once can already get
        // pushed reports.
        facet->attachHandle(i, handle);
        m_devices.append(handle);
        emit deviceMatched(handle);
    }
}

void SimHidManager::onDetached(const SimDevicePtr &device)
{
    for (int i = 0; i < m_devices.size();) {
        std::shared_ptr<SimHidDevice> handle = m_devices[i];
        if (handle->simDevice() == device) {
            // The handle leaves the list first, so copyDevices() no longer returns it when the
            // removal callback and the signal run; the local pointer keeps it alive for them. The
            // index stays, as the next handle moves into this place.
            m_devices.removeAt(i);
            handle->deviceWasRemoved();
            emit deviceRemoved(handle);
            continue;
        }
        ++i;
    }
}

QList<HidDevicePtr> SimHidManager::copyDevices() const
{
    QList<HidDevicePtr> list;
    for (const auto &d : m_devices)
        list.append(d);
    return list;
}

std::shared_ptr<SimHidDevice> SimHidManager::handleFor(const QString &uniqueId, int interfaceIndex) const
{
    for (const auto &d : m_devices) {
        if (d->simDevice()->uniqueId() == uniqueId && d->interfaceIndex() == interfaceIndex)
            return d;
    }
    return nullptr;
}
