#pragma once

// A camera object for the command tests: UVC requests go to the simulated
// camera as UsbControlUVCZir sends them; HID reports go to a simulated
// device's HID facet framed as the camera back end frames them (510 bytes
// [id, tag, data] without a selector, 32 bytes [id, tag, selector, data]
// with one), and its replies wait in a queue that the reads take from, one
// reply per read, handing bytes from reply byte 1 on.

#include "UsbControlUVCZir.h"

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

class HidRoadZir : public UsbControlUVCZir
{
public:
    HidRoadZir(int index, SimDevicePtr hidDevice) : UsbControlUVCZir(index), m_device(std::move(hidDevice)) {}

    // The device's name and type as getDeviceInfo reports them (empty name:
    // the bound camera's own).
    void setName(const QString &n)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_name = n;
    }
    std::atomic<int> deviceType{-1};
    std::atomic<bool> busy{false};      // isHidBlocked
    std::atomic<int> writeFailures{0};  // generic writes that fail next

    UVCZirDeviceInfo getDeviceInfo() override
    {
        UVCZirDeviceInfo info = UsbControlUVCZir::getDeviceInfo();
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_name.isEmpty())
            info.name = m_name;
        if (deviceType >= 0)
            info.deviceType = deviceType;
        return info;
    }

    SimHidFacet *facet() const { return m_device ? m_device->facet<SimHidFacet>() : nullptr; }

    void reOpenHid(int type) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_reopens.append(type);
        SimHidFacet *f = facet();
        if (f && type >= 0 && type < f->interfaces().size())
            m_interface = type;
    }
    int getHidDeviceType() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_interface;
    }
    QList<int> reopens() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_reopens;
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
            QList<QByteArray> &queue = reportId == 7 ? m_keys : m_replies;
            if (queue.isEmpty())
                return -1;
            reply = queue.takeFirst();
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
    int getUACHidProperty(int selector, void *buffer, int length) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_uac.append(QStringLiteral("get %1/%2").arg(selector).arg(length));
        const qint64 v = m_uacValues.value(selector, -1);
        if (v < 0)
            return -1;
        for (int i = 0; i < length; ++i)
            static_cast<unsigned char *>(buffer)[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
        return 0;
    }
    int setUACHidProperty(int selector, const void *data, int length) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_uac.append(QStringLiteral("set %1:%2").arg(selector).arg(
            QString::fromLatin1(QByteArray(static_cast<const char *>(data), length).toHex())));
        return 0;
    }
    void setUacValue(int selector, qint64 v)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_uacValues.insert(selector, v);
    }
    QStringList uacCalls() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_uac;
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

    // Video calls as a list of texts ("callback <user>", "start <w>x<h>", ...).
    int setVideoCallback(VideoFrameCallback callback, int user) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!callback)
            return -1;
        m_video << QStringLiteral("callback %1").arg(user);
        return 0;
    }
    int startVideoStream(int index, int width, int height) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_video << QStringLiteral("start %1 %2x%3").arg(index).arg(width).arg(height);
        return 0;
    }
    int startKSCStream(int index, int width, int height) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_video << QStringLiteral("ksc %1 %2x%3").arg(index).arg(width).arg(height);
        return 0;
    }
    QStringList videoCalls() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_video;
    }

    // A reply the device sent by itself, and a remote-control key report.
    void pushReply(const QByteArray &reply)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_replies.append(reply);
    }
    void pushKey(const QByteArray &report)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_keys.append(report);
    }

private:
    int send(const QByteArray &report)
    {
        if (writeFailures.load() > 0) {
            --writeFailures;
            return -1;
        }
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
    QList<int> m_reopens;
    QList<QByteArray> m_replies;
    QList<QByteArray> m_keys;
    QList<bool> m_blockedCalls;
    QStringList m_uac;
    QStringList m_video;
    QMap<int, qint64> m_uacValues;
    int m_flushes = 0;
};
