/*
 * Holds the reported version in three separate atomics, so a reader during set can meet a new
 * major with an old minor.
 */
#include "SystemVersion.h"

#include <atomic>

namespace {
std::atomic<int> s_major{13};
std::atomic<int> s_minor{0};
std::atomic<int> s_patch{0};
} // namespace

int SystemVersion::majorVersion() { return s_major; }
int SystemVersion::minorVersion() { return s_minor; }
int SystemVersion::patchVersion() { return s_patch; }

void SystemVersion::set(int major, int minor, int patch)
{
    s_major = major;
    s_minor = minor;
    s_patch = patch;
}
