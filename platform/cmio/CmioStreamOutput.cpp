/*
 * Keeps one registered factory and settles the process's output on the first request: a factory
 * installed later has no effect, even when that first answer was null.
 */
#include "CmioStreamOutput.h"

#include <mutex>

namespace {
std::mutex s_mutex;
CmioStreamOutput::Factory s_factory = nullptr;
} // namespace

void CmioStreamOutput::install(Factory factory)
{
    std::lock_guard<std::mutex> g(s_mutex);
    s_factory = factory;
}

CmioStreamOutput *CmioStreamOutput::shared()
{
    static std::once_flag once;
    static CmioStreamOutput *output = nullptr;
    std::call_once(once, [] {
        Factory factory;
        {
            // Copied out so that the factory runs without the lock and may itself call install().
            std::lock_guard<std::mutex> g(s_mutex);
            factory = s_factory;
        }
        if (factory)
            output = factory();
    });
    return output;
}
