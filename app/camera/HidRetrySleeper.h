#pragma once

#include <functional>

// The pause between two tries of a HID read. The retry loops can run up to
// 30000 tries, so tests replace the pause to count tries without waiting.
class HidRetrySleeper
{
public:
    using Function = std::function<void(unsigned microseconds)>;

    // An empty function restores the real sleep.
    static void set(Function f);
    static void sleep(unsigned microseconds);
};
