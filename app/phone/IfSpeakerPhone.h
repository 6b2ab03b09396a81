#pragma once

#include "IfBase.h"

#include <QFile>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class IfPhone;

// The speakerphone's audio self-tests: a recording played back through the
// device, the unit count and audio-board generation, and the audio dump
// pulled out of the device over vendor reports. GUI thread; the dump is
// driven by timers and processes events between packets, so the caller's
// own timers keep running.
class IfSpeakerPhone : public IfBase
{
    Q_OBJECT
public:
    using AudioCallback = void (*)(const unsigned char *data, int length);
    using Clock = std::function<qint64()>;

    // The longest a dump's readiness poll and file pull may take together.
    static constexpr int kDumpLimitMs = 300000;
    static constexpr int kPlaybackMs = 13000;

    IfSpeakerPhone(const QString &deviceName, const QString &deviceId, int cameraIndex);
    ~IfSpeakerPhone() override;

    // The recording's file: "audioRecod.raw" in the program's private runtime folder.
    static QString recordingPath();

    // 0 started, -1 without a default camera object or when the back end refuses.
    int startRecording(int durationMs, const QString &path);
    int startAudioRecording() { return 1; }
    // 1 started, 0 failed.
    int startPlaying(const QString &path);
    void stopPlaying() {}
    int getSpeakerphoneCount(int cameraIndex);
    int getAudioVersionFlag();

    // Starts the device's dump into path: 0, or -1 when the device refuses.
    int startDump(const QString &path, int cameraIndex);
    // Gives up the dump under way: its partial file is removed and
    // finishDumpFile(false) follows (once).
    void abandonDump();
    bool isDumping() const { return dumping; }

    // Test hooks: the pause between readiness polls and after the start, and the clock of the limit.
    void setDumpPauseMs(int ms) { dumpPauseMs = ms; }
    void setClock(Clock c) { clock = std::move(c); }

    AudioCallback audioCallback = nullptr;

signals:
    void finishRecording();
    void finishPlayering();
    // fileWritten: a non-empty file came.
    void finishDumpFile(bool fileWritten);
    void updateVolume(int level);

public slots:
    void stopRecording();
    void stopAudioRecording() {}
    void finishPlaying();
    void dumpData();

private:
    void pollReady();
    void pullFile();
    void endDump(bool fileWritten);
    bool pastLimit() const;

    IfPhone *phone = nullptr;
    int unitCount = 0;
    int audioVersionFlag = 0;
    QString dumpPath;
    int dumpCameraIndex = 0;
    bool dumping = false;
    qint64 dumpStartedAt = 0;
    int dumpPauseMs = 1000;
    Clock clock;
    QTimer pollTimer;
};
