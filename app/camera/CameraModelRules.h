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

    // The back end's choices, asked with a record's model name or a HID
    // device's product text.
    // The speakerphone line, its expansion microphone included.
    static bool isSpeakerphone(const QString &name);
    static bool isLinkDongle(const QString &name);
    // Vendor HID replies read a second apart, the status up to 300 times;
    // with the long wait up to 30000 times.
    static bool pacesHidReplies(const QString &name);
    static bool waitsLongForHidStatus(const QString &name);
    // A vendor report of tag 13 gets no status reply.
    static bool skipsTag13Status(const QString &name);
    // Audio-class HID properties: the models that take them, and those that
    // take them only on the audio HID interface.
    static bool takesAudioClassHid(const QString &name);
    static bool needsAudioHidForAudioClass(const QString &name);
    // Exact name: extension-unit reads over HID only for selector 3.
    static bool readsExtensionOverHidOnlySelector3(const QString &name);
    // Exact name: preset pictures come over the video HID interface.
    static bool sendsPresetPicturesOnVideoHid(const QString &name);
};
