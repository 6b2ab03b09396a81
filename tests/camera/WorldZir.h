#pragma once

// The product's camera object over the simulated world, with the knobs the
// command tests turn: the model name and device type getDeviceInfo reports
// (empty name, negative type: the bound device's own), extension-unit
// requests kept on UVC, and a record of the HID interfaces asked for.

#include "MacUVCZir.h"

#include <QList>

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

private:
    mutable std::mutex m_lock;
    QString m_name;
    QList<int> m_reopens;
};
