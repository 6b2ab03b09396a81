#pragma once

// A camera object for the command tests: UVC requests go to the simulated
// camera as the back end sends them; HID reports go to a simulated
// device's HID facet framed as the camera back end frames them (510 bytes
// [id, tag, data] without a selector, 32 bytes [id, tag, selector, data]
// with one), and its replies wait in a queue that the reads take from, one
// reply per read, handing bytes from reply byte 1 on.

#include "BackEndZir.h"

#include "hid/sim/SimHidFacet.h"
#include "sim/SimVendorHid.h"
#include "sim/SimWorld.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

class HidRoadZir : public BackEndZir
{
public:
    HidRoadZir(int index, SimDevicePtr hidDevice) : BackEndZir(index), m_device(std::move(hidDevice)) {}

    // The device's name as getDeviceInfo reports it (empty: the bound
    // camera's own).
    void setName(const QString &n)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_name = n;
    }
    std::atomic<bool> busy{false}; // isHidBlocked

    UVCZirDeviceInfo getDeviceInfo() override
    {
        UVCZirDeviceInfo info = BackEndZir::getDeviceInfo();
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_name.isEmpty())
            info.name = m_name;
        return info;
    }

    SimHidFacet *facet() const { return m_device ? m_device->facet<SimHidFacet>() : nullptr; }

    void reOpenHid(int type) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        SimHidFacet *f = facet();
        if (f && type >= 0 && type < f->interfaces().size())
            m_interface = type;
    }
    int getHidDeviceType() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_interface;
    }
    int setGenHidProperty2(int reportId, int tag, const void *data, int length) override
    {
        QByteArray report(510, '\0');
        report[0] = char(reportId);
        report[1] = char(tag);
        if (data && length > 0)
            report.replace(2, qMin(length, 508), QByteArray(static_cast<const char *>(data), qMin(length, 508)));
        return send(report);
    }
    int setGenHidProperty(int reportId, int tag, int selector, const void *data, int length) override
    {
        QByteArray report(32, '\0');
        report[0] = char(reportId);
        report[1] = char(tag);
        report[2] = char(selector);
        if (data && length > 0)
            report.replace(3, qMin(length, 29), QByteArray(static_cast<const char *>(data), qMin(length, 29)));
        return send(report);
    }
    int getGenHidProperty(int reportId, int, void *buffer, int length, int) override
    {
        QByteArray reply;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (reportId == 7 || m_replies.isEmpty())
                return -1;
            reply = m_replies.takeFirst();
        }
        const int n = qMin(length, reply.size() - 1);
        if (n > 0)
            std::memcpy(buffer, reply.constData() + 1, size_t(n));
        return quint8(reply[0]) == reportId ? 0 : -1;
    }
    int setExHidProperty(const char *report, int length) override
    {
        return send(QByteArray(report, length)) == 0 ? 0 : -1;
    }
    void flushHidReports() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_replies.clear();
        ++m_flushes;
    }
    // As the camera back end does: the call clears the busy state.
    void setHidBlocked(bool blocked) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_blockedCalls.append(blocked);
        busy = false;
    }
    bool isHidBlocked() override { return busy.load(); }
    QList<bool> blockedCalls() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_blockedCalls;
    }

private:
    int send(const QByteArray &report)
    {
        SimHidFacet *f = facet();
        if (!f)
            return -1;
        int iface = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            iface = m_interface;
        }
        const QList<QByteArray> replies = f->answer(iface, quint8(report[0]), report);
        std::lock_guard<std::mutex> guard(m_lock);
        m_replies.append(replies);
        return 0;
    }

    SimDevicePtr m_device;
    mutable std::mutex m_lock;
    QString m_name;
    int m_interface = 0;
    QList<QByteArray> m_replies;
    QList<bool> m_blockedCalls;
    int m_flushes = 0;
};
