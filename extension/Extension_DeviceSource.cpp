/*
 * Feeds one virtual camera from two directions. While source clients stream, a timer thread copies
 * the handler's current frame into a pooled buffer, stamps it with host time and sends it to the
 * source stream. In parallel, samples pulled from the sink stream are forwarded to the same source
 * stream with their own timestamps. The source counter decides when the timer stops and whether
 * sink samples are forwarded, while the sink flag keeps the pull loop alive. The pool and the
 * video format must exist before the streams are made.
 */
#include "Extension_DeviceSource.h"

#include "ExtensionInfo.h"
#include "Extension_StreamSink.h"
#include "Extension_StreamSource.h"
#include "LogCategories.h"
#include "VirtualStreamHandler.h"

#include <QLoggingCategory>

#include <cstring>
#include <stdexcept>

Q_DECLARE_LOGGING_CATEGORY(lcExtensionFrames)

namespace {

// One sixtieth of a second, cut to whole nanoseconds: 60 intervals make 999999960 ns, 40 ns short
// of a second. Keep it in step with the 1/60 frame durations in videoFormat().
constexpr std::chrono::nanoseconds kFrameInterval {16666666};

Cmio::StreamFormat videoFormat()
{
    Cmio::StreamFormat f;
    f.pixelFormat = Graphics::kPixelFormat420v;
    f.width = 1920;
    f.height = 1080;
    f.minFrameDuration = {1, 60};
    f.maxFrameDuration = {1, 60};
    return f;
}

} // namespace

std::unique_ptr<Extension_DeviceSource> Extension_DeviceSource::deviceWithLocalizedName(const QString &name)
{
    qCInfo(lcExtension, "[%s %d] name: %s", "deviceWithLocalizedName", __LINE__, qPrintable(name));
    return std::make_unique<Extension_DeviceSource>(name, VirtualStreamHandler::sharedInstance());
}

Extension_DeviceSource::Extension_DeviceSource(const QString &localizedName, VirtualStreamHandler *handler)
    : m_handler(handler)
{
    const ExtensionInfo &info = ExtensionInfo::shared();
    // The order matters: initializeStreams() adds its streams to m_device, and it reads the format
    // and the pool that generatePixelBufferPool() sets.
    m_device = std::make_shared<CMIOExtensionDevice>(localizedName, info.deviceUUID, QString(), this);
    generatePixelBufferPool();
    initializeStreams();
}

Extension_DeviceSource::~Extension_DeviceSource()
{
    // Clearing the flag keeps a sink completion from asking for another sample. The cancel then
    // joins the timer thread, so no tick can use the streams or the pool while the members are
    // destroyed.
    m_sinkStarted = false;
    m_timer.cancel();
}

QSet<QString> Extension_DeviceSource::availableProperties() const
{
    return {Cmio::propertyDeviceTransportType(), Cmio::propertyDeviceModel()};
}

QVariantMap Extension_DeviceSource::devicePropertiesForProperties(const QSet<QString> &properties, QString *)
{
    QVariantMap values;
    if (properties.contains(Cmio::propertyDeviceTransportType()))
        values.insert(Cmio::propertyDeviceTransportType(), Cmio::kTransportTypeVirtual);
    if (properties.contains(Cmio::propertyDeviceModel()))
        values.insert(Cmio::propertyDeviceModel(), QStringLiteral("Zolt Model"));
    return values;
}

bool Extension_DeviceSource::setDeviceProperties(const QVariantMap &, QString *) { return true; }

void Extension_DeviceSource::generatePixelBufferPool()
{
    // The pool gets 5 + 3 = 8 slots, while each allocation passes 5 as its threshold. Raising
    // kAllocationThreshold moves both numbers together.
    m_videoDescription = videoFormat();
    // More slots than the threshold: the threshold, not the memory, limits.
    m_bufferPool = CmioPixelBufferPool::create(m_videoDescription->width, m_videoDescription->height,
                                               m_videoDescription->pixelFormat, kAllocationThreshold + 3);
}

void Extension_DeviceSource::initializeStreams()
{
    // Without a pool no stream is created, so both stream pointers stay null; startStreaming()
    // makes the same check before it lets a tick run.
    if (!m_bufferPool)
        return;
    m_bufferAuxAttributes = {{QStringLiteral("allocationThreshold"), kAllocationThreshold}};
    const ExtensionInfo &info = ExtensionInfo::shared();
    m_streamSource = std::make_unique<Extension_StreamSource>(QStringLiteral("Zolt VZir Extension Stream Source"),
                                                              info.sourceUUID, *m_videoDescription, this);
    m_streamSink = std::make_unique<Extension_StreamSink>(QStringLiteral("Zolt VZir Extension Stream Sink"),
                                                          info.sinkUUID, *m_videoDescription, this);
    QString error;
    // The short-circuit leaves the sink unadded once the source has failed, so the error text
    // belongs to the first failure.
    if (!m_device->addStream(m_streamSource->stream(), &error) || !m_device->addStream(m_streamSink->stream(), &error))
        throw std::runtime_error(QStringLiteral("Failed to add stream: %1").arg(error).toStdString());
}

void Extension_DeviceSource::startStreaming()
{
    if (!m_bufferPool)
        return;
    // Counts one start per call. FrameTimer::start() replaces a running timer, so a second client
    // does not add a second thread, but it does restart the frame rhythm with an immediate tick.
    ++m_streamingCounter;
    m_timer.start(kFrameInterval, [this] { tick(); });
}

void Extension_DeviceSource::stopStreaming()
{
    // The last stop cancels the timer. With two clients the counter goes 2, 1, 0 and the timer
    // ends on the second stop. A stop at 0 stays at 0, since decrementing the unsigned counter
    // would wrap to 4294967295.
    if (m_streamingCounter <= 1) {
        m_streamingCounter = 0;
        m_timer.cancel();
    } else {
        --m_streamingCounter;
    }
}

void Extension_DeviceSource::setMainAppRunning(bool running) { m_handler->setMainAppRunning(running); }

// Needs the pool. Returns null when the pool gives no buffer, for instance at the threshold, and
// tick() then skips that frame.
PixelBufferRef Extension_DeviceSource::createDestinationPixelBuffer()
{
    int status = 0;
    PixelBufferRef buffer = m_bufferPool->createPixelBuffer(
        m_bufferAuxAttributes.value(QStringLiteral("allocationThreshold")).toInt(), &status);
    if (!buffer)
        qCWarning(lcExtension, "out of pixel buffers %d", status);
    return buffer;
}

void Extension_DeviceSource::copySourcePixelBuffer(const PixelBuffer &source, PixelBuffer &destination)
{
    // Rows are copied one by one because the two buffers may pad them differently: with strides of
    // 1920 and 1984 bytes, 1920 bytes are copied and row 2 starts at 3840 in the source but at
    // 3968 in the destination. Nothing is scaled; only the area common to both is written.
    for (int p = 0; p < std::min(source.planeCount(), destination.planeCount()); ++p) {
        const size_t n = size_t(std::min(source.bytesPerRow(p), destination.bytesPerRow(p)));
        const int rows = std::min(source.planeHeight(p), destination.planeHeight(p));
        for (int r = 0; r < rows; ++r)
            std::memcpy(destination.baseAddress(p) + size_t(r) * size_t(destination.bytesPerRow(p)),
                        source.baseAddress(p) + size_t(r) * size_t(source.bytesPerRow(p)), n);
    }
}

void Extension_DeviceSource::tick()
{
    const quint64 tickStart = Cmio::hostTimeNs();
    PixelBufferRef destination = createDestinationPixelBuffer();
    if (!destination)
        return;
    {
        // Held over both the lookup and the copy, because currentStream() hands out a bare pointer
        // that is used only under this lock.
        std::lock_guard<std::recursive_mutex> g(m_handler->syncObject());
        if (const PixelBuffer *current = m_handler->currentStream())
            copySourcePixelBuffer(*current, *destination);
    }
    SampleTiming timing;
    // The clock is read again after the copy, so the logged "video time" exceeds "now" by the time
    // spent getting and filling the buffer.
    timing.presentationTime = MediaTime {qint64(Cmio::hostTimeNs()), 1000000000};
    timing.duration = MediaTime::invalid();
    timing.decodeTime = MediaTime::invalid();
    SampleBufferRef sample = SampleBuffer::create(destination, timing);
    // Gives up the local reference before sending, so that this function does not keep the buffer
    // from going back to the pool.
    destination.reset();
    {
        std::lock_guard<std::mutex> g(m_dsSyncObject);
        if (sample)
            m_streamSource->stream()->sendSampleBuffer(sample, 0,
                                                       quint64(timing.presentationTime.seconds() * 1000000000.0));
    }
    qCDebug(lcExtensionFrames, "video time %.3f now %.3f err %d", timing.presentationTime.seconds(), double(tickStart) / 1e9,
            sample ? 0 : -1);
}

void Extension_DeviceSource::startStreamingSink(const CMIOExtensionClient &client)
{
    ++m_streamingSinkCounter;
    // Must be set before consumeBuffer(), which returns at once while the flag is false.
    m_sinkStarted = true;
    consumeBuffer(client);
}

void Extension_DeviceSource::stopStreamingSink()
{
    // A request already under way is not withdrawn: its sample is still handled, and the loop ends
    // when the completion calls consumeBuffer() again.
    m_sinkStarted = false;
    if (m_streamingSinkCounter > 0)
        --m_streamingSinkCounter;
}

void Extension_DeviceSource::consumeBuffer(const CMIOExtensionClient &client)
{
    if (!m_sinkStarted)
        return;
    // Each request yields one completion, which handles its sample and then asks for the next, so
    // the loop needs no thread of its own. An empty completion sends nothing but still asks again.
    m_streamSink->stream()->consumeSampleBufferFromClient(
        client, [this, client](const SampleBufferRef &sample, quint64 sequence, quint32, bool, const QString &) {
            if (sample) {
                const quint64 now = Cmio::hostTimeNs();
                {
                    std::lock_guard<std::mutex> g(m_timingMutex);
                    m_lastTimingInfo.presentationTime = MediaTime {qint64(now), 1000000000};
                }
                // Without source clients the sample is dropped, yet the sink is still notified
                // below, so the feeding client sees its buffer as consumed either way.
                if (m_streamingCounter != 0)
                    m_streamSource->stream()->sendSampleBuffer(
                        sample, 0, quint64(sample->presentationTimeStamp().seconds() * 1000000000.0));
                m_streamSink->stream()->notifyScheduledOutputChanged(sequence, now);
            }
            consumeBuffer(client);
        });
}
