#pragma once

#include "audio/PcmBackend.h"
#include "audio/PcmInput.h"
#include "audio/PcmOutput.h"

#include <QByteArray>
#include <QPointer>

#include <atomic>
#include <mutex>

class PulseAudioSystem;
struct pa_stream;

// PCM streams on a PulseAudio server: every device of the audio system with
// a sink is an output, every one with a source an input, in the system's
// device order; the driver's speaker records from its null sink's monitor.
// The server converts rate and channels, so every device takes the listed
// formats. Starting a stream waits (bounded) until the server has it ready.
class PulsePcmBackend : public PcmBackend
{
public:
    explicit PulsePcmBackend(PulseAudioSystem *system);

    QList<PcmDeviceInfo> availableDevices(QAudio::Mode mode) const override;
    PcmDeviceInfo defaultInputDevice() const override;
    PcmDeviceInfo defaultOutputDevice() const override;
    PcmInput *createInput(const PcmDeviceInfo &device, const QAudioFormat &format, QObject *parent = nullptr) override;
    PcmOutput *createOutput(const PcmDeviceInfo &device, const QAudioFormat &format, QObject *parent = nullptr) override;

    PulseAudioSystem *system() const { return m_system; }

private:
    PcmDeviceInfo infoFor(quint32 id, QAudio::Mode mode) const;

    PulseAudioSystem *m_system;
};

class PulsePcmReader;
class PulsePcmWriter;

class PulsePcmInput : public PcmInput
{
    Q_OBJECT
public:
    PulsePcmInput(PulseAudioSystem *system, const PcmDeviceInfo &device, const QAudioFormat &format, QObject *parent);
    ~PulsePcmInput() override;

    QIODevice *start() override;
    void stop() override;
    QAudio::State state() const override { return m_state; }
    QAudio::Error error() const override { return m_error; }
    int bytesReady() const override;

    // Called on the loop's thread.
    void arrived(pa_stream *stream);
    void failed();

private:
    void setState(QAudio::State state);

    PulseAudioSystem *m_system;
    pa_stream *m_stream = nullptr;
    PulsePcmReader *m_reader = nullptr;
    QAudio::State m_state = QAudio::StoppedState;
    QAudio::Error m_error = QAudio::NoError;
};

class PulsePcmOutput : public PcmOutput
{
    Q_OBJECT
public:
    PulsePcmOutput(PulseAudioSystem *system, const PcmDeviceInfo &device, const QAudioFormat &format, QObject *parent);
    ~PulsePcmOutput() override;

    QIODevice *start() override;
    void stop() override;
    QAudio::State state() const override { return m_state; }
    QAudio::Error error() const override { return m_error; }
    void setBufferSize(int bytes) override { m_bufferSize = bytes; }
    int bufferSize() const override;
    int bytesFree() const override;

    // The writer's way in: the bytes the server took, -1 when it failed.
    qint64 take(const char *data, qint64 size);
    // Called on the loop's thread.
    void failed();

private:
    void setState(QAudio::State state);

    PulseAudioSystem *m_system;
    pa_stream *m_stream = nullptr;
    PulsePcmWriter *m_writer = nullptr;
    int m_bufferSize = 0;
    QAudio::State m_state = QAudio::StoppedState;
    QAudio::Error m_error = QAudio::NoError;
    std::atomic<bool> m_broken{false};
};
