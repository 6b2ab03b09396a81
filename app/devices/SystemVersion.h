#pragma once

// The system version that the version-dependent branches test. Linux has no
// macOS version; the system behaves as the newest one it knows (14), which
// tests can change.
class SystemVersion
{
public:
    static int majorVersion();
    static int minorVersion();
    static int patchVersion();
    static void set(int major, int minor = 0, int patch = 0);
};
