/*
 * Presents one interface of a simulated device to the host: it can be opened, written to and
 * removed, and it hands input reports to a queue. An output report goes from setReport() to the
 * facet's answer(), and the replies return through enqueueInputReport(), the way pushed reports
 * also come. The open and removed flags share m_lock, and a report passes only while the handle is
 * open and not removed.
 */
#include "SimHidDevice.h"


SimHidDevice::SimHidDevice(SimDevicePtr device, SimHidFacet *facet, int interfaceIndex)
    : m_device(std::move(device)), m_facet(facet), m_index(interfaceIndex)
{
    // An index outside the list leaves the default identity, with product id 0, rather than
    // failing.
    const QList<SimHidFacet::Interface> list = facet->interfaces();
    if (interfaceIndex >= 0 && interfaceIndex < list.size())
        m_identity = list[interfaceIndex];
}

SimHidDevice::~SimHidDevice() = default;

QVariant SimHidDevice::property(const QString &key) const
{
    if (key == HidKey::VendorID)
        return QVariant(qlonglong(m_device->vendorId()));
    if (key == HidKey::ProductID)
        return QVariant(qlonglong(m_identity.productId));
    if (key == HidKey::Manufacturer)
        return m_identity.manufacturer;
    if (key == HidKey::Product)
        return m_identity.product;
    if (key == HidKey::SerialNumber)
        return m_identity.serialNumber;
    if (key == HidKey::LocationID)
        return QVariant(qlonglong(m_identity.locationId));
    return QVariant();
}

int SimHidDevice::open()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_removed)
        return HidReturn::NoDevice;
    // Asked while m_lock is held, so the lock order is this one, then the facet's. The facet must
    // therefore not call a handle while holding its own lock.
    if (m_facet->openFails())
        return HidReturn::ExclusiveAccess;
    m_open = true;
    return HidReturn::Success;
}

int SimHidDevice::close()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_open)
        return HidReturn::NotOpen;
    m_open = false;
    return HidReturn::Success;
}

bool SimHidDevice::isOpen() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_open;
}

void SimHidDevice::scheduleWithRunLoop() { m_reports->schedule(); }

void SimHidDevice::unscheduleFromRunLoop() { m_reports->unschedule(); }

void SimHidDevice::registerInputReportCallback(InputReportCallback callback, int bufferLength)
{
    m_reports->setCallback(std::move(callback), bufferLength);
}

void SimHidDevice::registerRemovalCallback(std::function<void()> callback) { m_reports->setRemoval(std::move(callback)); }

bool SimHidDevice::enqueueInputReport(const QByteArray &report)
{
    // The check and the push share one lock, so no report enters the queue once close() or a
    // removal has set its flag.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_removed || !m_open)
        return false;
    m_reports->push(report);
    return true;
}

int SimHidDevice::pendingReports() const { return m_reports->pending(); }

void SimHidDevice::runLoopRunOnce() { m_reports->deliverOne(); }

int SimHidDevice::setReport(int reportId, const unsigned char *bytes, int length)
{
    {
        // Held only for the checks: enqueueInputReport() below takes the same non-recursive mutex.
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_removed || !m_device->isAttached())
            return HidReturn::NoDevice;
        if (!m_open)
            return HidReturn::NotOpen;
    }
    const QByteArray report(reinterpret_cast<const char *>(bytes), length);
    const QList<QByteArray> replies = m_facet->answer(m_index, reportId, report);
    // A reply is dropped if the handle was closed or removed meanwhile, yet the send still counts
    // as a success.
    for (const QByteArray &reply : replies)
        enqueueInputReport(reply);
    return HidReturn::Success;
}

bool SimHidDevice::sameDevice(const HidDeviceRef &other) const
{
    const auto *o = dynamic_cast<const SimHidDevice *>(&other);
    return o && o->m_device == m_device && o->m_index == m_index;
}

void SimHidDevice::deviceWasRemoved()
{
    std::function<void()> removal;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_removed = true;
        removal = m_reports->removed();
    }
    // Called with the lock released, so the callback may itself use isOpen() or close() on this
    // handle.
    if (removal)
        removal();
}
