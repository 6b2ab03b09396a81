/*
 * Takes played bytes and passes them on: start() returns a Writer whose writes call take(), which
 * records the bytes, appends them to the file if one is open and hands them to the backend's
 * loopback. take() accepts bytes only while the stream is active, so start() must come first.
 */
#include "SimPcmOutput.h"

#include "SimPcmBackend.h"

#include <QDir>

namespace {

// The writing end: every write goes to the stream.
class Writer : public QIODevice
{
public:
    Writer(SimPcmOutput *stream) : QIODevice(stream), m_stream(stream) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override { return m_stream->take(data, size); }

private:
    SimPcmOutput *m_stream;
};

} // namespace

SimPcmOutput::SimPcmOutput(SimPcmBackend *backend, const PcmDeviceInfo &device, const QAudioFormat &format, QObject *parent)
    : PcmOutput(device, format, parent), m_backend(backend)
{
}

SimPcmOutput::~SimPcmOutput()
{
    delete m_writer;
    m_writer = nullptr;
    if (m_state != QAudio::StoppedState) {
        m_state = QAudio::StoppedState;
        m_backend->streamStateChanged();
    }
}

QIODevice *SimPcmOutput::start()
{
    if (device().isNull() || !device().isFormatSupported(format())) {
        m_error = QAudio::OpenError;
        setState(QAudio::StoppedState);
        return nullptr;
    }
    delete m_writer;
    m_writer = new Writer(this);
    m_error = QAudio::NoError;
    if (!m_backend->folder().isEmpty()) {
        m_file.setFileName(QDir(m_backend->folder()).filePath(device().id() + QStringLiteral(".out.pcm")));
        // A failed open only warns; the stream still starts and take() skips the file.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
            qWarning("[sim] cannot append to %s", qPrintable(m_file.fileName()));
    }
    setState(QAudio::ActiveState);
    return m_writer;
}

void SimPcmOutput::stop()
{
    m_file.close();
    if (m_writer) {
        // A caller still holding the writer gets -1 from take() until the deferred deletion, since
        // the stream is then stopped.
        m_writer->deleteLater();
        m_writer = nullptr;
    }
    setState(QAudio::StoppedState);
}

qint64 SimPcmOutput::take(const char *data, qint64 size)
{
    if (m_writeFails || m_state != QAudio::ActiveState) {
        m_error = QAudio::IOError;
        return -1;
    }
    // A deep copy, because loopback() may queue the bytes past the life of the caller's buffer.
    const QByteArray bytes(data, int(size));
    m_written += bytes;
    // Trimmed after appending, so a 5 MB write to an empty record leaves its last 4 MB.
    if (m_written.size() > kKeptBytes)
        m_written.remove(0, m_written.size() - kKeptBytes);
    m_writes.append(int(size));
    if (m_writes.size() > 10000)
        m_writes.removeFirst();
    if (m_file.isOpen()) {
        m_file.write(bytes);
        // Flushed on each write so that another process reading the file sees the bytes without
        // waiting for stop().
        m_file.flush();
    }
    m_backend->loopback(device().id(), bytes);
    return size;
}

void SimPcmOutput::setState(QAudio::State state)
{
    if (m_state == state)
        return;
    m_state = state;
    m_backend->streamStateChanged();
    emit stateChanged(state);
}
