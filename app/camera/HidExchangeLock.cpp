#include "HidExchangeLock.h"

#include <map>

std::shared_ptr<HidExchangeLock::Mutex> HidExchangeLock::of(const void *device)
{
    if (!device)
        return nullptr;
    // Entries are never dropped: a device that comes back at a reused
    // address merely shares a lock that nobody else holds.
    static std::mutex mapLock;
    static std::map<const void *, std::shared_ptr<Mutex>> locks;
    std::lock_guard<std::mutex> guard(mapLock);
    std::shared_ptr<Mutex> &slot = locks[device];
    if (!slot)
        slot = std::make_shared<Mutex>();
    return slot;
}
