#pragma once

#include <QObject>
#include <QString>

// The speakerphone functions of a device: its settings as audio-class HID
// reports (one report per setting), the status word of chained units, mutes
// and phone line, and the audio device's volumes and mutes through the back
// end. Operations answer 0 on success and -1 on failure unless noted. Every
// owner makes its own, on the GUI thread; the camera object is looked up in
// the registry on every call.
class IfPhone : public QObject
{
    Q_OBJECT
public:
    // The audio-class reports of the settings.
    enum Report {
        StatusReport = 1,
        GainControl = 2,
        EchoCancellation = 3,
        NoiseSuppression = 4,
        KeyboardNoiseSuppression = 5,
        PhoneInJack = 6,
        ExpansionMicMute = 7,
        WallPowerSleep = 8,
        CeilingMount = 9,
        FactoryDefault = 10,
        AutoTune = 11,
        AutoTuneProgress = 12,
        AutoTuneResult = 13,
        CameraBinding = 34,
        DisableDeviceButtons = 35,
        DisplayLinkMode = 36,
        AutoPowerOn = 37,
        IpAddress = 41,
        ResetPassword = 43,
        AudioFence = 45,
        Beamforming = 46,
        FactoryDefaultLater = 49,
    };
    static constexpr int kIpAddressLength = 32;
    static constexpr int kResetPasswordValue = 0x2C;

    explicit IfPhone(QObject *parent = nullptr, int cameraIndex = 255);

    int getGainControl(int *value) { return getSetting(GainControl, value); }
    int setGainControl(int value) { return setSetting(GainControl, value); }
    int getEchoCancellation(int *value) { return getSetting(EchoCancellation, value); }
    int setEchoCancellation(int value) { return setSetting(EchoCancellation, value); }
    int getNoiseSuppression(int *value) { return getSetting(NoiseSuppression, value); }
    int setNoiseSuppression(int value) { return setSetting(NoiseSuppression, value); }
    int getKeyboardNoiseSuppression(int *value) { return getSetting(KeyboardNoiseSuppression, value); }
    int setKeyboardNoiseSuppression(int value) { return setSetting(KeyboardNoiseSuppression, value); }
    int getPhoneInJack(int *value) { return getSetting(PhoneInJack, value); }
    int setPhoneInJack(int value) { return setSetting(PhoneInJack, value); }
    int getExpansionMicMute(int *value) { return getSetting(ExpansionMicMute, value); }
    int setExpansionMicMute(int value) { return setSetting(ExpansionMicMute, value); }
    int getWallPowerSleep(int *value) { return getSetting(WallPowerSleep, value); }
    int setWallPowerSleep(int value) { return setSetting(WallPowerSleep, value); }
    int getCeilingMount(int *value) { return getSetting(CeilingMount, value); }
    int setCeilingMount(int value) { return setSetting(CeilingMount, value); }
    int getDisableDeviceButtons(int *value) { return getSetting(DisableDeviceButtons, value); }
    int setDisableDeviceButtons(int value) { return setSetting(DisableDeviceButtons, value); }
    int getDisplayLinkMode(int *value) { return getSetting(DisplayLinkMode, value); }
    int setDisplayLinkMode(int value) { return setSetting(DisplayLinkMode, value); }
    int getAutoPowerOn(int *value) { return getSetting(AutoPowerOn, value); }
    int setAutoPowerOn(int value) { return setSetting(AutoPowerOn, value); }
    int getAudioFence(int *value) { return getSetting(AudioFence, value); }
    int setAudioFence(int value) { return setSetting(AudioFence, value); }
    int getBeamforming(int *value) { return getSetting(Beamforming, value); }
    int setBeamforming(int value) { return setSetting(Beamforming, value); }

    // One-byte setting of a report: the getter writes *value only on success;
    // the setter refuses negative values without sending.
    int getSetting(int report, int *value);
    int setSetting(int report, int value);

    void reOpenHid(int type);
    int startAutoTune();
    int stopAutoTune();
    int getAutoTuneProgress(int *progress);
    int getAutoTuneResult(int *result);
    // No range check: -1 sends 0xFF.
    int setCameraBinding(int value);
    // 32 bytes of the given camera's report 41 into text.
    int getIpAddress(char *text, int cameraIndex);
    int resetPassword();
    int setFactoryDefault(int cameraIndex);

    // Units counted from the status word (the main unit included where the
    // model counts it); 0 without a camera object, -1 without status.
    int getSpeakerphoneCount(int cameraIndex);
    int getExpansionCount(int *unitKind, int cameraIndex);

    // Answered from the last status word: 1 live, 0 muted, -1 no status.
    int getMicStatus();
    int getMicOneStatus() { return micBitStatus(4); }
    int getMicTwoStatus() { return micBitStatus(5); }
    int getMicThreeStatus() { return micBitStatus(6); }
    int getMicFourStatus() { return micBitStatus(7); }
    int getPhoneInEnabled() { return phoneBit(9); }
    int getPhoneInConnected() { return phoneBit(10); }
    int getPhoneInActive() { return phoneBit(11); }

    // The default camera object's audio device, whatever the camera index.
    int getSpeakerVolume();
    int setSpeakerVolume(int volume);
    int getOutputVolume(const QString &serial);
    int speakerMute(int set, int *mute);
    int getMicLevel();
    int setMicLevel(int level);
    int getMicMute();
    int setMicMute(int mute);

    int cameraIndexValue() const { return cameraIndex; }
    int statusWordValue() const { return statusWord; }

private:
    int readStatus();
    bool switchToAudioHid();
    int micBitStatus(int bit);
    int phoneBit(int bit);
    int writeByte(int report, int value);
    int writeReport(int report, const void *data, int length);

    int cameraIndex;
    int statusWord = 0;
};
