/*
 * Presents the PulseAudio system's devices as PCM devices and runs 16-bit recording and playback
 * streams on them. Both kinds of stream open alike: start() turns the device's UID into a source
 * or sink name, connects under the loop's lock, then blocks with that lock released until the
 * stream is ready or the wait runs out. Recorded bytes pass from libpulse's loop thread through
 * arrived() into the reader's locked buffer, and a queued call announces them on the owner's
 * thread; written bytes go to libpulse directly in take(). Stream failures seen on the loop's
 * thread are posted to the owner's thread too. start(), stop() and the buffer queries take the
 * loop's lock, so they must not be called from a libpulse callback.
 */
#include "PulsePcmBackend.h"

#include "PulseAudioSystem.h"

#include <QMetaObject>

#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <cstring>

namespace {

// Unsigned 16-bit samples travel as signed ones with the top bit flipped.
void flipSign(char *data, qint64 size)
{
    // Little-endian samples keep their top byte at odd offsets, so the buffer must begin on a
    // whole sample. Unsigned silence 0x8000, stored as 00 80, becomes 00 00, and a second flip
    // restores it.
    for (qint64 i = 1; i < size; i += 2)
        data[i] = char(quint8(data[i]) ^ 0x80);
}

bool sampleSpecOf(const QAudioFormat &f, pa_sample_spec *spec)
{
    // flipSign() and the fixed S16LE format below hold for 16-bit little-endian samples alone. The
    // channel limit also keeps the count within the cast to quint8.
    if (f.sampleSize() != 16 || f.byteOrder() != QAudioFormat::LittleEndian || f.channelCount() < 1
        || f.channelCount() > int(PA_CHANNELS_MAX) || f.sampleRate() <= 0)
        return false;
    if (f.sampleType() != QAudioFormat::SignedInt && f.sampleType() != QAudioFormat::UnSignedInt)
        return false;
    // PulseAudio has no unsigned 16-bit format, so unsigned streams use this one as well and their
    // samples are converted on the way in or out.
    spec->format = PA_SAMPLE_S16LE;
    spec->channels = quint8(f.channelCount());
    spec->rate = quint32(f.sampleRate());
    return pa_sample_spec_valid(spec);
}

// Carries the stream's state from the loop's thread to the thread blocked in waitReady(). It lives
// on the stack of start(), so the callback pointing at it has to be removed before start()
// returns.
struct Ready
{
    std::mutex lock;
    std::condition_variable changed;
    pa_stream_state_t state = PA_STREAM_UNCONNECTED;
};

void readyState(pa_stream *s, void *userdata)
{
    auto *r = static_cast<Ready *>(userdata);
    {
        // The state changes under the waiter's lock, so the change cannot slip in between the
        // waiter's test and its sleep and be missed.
        std::lock_guard<std::mutex> guard(r->lock);
        r->state = pa_stream_get_state(s);
    }
    r->changed.notify_all();
}

// Waits, bounded, for the stream to be ready; false when it failed or the
// server did not answer in time. Takes and leaves the loop's lock unlocked.
bool waitReady(PulseAudioSystem *system, pa_stream *stream, Ready *ready)
{
    bool ok = false;
    {
        // The wait uses Ready's own lock because the loop's thread needs the loop's lock to run
        // readyState(). The predicate is tested before sleeping, so a state already reached ends
        // the wait at once.
        std::unique_lock<std::mutex> guard(ready->lock);
        ok = ready->changed.wait_for(guard, std::chrono::milliseconds(system->timeoutMs()), [&] {
            return ready->state == PA_STREAM_READY || ready->state == PA_STREAM_FAILED || ready->state == PA_STREAM_TERMINATED;
        }) && ready->state == PA_STREAM_READY;
    }
    // Taking the loop's lock waits out a readyState() still in progress; with the callback
    // cleared, none can touch the caller's Ready afterwards, even after a time-out.
    pa_threaded_mainloop_lock(system->mainloop());
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_threaded_mainloop_unlock(system->mainloop());
    return ok;
}

// Accepts a null stream, so it can be called repeatedly. The callbacks go first: otherwise the
// disconnect would reach the state callback as a termination and be reported as an I/O error. Once
// it returns, no read callback can use the reader any more.
void closeStream(PulseAudioSystem *system, pa_stream **stream)
{
    if (!*stream)
        return;
    pa_threaded_mainloop_lock(system->mainloop());
    pa_stream_set_state_callback(*stream, nullptr, nullptr);
    pa_stream_set_read_callback(*stream, nullptr, nullptr);
    pa_stream_disconnect(*stream);
    pa_stream_unref(*stream);
    pa_threaded_mainloop_unlock(system->mainloop());
    *stream = nullptr;
}

// For 48 kHz stereo at 16 bits, a frame is 4 bytes, so 20 ms gives 3840 bytes and 100 ms gives
// 19200.
quint32 bytesFor(const QAudioFormat &f, int ms) { return quint32(f.bytesForDuration(qint64(ms) * 1000)); }

} // namespace

// The reading end: what the server recorded, in arrival order.
class PulsePcmReader : public QIODevice
{
public:
    // Unbuffered keeps the unread bytes in m_bytes alone, where append() can still discard the
    // oldest.
    PulsePcmReader(QObject *parent, bool flip) : QIODevice(parent), m_flip(flip) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_bytes.size() + QIODevice::bytesAvailable();
    }
    // On the loop's thread: keeps the bytes and tells the owner's thread once.
    void append(const char *data, size_t size, int most)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (data)
                m_bytes.append(data, int(size));
            else
                m_bytes.append(int(size), '\0'); // a hole in the recording is silence
            // An owner that reads too slowly loses the oldest sound, not the newest. With a limit
            // of 384000 bytes, 383000 held and 3840 arriving, the first 2840 are removed.
            if (m_bytes.size() > most)
                m_bytes.remove(0, m_bytes.size() - most);
            // A notice already queued covers these bytes too, so a slow owner's event queue does
            // not fill with one call per fragment.
            if (m_told)
                return;
            m_told = true;
        }
        QMetaObject::invokeMethod(this, [this] { tell(); }, Qt::QueuedConnection);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Hands out whole samples, so the next read starts on a low byte as flipSign() needs: with
        // 7 bytes asked for, 6 are given. An empty buffer gives 0, which means nothing yet, not an
        // error.
        const qint64 n = qMin<qint64>(maxSize, m_bytes.size()) & ~qint64(1);
        memcpy(data, m_bytes.constData(), size_t(n));
        m_bytes.remove(0, int(n));
        if (m_flip)
            flipSign(data, n);
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    void tell()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Cleared before the signal, so bytes arriving while a slot runs queue a fresh notice.
            // The lock is released before emitting because a slot that reads takes it again.
            m_told = false;
        }
        emit readyRead();
    }

    // Guards m_bytes and m_told. append() takes it while libpulse holds the loop's lock, so the
    // loop's lock must not be taken while holding this one.
    mutable std::mutex m_lock;
    QByteArray m_bytes;
    bool m_told = false;
    bool m_flip;
};

// The writing end: every write goes to the stream.
class PulsePcmWriter : public QIODevice
{
public:
    explicit PulsePcmWriter(PulsePcmOutput *stream) : QIODevice(stream), m_stream(stream)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // May accept fewer bytes than offered, or 0 when the stream has no room; the caller has to
    // offer the rest again.
    qint64 writeData(const char *data, qint64 size) override { return m_stream->take(data, size); }

private:
    PulsePcmOutput *m_stream;
};

PulsePcmBackend::PulsePcmBackend(PulseAudioSystem *system) : m_system(system) {}

// Gives a null info for id 0, for a device that is gone and for one without the asked direction.
// The info carries the UID, which start() later resolves again.
PcmDeviceInfo PulsePcmBackend::infoFor(quint32 id, QAudio::Mode mode) const
{
    PulseAudioSystem::Device d;
    if (!id || !m_system->device(id, &d))
        return PcmDeviceInfo();
    const PulseAudioSystem::Direction &dir = mode == QAudio::AudioInput ? d.input : d.output;
    if (dir.name.isEmpty())
        return PcmDeviceInfo();
    return PcmDeviceInfo(d.uid, dir.streamName.isEmpty() ? d.name : dir.streamName, mode);
}

QList<PcmDeviceInfo> PulsePcmBackend::availableDevices(QAudio::Mode mode) const
{
    QList<PcmDeviceInfo> list;
    for (const PulseAudioSystem::Device &d : m_system->devices()) {
        // Looks the device up anew, so one that vanished since the list was copied yields a null
        // info and is left out.
        const PcmDeviceInfo info = infoFor(d.id, mode);
        if (!info.isNull())
            list << info;
    }
    return list;
}

PcmDeviceInfo PulsePcmBackend::defaultInputDevice() const { return infoFor(m_system->defaultDevice(true), QAudio::AudioInput); }

PcmDeviceInfo PulsePcmBackend::defaultOutputDevice() const { return infoFor(m_system->defaultDevice(false), QAudio::AudioOutput); }

PcmInput *PulsePcmBackend::createInput(const PcmDeviceInfo &device, const QAudioFormat &format, QObject *parent)
{
    return new PulsePcmInput(m_system, device, format, parent);
}

PcmOutput *PulsePcmBackend::createOutput(const PcmDeviceInfo &device, const QAudioFormat &format, QObject *parent)
{
    return new PulsePcmOutput(m_system, device, format, parent);
}

namespace {
// The sink or source a stream on that device opens; empty when it has none.
QByteArray nodeFor(PulseAudioSystem *system, const PcmDeviceInfo &info, bool input)
{
    // Resolved at each start, so a device that went away and came back is found by its UID even if
    // its id or node name changed.
    const AudioObjectID id = info.isNull() ? 0 : system->idForUid(info.id());
    PulseAudioSystem::Device d;
    if (!id || !system->device(id, &d))
        return QByteArray();
    return (input ? d.input.name : d.output.name).toUtf8();
}
} // namespace

// --- input

PulsePcmInput::PulsePcmInput(PulseAudioSystem *system, const PcmDeviceInfo &device, const QAudioFormat &format, QObject *parent)
    : PcmInput(device, format, parent), m_system(system)
{
}

PulsePcmInput::~PulsePcmInput()
{
    // The stream closes before the reader is deleted, since arrived() uses the reader on the
    // loop's thread.
    closeStream(m_system, &m_stream);
    delete m_reader;
}

QIODevice *PulsePcmInput::start()
{
    stop();
    pa_sample_spec spec;
    const QByteArray source = nodeFor(m_system, device(), true);
    // stop() has already set the stopped state, so setState() here emits nothing; the null return
    // and m_error report the failure.
    if (source.isEmpty() || !device().isFormatSupported(format()) || !sampleSpecOf(format(), &spec)
        || !m_system->isConnected()) {
        m_error = QAudio::OpenError;
        setState(QAudio::StoppedState);
        return nullptr;
    }
    // Must exist before the read callback is installed, because arrived() uses it without a null
    // test.
    m_reader = new PulsePcmReader(this, format().sampleType() == QAudioFormat::UnSignedInt);
    Ready ready;
    pa_buffer_attr attr;
    attr.maxlength = quint32(-1);
    attr.tlength = attr.prebuf = attr.minreq = quint32(-1);
    // Asks for fragments of about 20 ms to keep the recording delay short; the fields set to
    // quint32(-1) leave the choice to the server.
    attr.fragsize = bytesFor(format(), 20);
    pa_threaded_mainloop_lock(m_system->mainloop());
    m_stream = pa_stream_new(m_system->context(), "Orbicon recording", &spec, nullptr);
    if (m_stream) {
        pa_stream_set_state_callback(m_stream, readyState, &ready);
        pa_stream_set_read_callback(
            m_stream, [](pa_stream *s, size_t, void *self) { static_cast<PulsePcmInput *>(self)->arrived(s); }, this);
        // A connect refused on the spot may bring no state callback, so the failure is recorded by
        // hand and waitReady() need not run to its time-out.
        if (pa_stream_connect_record(m_stream, source.constData(), &attr, PA_STREAM_ADJUST_LATENCY) < 0)
            ready.state = PA_STREAM_FAILED;
    }
    pa_threaded_mainloop_unlock(m_system->mainloop());
    if (!m_stream || !waitReady(m_system, m_stream, &ready)) {
        closeStream(m_system, &m_stream);
        delete m_reader;
        m_reader = nullptr;
        m_error = QAudio::OpenError;
        setState(QAudio::StoppedState);
        return nullptr;
    }
    pa_threaded_mainloop_lock(m_system->mainloop());
    // From here on a lost stream is reported through failed(); readyState() served the opening
    // alone.
    pa_stream_set_state_callback(
        m_stream,
        [](pa_stream *s, void *self) {
            const pa_stream_state_t st = pa_stream_get_state(s);
            if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED)
                static_cast<PulsePcmInput *>(self)->failed();
        },
        this);
    pa_threaded_mainloop_unlock(m_system->mainloop());
    m_error = QAudio::NoError;
    setState(QAudio::ActiveState);
    return m_reader;
}

void PulsePcmInput::arrived(pa_stream *stream)
{
    const int most = format().bytesForDuration(2000000); // two seconds unread are plenty
    const void *data = nullptr;
    size_t size = 0;
    while (pa_stream_readable_size(stream) > 0) {
        // Size 0 means there is nothing to drop. A hole has null data but a real size, so it goes
        // on to append() and becomes silence of the same length.
        if (pa_stream_peek(stream, &data, &size) < 0 || size == 0)
            return;
        m_reader->append(static_cast<const char *>(data), size, most);
        // The peeked memory belongs to libpulse until this call, so append() has to copy it first.
        pa_stream_drop(stream);
    }
}

void PulsePcmInput::failed()
{
    // Runs on the loop's thread, so the error and the signal are queued for the owner's thread.
    // The stream and reader stay until the next stop(), start() or destruction, so bytes already
    // received can still be read.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_error = QAudio::IOError;
            setState(QAudio::StoppedState);
        },
        Qt::QueuedConnection);
}

void PulsePcmInput::stop()
{
    closeStream(m_system, &m_stream);
    if (m_reader) {
        // Deferred deletion lets a slot of the reader's own readyRead() call stop().
        m_reader->deleteLater();
        m_reader = nullptr;
    }
    setState(QAudio::StoppedState);
}

int PulsePcmInput::bytesReady() const { return m_reader ? int(m_reader->bytesAvailable()) : 0; }

void PulsePcmInput::setState(QAudio::State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

// --- output

PulsePcmOutput::PulsePcmOutput(PulseAudioSystem *system, const PcmDeviceInfo &device, const QAudioFormat &format, QObject *parent)
    : PcmOutput(device, format, parent), m_system(system)
{
}

PulsePcmOutput::~PulsePcmOutput()
{
    closeStream(m_system, &m_stream);
    delete m_writer;
}

QIODevice *PulsePcmOutput::start()
{
    stop();
    pa_sample_spec spec;
    const QByteArray sink = nodeFor(m_system, device(), false);
    if (sink.isEmpty() || !device().isFormatSupported(format()) || !sampleSpecOf(format(), &spec)
        || !m_system->isConnected()) {
        m_error = QAudio::OpenError;
        setState(QAudio::StoppedState);
        return nullptr;
    }
    Ready ready;
    pa_buffer_attr attr;
    attr.maxlength = quint32(-1);
    // The size asked for, or about 100 ms, is how much sound the server tries to keep queued;
    // bufferSize() reports what it granted.
    attr.tlength = m_bufferSize > 0 ? quint32(m_bufferSize) : bytesFor(format(), 100);
    attr.prebuf = quint32(-1);
    attr.minreq = quint32(-1);
    attr.fragsize = quint32(-1);
    pa_threaded_mainloop_lock(m_system->mainloop());
    m_stream = pa_stream_new(m_system->context(), "Orbicon playback", &spec, nullptr);
    if (m_stream) {
        pa_stream_set_state_callback(m_stream, readyState, &ready);
        if (pa_stream_connect_playback(m_stream, sink.constData(), &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0)
            ready.state = PA_STREAM_FAILED;
    }
    pa_threaded_mainloop_unlock(m_system->mainloop());
    if (!m_stream || !waitReady(m_system, m_stream, &ready)) {
        closeStream(m_system, &m_stream);
        m_error = QAudio::OpenError;
        setState(QAudio::StoppedState);
        return nullptr;
    }
    // Reset after the new stream is ready, so a failure of the previous one does not make take()
    // refuse writes.
    m_broken = false;
    pa_threaded_mainloop_lock(m_system->mainloop());
    pa_stream_set_state_callback(
        m_stream,
        [](pa_stream *s, void *self) {
            const pa_stream_state_t st = pa_stream_get_state(s);
            if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED)
                static_cast<PulsePcmOutput *>(self)->failed();
        },
        this);
    pa_threaded_mainloop_unlock(m_system->mainloop());
    delete m_writer;
    m_writer = new PulsePcmWriter(this);
    m_error = QAudio::NoError;
    setState(QAudio::ActiveState);
    return m_writer;
}

// Never blocks for room: it writes what fits and returns that count, or -1 once the stream has
// failed.
qint64 PulsePcmOutput::take(const char *data, qint64 size)
{
    if (!m_stream || m_broken) {
        m_error = QAudio::IOError;
        return -1;
    }
    const qint64 frame = format().bytesPerFrame();
    pa_threaded_mainloop_lock(m_system->mainloop());
    const size_t room = pa_stream_writable_size(m_stream);
    qint64 n = 0;
    int written = 0;
    if (room != size_t(-1) && frame > 0) {
        n = qMin<qint64>(size, qint64(room));
        // A partial frame would shift the channels. With stereo frames of 4 bytes, 4096 bytes
        // offered and room for 1023, 1020 are written.
        n -= n % frame;
        if (n > 0) {
            // The flip works on a copy because the caller's data is const. With no free callback
            // given, pa_stream_write() copies the bytes, so this array may go out of scope.
            QByteArray bytes(data, int(n));
            if (format().sampleType() == QAudioFormat::UnSignedInt)
                flipSign(bytes.data(), n);
            written = pa_stream_write(m_stream, bytes.constData(), size_t(n), nullptr, 0, PA_SEEK_RELATIVE);
        }
    }
    pa_threaded_mainloop_unlock(m_system->mainloop());
    if (room == size_t(-1) || written < 0) {
        m_error = QAudio::IOError;
        return -1;
    }
    return n;
}

void PulsePcmOutput::failed()
{
    // Set at once on the loop's thread, so take() refuses data even before the queued call below
    // has run.
    m_broken = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_error = QAudio::IOError;
            setState(QAudio::StoppedState);
        },
        Qt::QueuedConnection);
}

void PulsePcmOutput::stop()
{
    closeStream(m_system, &m_stream);
    if (m_writer) {
        m_writer->deleteLater();
        m_writer = nullptr;
    }
    setState(QAudio::StoppedState);
}

// Without a stream this is the size that start() would request; with one it is the target length
// the server settled on.
int PulsePcmOutput::bufferSize() const
{
    if (!m_stream)
        return m_bufferSize > 0 ? m_bufferSize : int(bytesFor(format(), 100));
    pa_threaded_mainloop_lock(m_system->mainloop());
    const pa_buffer_attr *attr = pa_stream_get_buffer_attr(m_stream);
    const int size = attr ? int(attr->tlength) : 0;
    pa_threaded_mainloop_unlock(m_system->mainloop());
    return size;
}

int PulsePcmOutput::bytesFree() const
{
    if (!m_stream)
        return 0;
    pa_threaded_mainloop_lock(m_system->mainloop());
    const size_t room = pa_stream_writable_size(m_stream);
    pa_threaded_mainloop_unlock(m_system->mainloop());
    // libpulse reports an error as size_t(-1), which is turned into no room here.
    return room == size_t(-1) ? 0 : int(room);
}

void PulsePcmOutput::setState(QAudio::State state)
{
    // Repeated states are swallowed, so stop() on a stopped stream emits no second signal.
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}
