#pragma once

#include <mutex>
#include <utility>

// The handler slots of a client's receiver: a slot is set and read under one
// lock and its handler runs after the lock is released, so a handler may set
// handlers itself and a slow one holds up no other slot's setter.
class XPCReceiverHandlers
{
protected:
    template<typename F>
    void set(F &slot, F handler)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        slot = std::move(handler);
    }

    // Drops the call when the slot is empty.
    template<typename F, typename... Args>
    void fire(const F &slot, Args &&...args)
    {
        F handler;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            handler = slot;
        }
        if (handler)
            handler(std::forward<Args>(args)...);
    }

private:
    std::mutex m_mutex;
};
