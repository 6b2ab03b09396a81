#include "SimHidDevice.h"

#include <QMetaObject>
#include <QThread>

SimHidDevice::SimHidDevice(SimDevicePtr device, SimHidFacet *facet, int interfaceIndex)
    : m_device(std::move(device)), m_facet(facet), m_index(interfaceIndex)
{
    const QList<SimHidFacet::Interface> list = facet->interfaces();
    if (interfaceIndex >= 0 && interfaceIndex < list.size())
        m_identity = list[interfaceIndex];
}

SimHidDevice::~SimHidDevice()
{
    if (m_context)
        m_context->deleteLater();
}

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

void SimHidDevice::scheduleWithRunLoop()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_context)
        m_context->deleteLater();
    m_context = new QObject;
    m_scheduledThread = QThread::currentThread();
    // Reports that waited for a run loop are handled there now.
    for (int i = 0; i < m_pending.size(); ++i) {
        std::weak_ptr<SimHidDevice> weak = weak_from_this();
        QMetaObject::invokeMethod(m_context, [weak] {
            if (auto self = weak.lock())
                self->deliverOne();
        }, Qt::QueuedConnection);
    }
}

void SimHidDevice::unscheduleFromRunLoop()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_context)
        m_context->deleteLater();
    m_context = nullptr;
    m_scheduledThread = nullptr;
}

void SimHidDevice::registerInputReportCallback(InputReportCallback callback, int bufferLength)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_callback = std::move(callback);
    m_bufferLength = bufferLength;
}

void SimHidDevice::registerRemovalCallback(std::function<void()> callback)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_removal = std::move(callback);
}

bool SimHidDevice::enqueueInputReport(const QByteArray &report)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_removed || !m_open)
        return false;
    m_pending.append(report);
    if (!m_context)
        return true;
    std::weak_ptr<SimHidDevice> weak = weak_from_this();
    QMetaObject::invokeMethod(m_context, [weak] {
        if (auto self = weak.lock())
            self->deliverOne();
    }, Qt::QueuedConnection);
    return true;
}

int SimHidDevice::pendingReports() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pending.size();
}

bool SimHidDevice::deliverOne()
{
    QByteArray report;
    InputReportCallback callback;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_pending.isEmpty() || !m_scheduledThread || QThread::currentThread() != m_scheduledThread)
            return false;
        report = m_pending.takeFirst();
        callback = m_callback;
        if (report.size() > m_bufferLength)
            report.truncate(m_bufferLength);
    }
    if (callback)
        callback(reinterpret_cast<const unsigned char *>(report.constData()), report.size());
    return true;
}

void SimHidDevice::runLoopRunOnce() { deliverOne(); }

int SimHidDevice::setReport(int reportId, const unsigned char *bytes, int length)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_removed || !m_device->isAttached())
            return HidReturn::NoDevice;
        if (!m_open)
            return HidReturn::NotOpen;
    }
    const QByteArray report(reinterpret_cast<const char *>(bytes), length);
    const QList<QByteArray> replies = m_facet->answer(m_index, reportId, report);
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
        m_pending.clear();
        removal = m_removal;
    }
    if (removal)
        removal();
}
