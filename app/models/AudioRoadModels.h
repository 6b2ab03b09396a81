#pragma once

#include <QString>

// The model choices of the hub's audio road and link readers, as tests on
// the device names of the hub's list. Kept as data in AudioRoadModels.cpp.
class AudioRoadModels
{
public:
    // The speakerphone whose talker positions make a link of their own.
    static bool givesMicLinkRecord(const QString &name);
    // The camera keeps microphone links in its own options; the others are
    // not asked (each failing read would hold up a device-list update).
    static bool keepsLinkSettings(const QString &name);
    // The camera keeps its link options behind its video HID interface.
    static bool readsLinkOptionsOnVideoHid(const QString &name);
    // The camera whose free edge set lets the speakerphone track in 3-D
    // (the whole name, letter case respected).
    static bool hostsThreeDTracking(const QString &name);
    // Output devices that are never offered as a speaker source: the
    // play-through camera (letter case ignored) and the virtual driver's
    // two devices (letter case respected).
    static bool hiddenAsSpeakerSource(const QString &name);
};
