#pragma once

// The platform layer's start-up: picks the back ends once for the process and
// registers them with the stand-in interfaces (usb, hid, capture, audio, system,
// hotkeys). Each deliverable calls install() first in main, before anything
// asks an interface for its back end.
class Platform
{
public:
    // The back ends ORBICON_PLATFORM names: "sim" (also when unset) the
    // simulated device world, whose "system" section also drives the
    // network, running-program and sleep detectors; "linux" takes those
    // from the machine (routing socket, /proc, logind), grabs the hot keys
    // on the X display, writes the camera extension's stream into the
    // "Orbicon Virtual Camera" loopback device and, having no device
    // back ends yet, the simulated devices with a warning. Both start the
    // relays, agents and extension as real programs. Any other name stops
    // the process. Later calls do nothing.
    static void install();

    // The back-end set install() registered ("sim"); empty before it ran.
    static const char *installedName();
};
