#pragma once

#include "audio/PcmOutput.h"

#include <QFile>

class SimPcmBackend;

// A simulated playback stream: keeps what it takes (the last 4 MB, for
// tests), hands it to the device's loopback and appends it to the device's
// .pcm file. setWriteFails makes every write answer -1.
class SimPcmOutput : public PcmOutput
{
    Q_OBJECT
public:
    static constexpr int kKeptBytes = 4 * 1024 * 1024;

    SimPcmOutput(SimPcmBackend *backend, const PcmDeviceInfo &device, const QAudioFormat &format, QObject *parent);
    ~SimPcmOutput() override;

    QIODevice *start() override;
    void stop() override;
    QAudio::State state() const override { return m_state; }
    QAudio::Error error() const override { return m_error; }
    void setBufferSize(int bytes) override { m_bufferSize = bytes; }
    int bufferSize() const override { return m_bufferSize; }
    int bytesFree() const override { return m_bufferSize; }

    QByteArray written() const { return m_written; }
    // Sizes of the writes taken, oldest first.
    QList<int> writes() const { return m_writes; }
    void setWriteFails(bool fails) { m_writeFails = fails; }

    // Called by the writing device.
    qint64 take(const char *data, qint64 size);

private:
    void setState(QAudio::State state);

    SimPcmBackend *m_backend;
    QAudio::State m_state = QAudio::StoppedState;
    QAudio::Error m_error = QAudio::NoError;
    QIODevice *m_writer = nullptr;
    int m_bufferSize = 19200;
    bool m_writeFails = false;
    QByteArray m_written;
    QList<int> m_writes;
    QFile m_file;
};
