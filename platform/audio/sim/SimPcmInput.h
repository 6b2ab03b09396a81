#pragma once

#include "audio/PcmInput.h"

#include <QElapsedTimer>
#include <QFile>

class SimPcmBackend;
class QTimer;

// A simulated recording stream. Bytes arrive from feed() (tests, the
// device's loopback) and, with a .pcm folder, from "<uid>.in.pcm"; each
// arrival signals readyRead on the reading device at once.
class SimPcmInput : public PcmInput
{
    Q_OBJECT
public:
    SimPcmInput(SimPcmBackend *backend, const PcmDeviceInfo &device, const QAudioFormat &format, QObject *parent);
    ~SimPcmInput() override;

    QIODevice *start() override;
    void stop() override;
    QAudio::State state() const override { return m_state; }
    QAudio::Error error() const override { return m_error; }
    int bytesReady() const override;

    // Delivers bytes as if the device recorded them; nothing unless started.
    void feed(const QByteArray &bytes);

private:
    void setState(QAudio::State state);
    void readFile();

    SimPcmBackend *m_backend;
    QAudio::State m_state = QAudio::StoppedState;
    QAudio::Error m_error = QAudio::NoError;
    QIODevice *m_reader = nullptr;
    QTimer *m_pace = nullptr;
    QFile m_file;
    qint64 m_offset = 0;
    QElapsedTimer m_clock;
    qint64 m_paced = 0; // bytes the clock has allowed so far
};
