#pragma once

#include "GuiStallScope.h"

#include <memory>
#include <mutex>

// One lock per HID device, held across a request and its reply. Requests and
// replies of one device share its reply buffers, whichever camera object or
// thread sends them, so a lock per camera object cannot keep two exchanges
// apart. Recursive: an exchange held by a caller contains the back end's own
// locked steps.
class HidExchangeLock
{
public:
    using Mutex = std::recursive_mutex;

    // The lock of a device (any stable address that stands for it); null
    // for none.
    static std::shared_ptr<Mutex> of(const void *device);
};

// Holds the exchange lock of one device for a scope; holds nothing without a device.
class HidExchangeHold
{
public:
    HidExchangeHold() = default;
    explicit HidExchangeHold(std::shared_ptr<HidExchangeLock::Mutex> mutex) : m_mutex(std::move(mutex))
    {
        if (m_mutex && !m_mutex->try_lock()) {
            // Another thread's exchange with the device runs: named for the stall meter.
            const GuiStallScope waiting("wait for", "HID exchange lock");
            m_mutex->lock();
        }
    }
    ~HidExchangeHold()
    {
        if (m_mutex)
            m_mutex->unlock();
    }
    HidExchangeHold(HidExchangeHold &&other) noexcept : m_mutex(std::move(other.m_mutex)) { other.m_mutex.reset(); }
    HidExchangeHold &operator=(HidExchangeHold &&) = delete;
    HidExchangeHold(const HidExchangeHold &) = delete;
    HidExchangeHold &operator=(const HidExchangeHold &) = delete;

    bool holds() const { return m_mutex != nullptr; }

private:
    std::shared_ptr<HidExchangeLock::Mutex> m_mutex;
};
