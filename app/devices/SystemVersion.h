#pragma once

// The system version that the version-dependent branches test. Linux has no
// macOS version; the system behaves as version 13: the device-discovery
// query and dash-free removal ids of 12 and later, and the virtual camera of
// the program's plug-in ("Zolt Device"), as the camera side identifies it.
// Tests can change it.
class SystemVersion
{
public:
    static int majorVersion();
    static int minorVersion();
    static int patchVersion();
    static void set(int major, int minor = 0, int patch = 0);
};
