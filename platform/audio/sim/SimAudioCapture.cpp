/*
 * Lists the input endpoints of a simulated audio system as capture devices and writes 16-bit mono
 * WAV files that hold a synthetic tone. A session needs an input before startRunning has an
 * effect, and must be running with a file output before startRecordingToFile succeeds. No clock
 * drives the recording: reading the power levels while the file is open appends the samples, so
 * the caller's polling decides the length. Stopping rewrites the header with the final sizes and
 * hands the path to the finished handler.
 */
#include "SimAudioCapture.h"

#include <QMetaObject>
#include <QtEndian>

#include <cmath>

namespace {
constexpr int kRate = 48000;
// 4800 samples, which take 9600 bytes in the file.
constexpr int kChunk = kRate / 10;

// The size fields count bytes, two for a sample: 4800 samples give a data size of 9600 and a RIFF
// size of 9636, which leaves out the first 8 bytes. The header has a fixed length of 44 bytes, so
// it can be overwritten in place once the sample count is known.
QByteArray wavHeader(qint64 samples)
{
    uchar p[44] = {};
    const quint32 data = quint32(samples * 2);
    memcpy(p, "RIFF", 4);
    qToLittleEndian<quint32>(36 + data, p + 4);
    memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, p + 16);
    qToLittleEndian<quint16>(1, p + 20);
    qToLittleEndian<quint16>(1, p + 22);
    qToLittleEndian<quint32>(kRate, p + 24);
    qToLittleEndian<quint32>(kRate * 2, p + 28);
    qToLittleEndian<quint16>(2, p + 32);
    qToLittleEndian<quint16>(16, p + 34);
    memcpy(p + 36, "data", 4);
    qToLittleEndian<quint32>(data, p + 40);
    return QByteArray(reinterpret_cast<const char *>(p), 44);
}
} // namespace

SimAudioCapture::SimAudioCapture(SimAudioSystem *system) : m_system(system) {}

QList<AudioCaptureDeviceInfo> SimAudioCapture::audioCaptureDevices() const
{
    QList<AudioCaptureDeviceInfo> list;
    for (AudioObjectID id : m_system->deviceIds()) {
        SimAudioFacet::Endpoint e;
        if (m_system->endpointFor(id, &e) && e.input.channels > 0)
            list.append({e.uid, e.name});
    }
    return list;
}

AudioCaptureDeviceInfo SimAudioCapture::defaultAudioCaptureDevice() const
{
    QVariant id;
    m_system->getPropertyData(AudioCodes::SystemObject, {AudioCodes::DefaultInputDevice}, &id);
    SimAudioFacet::Endpoint e;
    if (m_system->endpointFor(id.toUInt(), &e) && e.input.channels > 0)
        return {e.uid, e.name};
    // The stored default may no longer resolve to an input; the first listed one then stands in,
    // and an empty info means there is none.
    const QList<AudioCaptureDeviceInfo> all = audioCaptureDevices();
    return all.isEmpty() ? AudioCaptureDeviceInfo() : all.first();
}

AudioRecordingSession *SimAudioCapture::createSession(QObject *parent) { return new SimAudioRecordingSession(this, parent); }

bool SimAudioCapture::playFile(const QString &path, int loops, float volume, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 44) {
        if (error)
            *error = QStringLiteral("cannot open %1").arg(path);
        return false;
    }
    m_played.append({path, loops, volume});
    return true;
}

SimAudioRecordingSession::SimAudioRecordingSession(SimAudioCapture *backend, QObject *parent)
    : AudioRecordingSession(parent), m_backend(backend)
{
}

SimAudioRecordingSession::~SimAudioRecordingSession()
{
    // This still calls the finished handler, so whatever the handler captured must outlive the
    // session.
    if (m_file.isOpen())
        stopRecording();
}

bool SimAudioRecordingSession::addInput(const QString &uniqueId, QString *error)
{
    for (const AudioCaptureDeviceInfo &d : m_backend->audioCaptureDevices()) {
        if (d.uniqueId == uniqueId) {
            if (!m_input.isEmpty()) {
                if (error)
                    *error = QStringLiteral("the session already has an input");
                return false;
            }
            m_input = uniqueId;
            return true;
        }
    }
    if (error)
        *error = QStringLiteral("no audio device %1").arg(uniqueId);
    return false;
}

bool SimAudioRecordingSession::addFileOutput()
{
    if (m_hasOutput)
        return false;
    m_hasOutput = true;
    return true;
}

void SimAudioRecordingSession::startRunning()
{
    if (m_running || m_input.isEmpty())
        return;
    m_running = true;
    // Queued, so the signal comes from the event loop after this call has returned, and a slot
    // connected right after it is still reached.
    QMetaObject::invokeMethod(this, [this] { emit didStartRunning(); }, Qt::QueuedConnection);
}

void SimAudioRecordingSession::stopRunning() { m_running = false; }

bool SimAudioRecordingSession::startRecordingToFile(const QString &path, const QString &, FinishedHandler finished)
{
    if (!m_running || !m_hasOutput || m_file.isOpen())
        return false;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    m_samples = 0;
    m_file.write(wavHeader(0));
    m_finished = std::move(finished);
    return true;
}

// A level of -20 dB gives a tenth of full scale, a peak near 3277. Levels above 0 dB are held at
// 32767, so the cast to 16 bits cannot overflow.
void SimAudioRecordingSession::writeChunk(double levelDb)
{
    // A 440 Hz tone whose amplitude follows the input's level.
    const double amplitude = std::min(1.0, std::pow(10.0, levelDb / 20.0)) * 32767.0;
    QByteArray chunk(kChunk * 2, '\0');
    uchar *p = reinterpret_cast<uchar *>(chunk.data());
    for (int i = 0; i < kChunk; ++i) {
        // Time counts from the start of the recording, so the sine runs on without a jump between
        // chunks.
        const double t = double(m_samples + i) / kRate;
        qToLittleEndian<qint16>(qint16(amplitude * std::sin(2 * M_PI * 440 * t)), p + 2 * i);
    }
    m_samples += kChunk;
    m_file.write(chunk);
}

QList<float> SimAudioRecordingSession::averagePowerLevels() const
{
    QList<float> levels;
    if (!m_hasOutput || m_input.isEmpty())
        return levels;
    const AudioObjectID id = m_backend->system()->idForUid(m_input);
    SimAudioFacet::Endpoint e;
    if (!m_backend->system()->endpointFor(id, &e))
        return levels;
    // The -160 dB of a muted input scales the tone to a fraction of one step, so its samples all
    // truncate to zero.
    const double db = e.input.mute ? -160.0 : e.input.levelDb;
    for (int c = 0; c < e.input.channels; ++c)
        levels.append(float(db));
    if (m_file.isOpen())
        const_cast<SimAudioRecordingSession *>(this)->writeChunk(db);
    return levels;
}

void SimAudioRecordingSession::stopRecording()
{
    if (!m_file.isOpen())
        return;
    if (m_samples == 0)
        writeChunk(-20);
    m_file.seek(0);
    m_file.write(wavHeader(m_samples));
    m_file.close();
    const QString path = m_file.fileName();
    // The handler is moved out and the member cleared before the call, so the handler can start
    // another recording on this session without its new handler being wiped.
    FinishedHandler finished = std::move(m_finished);
    m_finished = nullptr;
    if (finished)
        finished(path, QString());
}
