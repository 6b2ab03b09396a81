/*
 * Delivers recorded bytes to a reader: feed() appends them to the Reader that start() returned,
 * which then signals readyRead. With a folder set, start() also notes the file's end and restarts
 * the clock, and a timer runs readFile(), which passes on newly added bytes at the format's byte
 * rate. stop() drops the reader, after which feed() ignores bytes.
 */
#include "SimPcmInput.h"

#include "SimPcmBackend.h"

#include <QDir>
#include <QTimer>

namespace {

constexpr int kPaceMs = 10;
constexpr int kMostTicksBehind = 4; // a late timer catches up this far, no further

// The reading end: a sequential device over the bytes recorded so far.
class Reader : public QIODevice
{
public:
    explicit Reader(QObject *parent) : QIODevice(parent) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_bytes.size() + QIODevice::bytesAvailable(); }
    void append(const QByteArray &bytes)
    {
        m_bytes += bytes;
        emit readyRead();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Gives 0 when nothing is held, which on a sequential device means no data yet; -1 would
        // mean the end.
        const qint64 n = qMin<qint64>(maxSize, m_bytes.size());
        memcpy(data, m_bytes.constData(), size_t(n));
        m_bytes.remove(0, int(n));
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
};

} // namespace

SimPcmInput::SimPcmInput(SimPcmBackend *backend, const PcmDeviceInfo &device, const QAudioFormat &format, QObject *parent)
    : PcmInput(device, format, parent), m_backend(backend)
{
}

SimPcmInput::~SimPcmInput()
{
    delete m_reader;
    m_reader = nullptr;
    // The backend's QPointer is cleared only in ~QObject, so this stream is still listed here and
    // must read as stopped before the backend looks.
    if (m_state != QAudio::StoppedState) {
        m_state = QAudio::StoppedState;
        m_backend->streamStateChanged();
    }
}

QIODevice *SimPcmInput::start()
{
    if (device().isNull() || !device().isFormatSupported(format())) {
        m_error = QAudio::OpenError;
        setState(QAudio::StoppedState);
        return nullptr;
    }
    delete m_reader;
    m_reader = new Reader(this);
    m_error = QAudio::NoError;
    if (!m_backend->folder().isEmpty()) {
        m_file.setFileName(QDir(m_backend->folder()).filePath(device().id() + QStringLiteral(".in.pcm")));
        // Bytes already in the file are skipped; a file that appears later is played from its
        // beginning.
        m_offset = m_file.exists() ? m_file.size() : 0;
        m_clock.start();
        m_paced = 0;
        if (!m_pace) {
            m_pace = new QTimer(this);
            m_pace->setInterval(kPaceMs);
            connect(m_pace, &QTimer::timeout, this, &SimPcmInput::readFile);
        }
        m_pace->start();
    }
    setState(QAudio::ActiveState);
    return m_reader;
}

void SimPcmInput::stop()
{
    if (m_pace)
        m_pace->stop();
    m_file.close();
    if (m_reader) {
        // Deferred because stop() may be called from a readyRead handler, while the reader is
        // still emitting.
        m_reader->deleteLater();
        m_reader = nullptr;
    }
    setState(QAudio::StoppedState);
}

int SimPcmInput::bytesReady() const
{
    return m_reader ? int(m_reader->bytesAvailable()) : 0;
}

void SimPcmInput::feed(const QByteArray &bytes)
{
    if (m_reader && m_state == QAudio::ActiveState && !bytes.isEmpty())
        static_cast<Reader *>(m_reader)->append(bytes);
}

void SimPcmInput::setState(QAudio::State state)
{
    if (m_state == state)
        return;
    m_state = state;
    m_backend->streamStateChanged();
    emit stateChanged(state);
}

void SimPcmInput::readFile()
{
    const qint64 rate = qint64(format().bytesForDuration(1000000));
    const qint64 frame = qMax(1, format().bytesPerFrame());
    const qint64 tick = rate * kPaceMs / 1000;
    qint64 allowed = rate * m_clock.elapsed() / 1000 - m_paced;
    // At 192000 bytes a second a tick is 1920 bytes and the cap 7680. If 100 ms pass with nothing
    // paced, 19200 are due: 11520 are written off in m_paced and 7680 remain.
    if (allowed > tick * kMostTicksBehind) {
        m_paced += allowed - tick * kMostTicksBehind;
        allowed = tick * kMostTicksBehind;
    }
    // Whole frames only; the bytes cut off are not added to m_paced, so they count again on the
    // next tick.
    allowed -= allowed % frame;
    if (allowed <= 0)
        return;
    if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly))
        return;
    const qint64 available = m_file.size() - m_offset;
    const qint64 n = qMin(allowed, available - available % frame);
    if (n <= 0) {
        // Nothing to play: the clock does not run ahead of the file.
        m_paced += allowed;
        return;
    }
    m_file.seek(m_offset);
    const QByteArray bytes = m_file.read(n);
    m_offset += bytes.size();
    m_paced += bytes.size();
    // Comes last because a readyRead handler may call start(), which resets m_offset and m_paced.
    feed(bytes);
}
