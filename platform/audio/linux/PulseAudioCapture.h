#pragma once

#include "audio/AudioCapture.h"

#include <QByteArray>
#include <QFile>
#include <QPointer>

#include <memory>

class PulseAudioSystem;
class PcmInput;
class PcmOutput;
class QTimer;

// Recording and playback of files on a PulseAudio server: every device of
// the audio system with a source is a capture device; a recording writes
// the input as a 48 kHz mono 16-bit WAV stream (whatever file type is
// asked for), and its power levels are those of the last tenth of a second
// recorded. playFile plays such a WAV file on the default output.
class PulseAudioCapture : public AudioCaptureBackend
{
public:
    explicit PulseAudioCapture(PulseAudioSystem *system);

    QList<AudioCaptureDeviceInfo> audioCaptureDevices() const override;
    AudioCaptureDeviceInfo defaultAudioCaptureDevice() const override;
    AudioRecordingSession *createSession(QObject *parent = nullptr) override;
    bool playFile(const QString &path, int loops, float volume, QString *error) override;

    PulseAudioSystem *system() const { return m_system; }

private:
    PulseAudioSystem *m_system;
};

class PulseAudioRecordingSession : public AudioRecordingSession
{
    Q_OBJECT
public:
    PulseAudioRecordingSession(PulseAudioCapture *backend, QObject *parent);
    ~PulseAudioRecordingSession() override;

    bool addInput(const QString &uniqueId, QString *error) override;
    bool addFileOutput() override;
    bool hasInputs() const override { return !m_input.isEmpty(); }
    bool hasOutputs() const override { return m_hasOutput; }
    void removeInputs() override;
    void removeOutputs() override { m_hasOutput = false; }
    void startRunning() override;
    void stopRunning() override;
    bool isRunning() const override { return bool(m_stream); }
    bool startRecordingToFile(const QString &path, const QString &fileType, FinishedHandler finished) override;
    void stopRecording() override;
    bool isRecording() const override { return m_file.isOpen(); }
    QList<float> averagePowerLevels() const override;

private:
    void take();

    PulseAudioCapture *m_backend;
    QString m_input;
    int m_channels = 0;
    bool m_hasOutput = false;
    std::unique_ptr<PcmInput> m_stream;
    QIODevice *m_reader = nullptr;
    QByteArray m_recent; // the last tenth of a second
    QFile m_file;
    qint64 m_samples = 0;
    FinishedHandler m_finished;
};
