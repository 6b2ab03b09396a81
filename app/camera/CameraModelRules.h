#pragma once

#include <QString>

// Model-dependent choices of the camera commands, answered from the model
// table: most by the row the device name belongs to (ModelTraits::forName,
// ignoring case), the preset-picture, wide-view and poll choices only for
// the exact model name.
class CameraModelRules
{
public:
    // Whether option traffic of this model goes to the audio HID interface.
    static bool usesAudioHid(const QString &name);

    // Home position (kind 2, selector 25) as the model stores it.
    static bool mapsHomePosition(const QString &name);
    static int homePositionToDevice(const QString &name, int index);
    static int homePositionFromDevice(const QString &name, int stored);

    // Sleep position (kind 2, selector 27) as the model stores it.
    static int sleepPositionToDevice(const QString &name, int value);
    static int sleepPositionFromDevice(const QString &name, int stored);

    // Code of the factory reset (kind 1, selector 26).
    static int factoryResetCode(const QString &name, int deviceType);

    // Models that send preset pictures and the wide view over HID.
    static bool sendsPresetPictures(const QString &name);
    static bool sendsWideView(const QString &name);

    // Interval of the video-in-use poll of a preview stream.
    static int videoUsedPollMs(const QString &name);

    // The speakerphone that reports talker coordinates.
    static bool reportsTalkerCoordinates(const QString &name);
};
