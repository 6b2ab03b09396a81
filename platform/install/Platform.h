#pragma once

// The platform layer's start-up: picks the back ends once for the process and
// registers them with the stand-in interfaces (usb, hid, capture, audio, system,
// hotkeys). Each deliverable calls install() first in main, before anything
// asks an interface for its back end.
class Platform
{
public:
    // The back ends ORBICON_PLATFORM names: "sim" (also when unset) the
    // simulated device world; "linux" has no back ends yet and falls back to
    // the simulated ones with a warning. Any other name stops the process.
    // Later calls do nothing.
    static void install();

    // The back-end set install() registered ("sim"); empty before it ran.
    static const char *installedName();
};
