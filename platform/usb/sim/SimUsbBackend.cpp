/*
 * Turns attach and detach events of the simulated world into USB arrivals and removals, and lists
 * the devices present. Listings and arrivals both go through wrap(), so they hand out the same
 * object for a device. A detach takes that object out of the map, so a later wrap() starts afresh
 * with closed interfaces.
 */
#include "SimUsbBackend.h"

#include "SimUsbDevice.h"

#include "sim/SimWorld.h"

namespace {
// The program's own virtual camera is published by its plug-in, not plugged in.
bool onUsb(const SimDevicePtr &d) { return !d->config().value(QStringLiteral("ownVirtualCamera")).toBool(); }
} // namespace

SimUsbBackend::SimUsbBackend()
{
    SimWorld *world = SimWorld::instance();
    connect(world, &SimWorld::deviceAttached, this, [this](SimDevicePtr d) {
                if (onUsb(d))
                    emit deviceArrived(wrap(d));
            },
            Qt::DirectConnection);
    connect(world, &SimWorld::deviceDetached, this,
            [this](SimDevicePtr d) {
                if (!onUsb(d))
                    return;
                std::shared_ptr<SimUsbDevice> w;
                {
                    // Released before the emit: a directly connected slot may call devices(),
                    // which locks this same non-recursive mutex.
                    std::lock_guard<std::mutex> guard(m_lock);
                    w = m_wrappers.take(d.get());
                }
                // A device never listed or announced has no wrapper; this one serves the signal
                // and is not stored.
                if (!w)
                    w = std::make_shared<SimUsbDevice>(d);
                emit deviceRemoved(w);
            },
            Qt::DirectConnection);
}

std::shared_ptr<SimUsbDevice> SimUsbBackend::wrap(const SimDevicePtr &device)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_wrappers.find(device.get());
    if (it != m_wrappers.end())
        return it.value();
    auto w = std::make_shared<SimUsbDevice>(device);
    m_wrappers.insert(device.get(), w);
    return w;
}

QList<UsbDevicePtr> SimUsbBackend::devices()
{
    QList<UsbDevicePtr> list;
    for (const SimDevicePtr &d : SimWorld::instance()->devices())
        if (onUsb(d))
            list.append(wrap(d));
    return list;
}
