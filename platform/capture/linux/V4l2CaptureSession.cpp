/*
 * Runs one V4L2 stream per input that has an output and passes its frames to that output's
 * delegate. An input has to be added before its output; streams start with startRunning, or at
 * once if the session already runs. Frames and end notices arise on a stream's thread and are
 * posted to this object's thread, where the maps are used without a lock. Each start gets a new
 * generation number, so what an earlier stream posted is ignored. When the last stream ends by
 * itself or loses its device, the session stops too.
 */
#include "V4l2CaptureSession.h"

#include "V4l2CaptureProvider.h"

#include <QLoggingCategory>
#include <QMetaObject>

Q_DECLARE_LOGGING_CATEGORY(lcV4l2Capture)

V4l2CaptureSession::V4l2CaptureSession(V4l2CaptureProvider *provider, QObject *parent)
    : CaptureSession(parent), m_provider(provider)
{
}

V4l2CaptureSession::~V4l2CaptureSession()
{
    // The threads end before the delegates and this object can go.
    while (!m_live.empty())
        stopStream(m_live.begin()->first);
}

// Only the id is recorded; the device is not opened until startStream.
bool V4l2CaptureSession::addInput(const QString &uniqueId, QString *error)
{
    const CaptureDeviceInfo device = m_provider ? m_provider->deviceWithUniqueId(uniqueId) : CaptureDeviceInfo();
    if (!device.isValid() || !device.hasVideo || m_inputs.contains(uniqueId)) {
        if (error)
            *error = device.isValid() ? QStringLiteral("device already in use by this session")
                                      : QStringLiteral("no such device: %1").arg(uniqueId);
        return false;
    }
    m_inputs.append(uniqueId);
    return true;
}

void V4l2CaptureSession::removeAllInputs()
{
    for (const QString &id : qAsConst(m_inputs))
        stopStream(id);
    m_inputs.clear();
}

bool V4l2CaptureSession::addVideoOutput(const QString &uniqueId, const CaptureOutputSettings &settings,
                                        CaptureDelegate *delegate)
{
    if (!m_inputs.contains(uniqueId) || m_outputs.contains(uniqueId))
        return false;
    // Stored before the start, because startStream reads the settings from m_outputs. The output
    // is accepted even if its stream does not start.
    m_outputs.insert(uniqueId, Output{settings, delegate});
    if (m_running)
        startStream(uniqueId);
    return true;
}

void V4l2CaptureSession::removeAllOutputs()
{
    for (auto it = m_outputs.cbegin(); it != m_outputs.cend(); ++it)
        stopStream(it.key());
    m_outputs.clear();
}

void V4l2CaptureSession::startRunning()
{
    if (m_running)
        return;
    m_running = true;
    m_lastError.clear();
    // removeAllInputs leaves m_outputs as it is, so an output may have no input; only ids present
    // in both are started.
    for (const QString &id : qAsConst(m_inputs))
        if (m_outputs.contains(id))
            startStream(id);
    emit didStartRunning();
}

void V4l2CaptureSession::stopRunning()
{
    if (!m_running)
        return;
    end();
}

// The streams stop before the signal, so receivers find none live. Frames still queued are then
// turned away by deliver.
void V4l2CaptureSession::end()
{
    while (!m_live.empty())
        stopStream(m_live.begin()->first);
    m_running = false;
    emit didStopRunning();
}

QStringList V4l2CaptureSession::streamingInputs() const
{
    QStringList ids;
    for (const auto &l : m_live)
        ids << l.first;
    return ids;
}

// Also serves as a restart: a running stream of the device is stopped first. On failure nothing is
// added to m_live, so the device is left without a stream.
bool V4l2CaptureSession::startStream(const QString &uniqueId)
{
    stopStream(uniqueId);
    const auto out = m_outputs.constFind(uniqueId);
    if (!m_provider || out == m_outputs.constEnd())
        return false;
    const CaptureOutputSettings output = out->settings;
    V4l2Stream::Settings settings;
    settings.node = m_provider->nodeOf(uniqueId);
    settings.format = m_provider->streamFormat(uniqueId, output.width, output.height);
    settings.frameDuration = m_provider->activeMinFrameDuration(uniqueId);
    settings.outputFormat = output.pixelFormat;
    settings.outputWidth = output.width;
    settings.outputHeight = output.height;
    // The node is empty when the device is no longer attached; a device without formats gives a
    // default format.
    if (settings.node.isEmpty() || settings.format.width <= 0) {
        m_lastError = QStringLiteral("%1 has no format to stream").arg(uniqueId);
        qCWarning(lcV4l2Capture).noquote() << m_lastError;
        return false;
    }

    const quint64 generation = ++m_generation;
    // Shared, as queued calls can outlive the stream, and atomic, as the stream's thread adds
    // while this object's thread subtracts. A new counter per start keeps an old stream's queued
    // frames from making new ones late.
    auto pending = std::make_shared<std::atomic<int>>(0);
    const bool discardLate = output.discardLateFrames;
    // The sinks run on the stream's thread; what they post to this object is
    // dropped by Qt if it is gone, and by the generation if the stream is.
    auto frames = [this, uniqueId, generation, pending, discardLate](std::shared_ptr<const V4l2Stream::Image> image,
                                                                     quint64 sequence) {
        // With discardLate at most one frame is waiting or being handled. If frame 8 comes while
        // the delegate still has frame 7, pending is 1 and frame 8 is reported as dropped; once 7
        // is done pending is 0 and frame 9 gets through.
        if (discardLate && pending->load() > 0) {
            QMetaObject::invokeMethod(this, [this, uniqueId, generation] { dropped(uniqueId, generation); },
                                      Qt::QueuedConnection);
            return;
        }
        ++*pending;
        QMetaObject::invokeMethod(
            this,
            [this, uniqueId, generation, pending, image, sequence] {
                // Counted until the delegate is done: a frame that comes
                // while it is busy is a late one.
                deliver(uniqueId, generation, image, sequence);
                --*pending;
            },
            Qt::QueuedConnection);
    };
    auto ended = [this, uniqueId, generation](const QString &reason) {
        // Queued because streamEnded stops the stream, which waits for the very thread that calls
        // this sink.
        QMetaObject::invokeMethod(this, [this, uniqueId, generation, reason] { streamEnded(uniqueId, generation, reason); },
                                  Qt::QueuedConnection);
    };
    auto stream = std::make_unique<V4l2Stream>(settings, frames, ended);
    QString error;
    if (!stream->start(&error)) {
        m_lastError = error;
        qCWarning(lcV4l2Capture).noquote() << "no stream from" << uniqueId << ":" << error;
        return false;
    }
    qCDebug(lcV4l2Capture).noquote() << "streaming" << uniqueId << settings.format.description() << "from"
                                     << settings.node;
    Live live;
    live.stream = std::move(stream);
    live.generation = generation;
    live.pending = pending;
    // The stream may post frames before this entry exists. They are queued calls to this thread,
    // so they run after it has been added.
    m_live[uniqueId] = std::move(live);
    return true;
}

void V4l2CaptureSession::stopStream(const QString &uniqueId)
{
    const auto it = m_live.find(uniqueId);
    if (it == m_live.end())
        return;
    // Out of the map first: stop() waits for the thread.
    std::unique_ptr<V4l2Stream> stream = std::move(it->second.stream);
    // uniqueId may refer to the key of this entry, as when end() passes m_live.begin()->first, so
    // it must not be used after the erase.
    m_live.erase(it);
    stream->stop();
}

void V4l2CaptureSession::streamEnded(const QString &uniqueId, quint64 generation, const QString &reason)
{
    const auto it = m_live.find(uniqueId);
    // A notice from a stream already stopped or replaced: after a restart from generation 3 to 4,
    // one carrying 3 ends here and the new stream goes on.
    if (it == m_live.end() || it->second.generation != generation)
        return;
    m_lastError = reason;
    qCWarning(lcV4l2Capture).noquote() << "stream of" << uniqueId << "ended:" << reason;
    stopStream(uniqueId);
    if (m_running && m_live.empty())
        end();
}

void V4l2CaptureSession::deliver(const QString &uniqueId, quint64 generation,
                                 const std::shared_ptr<const V4l2Stream::Image> &image, quint64 sequence)
{
    const auto live = m_live.find(uniqueId);
    const auto out = m_outputs.constFind(uniqueId);
    if (!m_running || live == m_live.end() || live->second.generation != generation || out == m_outputs.constEnd()
        || !out->delegate)
        return;
    // The frame's planes point into the image, which the posted call holds until the delegate
    // returns.
    CaptureFrame frame = FrameConverter::frameOf(*image, sequence);
    const CaptureFormat &source = live->second.stream->settings().format;
    frame.format.minFrameRate = source.minFrameRate;
    frame.format.maxFrameRate = source.maxFrameRate;
    // Comes last: the delegate may stop the stream or remove outputs, after which live, out and
    // source are no longer valid.
    out->delegate->captureOutputDidOutputSampleBuffer(frame);
}

void V4l2CaptureSession::dropped(const QString &uniqueId, quint64 generation)
{
    const auto live = m_live.find(uniqueId);
    const auto out = m_outputs.constFind(uniqueId);
    if (m_running && live != m_live.end() && live->second.generation == generation && out != m_outputs.constEnd()
        && out->delegate)
        out->delegate->captureOutputDidDropSampleBuffer();
}

void V4l2CaptureSession::deviceFormatChanged(const QString &uniqueId)
{
    // Only a live stream restarts. If that fails and no other stream is left, the session ends.
    if (m_live.count(uniqueId) && !startStream(uniqueId) && m_live.empty())
        end();
}

void V4l2CaptureSession::deviceRemoved(const QString &uniqueId)
{
    if (!m_live.count(uniqueId))
        return;
    m_lastError = QStringLiteral("%1 was unplugged").arg(uniqueId);
    // With the entry gone, an end notice the stream has already posted is ignored, so m_lastError
    // keeps naming the unplugging.
    stopStream(uniqueId);
    if (m_running && m_live.empty())
        end();
}

// Called from the provider's destructor. Afterwards addInput and startStream fail on the null
// provider.
void V4l2CaptureSession::providerGone()
{
    if (m_running)
        end();
    m_provider = nullptr;
}
