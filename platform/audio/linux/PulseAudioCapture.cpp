/*
 * Records a PulseAudio source into a WAV file and plays WAV files back, both through PCM streams
 * made by a PulsePcmBackend. To record, addInput() and addFileOutput() come first, startRunning()
 * opens the stream and startRecordingToFile() the file; readyRead then drives take(), which feeds
 * both the level window and the open file. Stopping rewrites the header with the final sample
 * count. Playback reads the samples into memory and hands them to a FilePlayer, which a timer
 * drives and which deletes itself once the sound has drained.
 */
#include "PulseAudioCapture.h"

#include "PulseAudioSystem.h"
#include "PulsePcmBackend.h"

#include <QMetaObject>
#include <QTimer>
#include <QtEndian>

#include <cmath>

namespace {
constexpr int kRate = 48000;
// 48000 / 10 samples of two bytes give 9600 bytes, the most that m_recent keeps.
constexpr int kRecentBytes = kRate / 10 * 2;

QAudioFormat recordingFormat()
{
    QAudioFormat f;
    f.setSampleRate(kRate);
    f.setChannelCount(1);
    f.setSampleSize(16);
    f.setSampleType(QAudioFormat::SignedInt);
    f.setByteOrder(QAudioFormat::LittleEndian);
    f.setCodec(QStringLiteral("audio/pcm"));
    return f;
}

// Builds the 44-byte header of 16-bit PCM. For 48000 mono samples at 48000 Hz the data size is
// 96000, the RIFF size 96036 (36 header bytes follow that field), the byte rate 96000 and the
// frame size 2.
QByteArray wavHeader(qint64 samples, int rate, int channels)
{
    uchar p[44] = {};
    const quint32 data = quint32(samples * 2 * channels);
    memcpy(p, "RIFF", 4);
    qToLittleEndian<quint32>(36 + data, p + 4);
    memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, p + 16);
    qToLittleEndian<quint16>(1, p + 20);
    qToLittleEndian<quint16>(quint16(channels), p + 22);
    qToLittleEndian<quint32>(quint32(rate), p + 24);
    qToLittleEndian<quint32>(quint32(rate * 2 * channels), p + 28);
    qToLittleEndian<quint16>(quint16(2 * channels), p + 32);
    qToLittleEndian<quint16>(16, p + 34);
    memcpy(p + 36, "data", 4);
    qToLittleEndian<quint32>(data, p + 40);
    return QByteArray(reinterpret_cast<const char *>(p), 44);
}

// A 16-bit PCM WAV file's format and samples; false for anything else.
bool readWav(const QString &path, QAudioFormat *format, QByteArray *samples, QString *why)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot open %1").arg(path);
        return false;
    }
    const QByteArray all = f.read(64 * 1024 * 1024);
    const auto *p = reinterpret_cast<const uchar *>(all.constData());
    if (all.size() < 12 || memcmp(p, "RIFF", 4) != 0 || memcmp(p + 8, "WAVE", 4) != 0) {
        *why = QStringLiteral("%1 is not a WAV file").arg(path);
        return false;
    }
    // The format has to come before the data, as the frame size depends on it; a data chunk met
    // earlier is passed over like an unknown one.
    bool haveFormat = false;
    for (qint64 at = 12; at + 8 <= all.size();) {
        const quint32 size = qFromLittleEndian<quint32>(p + at + 4);
        const qint64 body = at + 8;
        const qint64 end = std::min<qint64>(all.size(), body + qint64(size));
        if (memcmp(p + at, "fmt ", 4) == 0 && end - body >= 16) {
            const quint16 codec = qFromLittleEndian<quint16>(p + body);
            const quint16 channels = qFromLittleEndian<quint16>(p + body + 2);
            const quint32 rate = qFromLittleEndian<quint32>(p + body + 4);
            const quint16 bits = qFromLittleEndian<quint16>(p + body + 14);
            if (codec != 1 || bits != 16 || channels < 1 || channels > 2 || rate < 8000 || rate > 192000) {
                *why = QStringLiteral("%1 is not 16-bit PCM").arg(path);
                return false;
            }
            format->setSampleRate(int(rate));
            format->setChannelCount(channels);
            format->setSampleSize(16);
            format->setSampleType(QAudioFormat::SignedInt);
            format->setByteOrder(QAudioFormat::LittleEndian);
            format->setCodec(QStringLiteral("audio/pcm"));
            haveFormat = true;
        } else if (memcmp(p + at, "data", 4) == 0 && haveFormat) {
            *samples = all.mid(int(body), int(end - body));
            // Drops a trailing partial frame: 1002 bytes of stereo, at 4 bytes a frame, keep 1000.
            samples->chop(samples->size() % format->bytesPerFrame());
            return true;
        }
        // Chunks are padded to an even length that the size field leaves out, so a 5-byte chunk
        // moves on by 6. The 64-bit sum keeps a huge size from wrapping back into the file.
        at = body + qint64(size) + (size & 1);
    }
    *why = QStringLiteral("%1 has no samples").arg(path);
    return false;
}

// Plays one file's samples the given number of times more, then goes.
class FilePlayer : public QObject
{
public:
    // Takes ownership of the output by making it a child. The timer needs an event loop on this
    // thread; the direct feed() fills the buffer without waiting for the first tick.
    FilePlayer(PcmOutput *output, QByteArray samples, int loops) : m_output(output), m_samples(std::move(samples)), m_loops(loops)
    {
        output->setParent(this);
        // Half a second ahead: a file has no one waiting for it, and a busy thread must not break it up.
        output->setBufferSize(output->format().bytesForDuration(500000));
        m_writer = output->start();
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] { feed(); });
        m_timer.start();
        feed();
    }
    bool started() const { return m_writer; }

private:
    // Writes until the output takes nothing more and leaves the rest to the next tick; a negative
    // answer ends the playback. With loops at 2, the end of the samples is reached with m_loops at
    // 2, 1 and 0, so the file plays three times.
    void feed()
    {
        while (m_writer) {
            if (m_at >= m_samples.size()) {
                if (m_loops-- <= 0)
                    break;
                m_at = 0;
            }
            const qint64 n = m_writer->write(m_samples.constData() + m_at, m_samples.size() - m_at);
            if (n < 0) {
                m_writer = nullptr;
                break;
            }
            if (n == 0)
                return;
            m_at += int(n);
        }
        // The server keeps what it took until it is played; then the stream goes.
        m_timer.stop();
        // At 96000 bytes a second (48 kHz mono) a 48000-byte buffer drains in 500 ms, and the
        // spare 200 ms make it 700. The max avoids a division by zero.
        const int drainMs = m_output->bufferSize() * 1000 / std::max(1, m_output->format().bytesForDuration(1000000)) + 200;
        QTimer::singleShot(drainMs, this, [this] { deleteLater(); });
    }

    PcmOutput *m_output;
    QIODevice *m_writer = nullptr;
    QByteArray m_samples;
    int m_at = 0;
    int m_loops;
    QTimer m_timer;
};
} // namespace

PulseAudioCapture::PulseAudioCapture(PulseAudioSystem *system) : m_system(system) {}

QList<AudioCaptureDeviceInfo> PulseAudioCapture::audioCaptureDevices() const
{
    QList<AudioCaptureDeviceInfo> list;
    for (const PulseAudioSystem::Device &d : m_system->devices())
        if (!d.input.name.isEmpty())
            list.append({d.uid, d.name});
    return list;
}

AudioCaptureDeviceInfo PulseAudioCapture::defaultAudioCaptureDevice() const
{
    PulseAudioSystem::Device d;
    if (m_system->device(m_system->defaultDevice(true), &d) && !d.input.name.isEmpty())
        return {d.uid, d.name};
    const QList<AudioCaptureDeviceInfo> all = audioCaptureDevices();
    return all.isEmpty() ? AudioCaptureDeviceInfo() : all.first();
}

AudioRecordingSession *PulseAudioCapture::createSession(QObject *parent) { return new PulseAudioRecordingSession(this, parent); }

bool PulseAudioCapture::playFile(const QString &path, int loops, float volume, QString *error)
{
    QAudioFormat format;
    QByteArray samples;
    QString why;
    PulsePcmBackend pcm(m_system);
    const PcmDeviceInfo out = pcm.defaultOutputDevice();
    // The assignment inside the condition sets the message and, being non-empty, makes the
    // condition true; a failed readWav() short-circuits it and keeps its own reason.
    if (!readWav(path, &format, &samples, &why) || (out.isNull() && (why = QStringLiteral("no output device")).size())) {
        if (error)
            *error = why;
        return false;
    }
    // The gain is worked into the samples before playing. A volume of 1 or more leaves them as
    // they are, a negative one silences them.
    if (volume < 1.0f) {
        auto *s = reinterpret_cast<qint16 *>(samples.data());
        const float gain = std::max(0.0f, volume);
        for (int i = 0; i < samples.size() / 2; ++i)
            s[i] = qint16(std::lround(s[i] * gain));
    }
    // After a good start the player is left to delete itself. After a failed one it is deleted
    // below, which also cancels the timers it has set.
    auto *player = new FilePlayer(pcm.createOutput(out, format), samples, std::max(0, loops));
    if (!player->started()) {
        delete player;
        if (error)
            *error = QStringLiteral("the output did not start");
        return false;
    }
    return true;
}

PulseAudioRecordingSession::PulseAudioRecordingSession(PulseAudioCapture *backend, QObject *parent)
    : AudioRecordingSession(parent), m_backend(backend)
{
}

PulseAudioRecordingSession::~PulseAudioRecordingSession()
{
    if (m_file.isOpen())
        stopRecording();
}

bool PulseAudioRecordingSession::addInput(const QString &uniqueId, QString *error)
{
    for (const PulseAudioSystem::Device &d : m_backend->system()->devices()) {
        if (d.uid != uniqueId || d.input.name.isEmpty())
            continue;
        if (!m_input.isEmpty()) {
            if (error)
                *error = QStringLiteral("the session already has an input");
            return false;
        }
        m_input = uniqueId;
        m_channels = d.input.channels;
        return true;
    }
    if (error)
        *error = QStringLiteral("no audio device %1").arg(uniqueId);
    return false;
}

void PulseAudioRecordingSession::removeInputs()
{
    stopRunning();
    m_input.clear();
}

bool PulseAudioRecordingSession::addFileOutput()
{
    if (m_hasOutput)
        return false;
    m_hasOutput = true;
    return true;
}

void PulseAudioRecordingSession::startRunning()
{
    if (m_stream || m_input.isEmpty())
        return;
    PulsePcmBackend pcm(m_backend->system());
    // Stays null when the input has gone since addInput(); the stream made on it then fails to
    // start.
    PcmDeviceInfo device;
    for (const PcmDeviceInfo &d : pcm.availableDevices(QAudio::AudioInput))
        if (d.id() == m_input)
            device = d;
    m_stream.reset(pcm.createInput(device, recordingFormat(), this));
    m_reader = m_stream->start();
    if (!m_reader) {
        qWarning("audio: the recording of %s did not start", qPrintable(m_input));
        m_stream.reset();
        return;
    }
    connect(m_reader, &QIODevice::readyRead, this, [this] { take(); });
    // Queued, so that the signal comes after startRunning() has returned.
    QMetaObject::invokeMethod(this, [this] { emit didStartRunning(); }, Qt::QueuedConnection);
}

void PulseAudioRecordingSession::stopRunning()
{
    // The recording ends first, while m_reader is still set, because stopRecording() takes the
    // bytes that wait in it.
    if (m_file.isOpen())
        stopRecording();
    m_reader = nullptr;
    m_stream.reset();
    m_recent.clear();
}

void PulseAudioRecordingSession::take()
{
    if (!m_reader)
        return;
    const QByteArray bytes = m_reader->readAll();
    m_recent += bytes;
    if (m_recent.size() > kRecentBytes)
        m_recent.remove(0, m_recent.size() - kRecentBytes);
    if (m_file.isOpen()) {
        m_file.write(bytes);
        m_samples += bytes.size() / 2;
    }
}

bool PulseAudioRecordingSession::startRecordingToFile(const QString &path, const QString &, FinishedHandler finished)
{
    if (!m_stream || !m_hasOutput || m_file.isOpen())
        return false;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    m_samples = 0;
    // A header for zero samples holds the place of the 44 bytes that stopRecording() overwrites.
    m_file.write(wavHeader(0, kRate, 1));
    m_finished = std::move(finished);
    return true;
}

void PulseAudioRecordingSession::stopRecording()
{
    if (!m_file.isOpen())
        return;
    take();
    m_file.seek(0);
    m_file.write(wavHeader(m_samples, kRate, 1));
    m_file.close();
    const QString path = m_file.fileName();
    // Moved out before the call, so that the handler can start another recording and set
    // m_finished anew.
    FinishedHandler finished = std::move(m_finished);
    m_finished = nullptr;
    if (finished)
        finished(path, QString());
}

// Gives the mean square over the window, relative to 32768 squared, in decibels: a steady 16384
// gives 0.25, about -6 dB. The 1e-16 keeps log10 away from zero and puts silence at -160. The
// take() brings the window up to date and, during a recording, also writes those bytes to the
// file.
QList<float> PulseAudioRecordingSession::averagePowerLevels() const
{
    QList<float> levels;
    if (!m_hasOutput || !m_stream)
        return levels;
    const_cast<PulseAudioRecordingSession *>(this)->take();
    const auto *s = reinterpret_cast<const qint16 *>(m_recent.constData());
    const int n = m_recent.size() / 2;
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += double(s[i]) * s[i];
    const float db = n ? float(10 * std::log10(sum / n / (32768.0 * 32768.0) + 1e-16)) : -160.0f;
    // Recorded as one channel: every channel of the device reads the same.
    for (int c = 0; c < std::max(1, m_channels); ++c)
        levels.append(std::max(db, -160.0f));
    return levels;
}
