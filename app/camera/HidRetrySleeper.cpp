/*
 * Pauses the calling thread, or calls the stored replacement function instead if there is one.
 */
#include "HidRetrySleeper.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace {
std::mutex g_lock;
HidRetrySleeper::Function g_function;
} // namespace

void HidRetrySleeper::set(Function f)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_function = std::move(f);
}

void HidRetrySleeper::sleep(unsigned microseconds)
{
    // Copied so that the pause runs without holding the lock.
    Function f;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        f = g_function;
    }
    if (f)
        f(microseconds);
    else
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}
