#pragma once

#include "AudioPlayThrough.h"
#include "MacAudioControlSync.h"
#include "ZoltAudioDevice.h"

#include <QString>

#include <functional>
#include <memory>

// The process-wide play-through state and the operations on it. Main makes
// one State and installs it; every operation runs on the main thread.
class AudioPlayThroughWrapper
{
public:
    static const QString RTSPAudioStreamName; // "Zolt RTSPAudioStream"
    static const QString DefaultMakerName;    // "Zolt TX12"

    struct State
    {
        ZoltAudioDevice origin;   // the device the user hears the computer on
        QString makerOutputName;  // last device-added name
        bool rtsp = false;
        bool activating = false;
        MacAudioControlSync controlSync;
        std::unique_ptr<AudioPlayThrough> engine;
    };

    // Not owned; null to end.
    static void install(State *state);
    static State *state();

    static void ActivateOnReceivingAudioBuffer(const AudioPlayThrough::BufferHandler &handler);
    static void Deactivate();
    static void DeactivateCompletionHandler(const std::function<void()> &completion);
    static bool SetZoltOutputDevice(const QString &name);
    static void SetPlaySoundsDevice(const QString &uid);
    static void ReceiveMicrophoneData(const QByteArray &bytes);
    static QString GetCurrentSystemOutputName();
    static QString GetCurrentSystemOutputUID();
    // False when the driver could not become the default output.
    static bool ProcessAudioControlSync();
    static void ProcessAudioPlayThrough(const AudioPlayThrough::BufferHandler &handler);

    static PcmDeviceInfo GetDriverInputInfo();
    static PcmDeviceInfo GetDriverVMicOutputInfo();
    static PcmDeviceInfo GetDefaultOutputInfo();
    static PcmDeviceInfo GetZoltDeviceInfo();

    // enableSpeakerSource of the settings file: -1 without the file, 0 without the key.
    static int speakerSourceSetting();

private:
    static void logDevices(const char *form, const char *function);
    static void deactivateSteps();
};
