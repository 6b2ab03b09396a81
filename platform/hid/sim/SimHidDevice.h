#pragma once

#include "hid/HidDeviceRef.h"
#include "hid/HidReportQueue.h"
#include "SimHidFacet.h"
#include "sim/SimDevice.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <memory>
#include <mutex>


// One HID interface of a simulated device. Input reports (replies of the
// facet's responder and pushed reports) wait in a queue and are handled on
// the thread the device is scheduled on: by a queued call there, as an event
// loop would, or at once by runLoopRunOnce() on that thread.
class SimHidDevice : public HidDeviceRef, public std::enable_shared_from_this<SimHidDevice>
{
public:
    SimHidDevice(SimDevicePtr device, SimHidFacet *facet, int interfaceIndex);
    ~SimHidDevice() override;

    QVariant property(const QString &key) const override;
    int open() override;
    int close() override;
    bool isOpen() const override;
    void scheduleWithRunLoop() override;
    void unscheduleFromRunLoop() override;
    void registerInputReportCallback(InputReportCallback callback, int bufferLength) override;
    void registerRemovalCallback(std::function<void()> callback) override;
    void runLoopRunOnce() override;
    int setReport(int reportId, const unsigned char *bytes, int length) override;
    bool sameDevice(const HidDeviceRef &other) const override;

    SimDevicePtr simDevice() const { return m_device; }
    int interfaceIndex() const { return m_index; }
    // False when the interface is not open: the report is lost.
    bool enqueueInputReport(const QByteArray &report);
    int pendingReports() const;
    void deviceWasRemoved();

private:
    SimDevicePtr m_device;
    SimHidFacet *m_facet;
    int m_index;
    SimHidFacet::Interface m_identity;

    mutable std::mutex m_lock;
    bool m_open = false;
    bool m_removed = false;
    const std::shared_ptr<HidReportQueue> m_reports = std::make_shared<HidReportQueue>();
};
