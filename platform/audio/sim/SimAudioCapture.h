#pragma once

#include "audio/AudioCapture.h"
#include "SimAudioSystem.h"

#include <QFile>
#include <QStringList>

// Simulated recording: the inputs of the simulated audio system are the
// capture devices; a recording writes a WAV stream of a tone at the input's
// level (0.1 s for every level read, at least 0.1 s), and playback records
// which files were played.
class SimAudioCapture : public AudioCaptureBackend
{
public:
    struct Played
    {
        QString path;
        int loops;
        float volume;
    };

    explicit SimAudioCapture(SimAudioSystem *system);

    QList<AudioCaptureDeviceInfo> audioCaptureDevices() const override;
    AudioCaptureDeviceInfo defaultAudioCaptureDevice() const override;
    AudioRecordingSession *createSession(QObject *parent = nullptr) override;
    bool playFile(const QString &path, int loops, float volume, QString *error) override;

    QList<Played> played() const { return m_played; }
    SimAudioSystem *system() const { return m_system; }

private:
    SimAudioSystem *m_system;
    QList<Played> m_played;
};

class SimAudioRecordingSession : public AudioRecordingSession
{
    Q_OBJECT
public:
    SimAudioRecordingSession(SimAudioCapture *backend, QObject *parent);
    ~SimAudioRecordingSession() override;

    bool addInput(const QString &uniqueId, QString *error) override;
    bool addFileOutput() override;
    bool hasInputs() const override { return !m_input.isEmpty(); }
    bool hasOutputs() const override { return m_hasOutput; }
    void removeInputs() override { m_input.clear(); }
    void removeOutputs() override { m_hasOutput = false; }
    void startRunning() override;
    void stopRunning() override;
    bool isRunning() const override { return m_running; }
    bool startRecordingToFile(const QString &path, const QString &fileType, FinishedHandler finished) override;
    void stopRecording() override;
    bool isRecording() const override { return m_file.isOpen(); }
    QList<float> averagePowerLevels() const override;

private:
    void writeChunk(double levelDb);

    SimAudioCapture *m_backend;
    QString m_input;
    bool m_hasOutput = false;
    bool m_running = false;
    QFile m_file;
    qint64 m_samples = 0;
    FinishedHandler m_finished;
};
