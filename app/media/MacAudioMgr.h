#pragma once

#include "audio/AudioCapture.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

// The short microphone test recording of the diagnostics page: records one
// audio device to a file, reports a live level every 0.1 s and plays the
// last recording back. Used from the GUI thread.
class MacAudioMgr : public QObject
{
    Q_OBJECT
public:
    using AudioLevelCallback = void (*)(float level);
    using Clock = std::function<QDateTime()>;

    // The shared recorder, made on first use; once given up, the next use
    // makes a new one.
    static MacAudioMgr *sharedInstance();
    // The shared recorder if one is made; null otherwise.
    static MacAudioMgr *existingSharedInstance();
    static void releaseSharedInstance();
    // A manager over another capture back end.
    explicit MacAudioMgr(AudioCaptureBackend *backend, QObject *parent = nullptr);
    ~MacAudioMgr() override;

    void setAudioDeviceByUniqueId(const QString &uniqueId, const QString &serialNo);
    void startRecording();
    void stopRecording();
    bool isRecording() const;
    void playAudio();
    // The file of the current or last recording (the name is made on first use).
    QString outputURL();
    void setAudioCallback(AudioLevelCallback cb) { m_audioCallback = cb; }

    void captureSessionStartedNotification();
    void updateAudioLevels();
    void captureOutputDidFinishRecording(const QString &outputFile, const QString &error);

    AudioCaptureDeviceInfo audioCaptureDevice() const { return m_audioCaptureDevice; }
    QList<AudioCaptureDeviceInfo> macAudioList() const { return m_macAudioList; }
    AudioRecordingSession *captureSession() const { return m_captureSession; }
    QString recordFileName() const { return m_recordFileName; }
    bool isLevelTimerActive() const { return m_audioLevelTimer && m_audioLevelTimer->isActive(); }
    int levelTimerInterval() const { return m_audioLevelTimer ? m_audioLevelTimer->interval() : 0; }

    // The folder of the recordings: private to the user.
    static QString recordingsDir();
    // Local time of the file names; replaceable for tests.
    void setClock(Clock clock) { m_clock = std::move(clock); }

private:
    void refreshDeviceList();

    AudioCaptureBackend *m_backend;
    AudioCaptureDeviceInfo m_audioCaptureDevice;
    bool m_hasInput = false;
    bool m_hasOutput = false;
    QPointer<QTimer> m_audioLevelTimer;
    QList<AudioCaptureDeviceInfo> m_macAudioList;
    QPointer<AudioRecordingSession> m_captureSession;
    AudioLevelCallback m_audioCallback = nullptr;
    QString m_recordFileName;
    Clock m_clock;
    QMetaObject::Connection m_startedObserver;
};
