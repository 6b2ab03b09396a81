#pragma once

// The product's camera object over the simulated world, with the knobs the
// command tests turn: the model name and device type getDeviceInfo reports
// (empty name, negative type: the bound device's own), extension-unit
// requests kept on UVC, generic HID writes that fail next, audio-class
// values a device without them would give, and records of the HID
// interfaces, audio-class calls and blocking calls asked for. Video calls,
// which the product's object does not drive yet, are recorded as texts
// ("callback <user>", "start <index> <w>x<h>", "ksc <index> <w>x<h>") and
// answer success.

#include "MacUVCZir.h"

#include <QList>
#include <QMap>
#include <QStringList>

#include <atomic>
#include <mutex>

class WorldZir : public MacUVCZir
{
public:
    explicit WorldZir(int index) : MacUVCZir(index) { setExPropertyViaHid(false); }

    void setName(const QString &n)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_name = n;
    }
    std::atomic<int> deviceType{-1};

    UVCZirDeviceInfo getDeviceInfo() override
    {
        UVCZirDeviceInfo info = MacUVCZir::getDeviceInfo();
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_name.isEmpty())
            info.name = m_name;
        if (deviceType >= 0)
            info.deviceType = deviceType;
        return info;
    }
    void reOpenHid(int type) override
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_reopens.append(type);
        }
        MacUVCZir::reOpenHid(type);
    }
    QList<int> reopens() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_reopens;
    }

    std::atomic<int> writeFailures{0};
    int setGenHidProperty(int reportId, int tag, int selector, const void *data, int length) override
    {
        return failWrite() ? -1 : MacUVCZir::setGenHidProperty(reportId, tag, selector, data, length);
    }
    int setGenHidProperty2(int reportId, int tag, const void *data, int length) override
    {
        return failWrite() ? -1 : MacUVCZir::setGenHidProperty2(reportId, tag, data, length);
    }

    int getUACHidProperty(int selector, void *buffer, int length) override
    {
        qint64 v = -1;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_uac.append(QStringLiteral("get %1/%2").arg(selector).arg(length));
            v = m_uacValues.value(selector, -1);
        }
        if (v < 0)
            return MacUVCZir::getUACHidProperty(selector, buffer, length);
        for (int i = 0; i < length; ++i)
            static_cast<unsigned char *>(buffer)[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
        return 0;
    }
    int setUACHidProperty(int selector, const void *data, int length) override
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_uac.append(QStringLiteral("set %1:%2").arg(selector).arg(
                QString::fromLatin1(QByteArray(static_cast<const char *>(data), length).toHex())));
        }
        MacUVCZir::setUACHidProperty(selector, data, length);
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

    void setHidBlocked(bool blocked) override
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_blockedCalls.append(blocked);
        }
        MacUVCZir::setHidBlocked(blocked);
    }
    QList<bool> blockedCalls() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_blockedCalls;
    }

    int setVideoCallback(VideoFrameCallback callback, int user) override
    {
        if (!callback)
            return -1;
        return recordVideo(QStringLiteral("callback %1").arg(user));
    }
    int startVideoStream(int index, int width, int height) override
    {
        return recordVideo(QStringLiteral("start %1 %2x%3").arg(index).arg(width).arg(height));
    }
    int startKSCStream(int index, int width, int height) override
    {
        return recordVideo(QStringLiteral("ksc %1 %2x%3").arg(index).arg(width).arg(height));
    }
    QStringList videoCalls() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_video;
    }

private:
    int recordVideo(const QString &call)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_video << call;
        return 0;
    }

    bool failWrite()
    {
        int n = writeFailures.load();
        while (n > 0 && !writeFailures.compare_exchange_weak(n, n - 1)) {
        }
        return n > 0;
    }

    mutable std::mutex m_lock;
    QString m_name;
    QList<int> m_reopens;
    QStringList m_uac;
    QMap<int, qint64> m_uacValues;
    QList<bool> m_blockedCalls;
    QStringList m_video;
};
