#pragma once

#include "FrameTimer.h"
#include "cmio/CMIOExtensionDevice.h"
#include "cmio/CmioPixelBufferPool.h"
#include "graphics/SampleBuffer.h"

#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class Extension_StreamSource;
class Extension_StreamSink;
class VirtualStreamHandler;

// The published camera: one source and one sink stream, a 60 Hz timer that
// sends the frame handler's current frame, and the sink's consume loop.
// Starts and stops arrive on the provider's client queue, ticks on
// "timerQueue", sink completions on the service's threads.
class Extension_DeviceSource : public CMIOExtensionDeviceSource
{
public:
    static constexpr int kAllocationThreshold = 5;

    // Throws std::runtime_error ("Failed to add stream: ...") when a stream
    // cannot be added.
    static std::unique_ptr<Extension_DeviceSource> deviceWithLocalizedName(const QString &name);
    Extension_DeviceSource(const QString &localizedName, VirtualStreamHandler *handler);
    ~Extension_DeviceSource() override;

    QSet<QString> availableProperties() const override;
    QVariantMap devicePropertiesForProperties(const QSet<QString> &properties, QString *error) override;
    bool setDeviceProperties(const QVariantMap &properties, QString *error) override;

    void startStreaming();
    void stopStreaming();
    void setMainAppRunning(bool running);
    void startStreamingSink(const CMIOExtensionClient &client);
    void stopStreamingSink();
    void consumeBuffer(const CMIOExtensionClient &client);
    PixelBufferRef createDestinationPixelBuffer();
    static void copySourcePixelBuffer(const PixelBuffer &source, PixelBuffer &destination);

    const std::shared_ptr<CMIOExtensionDevice> &device() const { return m_device; }
    const std::shared_ptr<CmioPixelBufferPool> &bufferPool() const { return m_bufferPool; }
    QVariantMap bufferAuxAttributes() const { return m_bufferAuxAttributes; }
    const std::optional<Cmio::StreamFormat> &videoDescription() const { return m_videoDescription; }
    FrameTimer &timerQueue() { return m_timer; }
    quint32 streamingCounter() const { return m_streamingCounter; }
    quint32 streamingSinkCounter() const { return m_streamingSinkCounter; }

    QString mainAppSigningId() const { return m_mainAppSigningId; }
    void setMainAppSigningId(const QString &id) { m_mainAppSigningId = id; }

private:
    void generatePixelBufferPool();
    void initializeStreams();
    void tick();

    VirtualStreamHandler *const m_handler;
    std::unique_ptr<Extension_StreamSource> m_streamSource;
    std::unique_ptr<Extension_StreamSink> m_streamSink;
    std::atomic<quint32> m_streamingCounter {0};
    std::atomic<quint32> m_streamingSinkCounter {0};
    std::optional<Cmio::StreamFormat> m_videoDescription;
    std::shared_ptr<CmioPixelBufferPool> m_bufferPool;
    QVariantMap m_bufferAuxAttributes;
    std::atomic<bool> m_sinkStarted {false};
    std::mutex m_timingMutex;
    SampleTiming m_lastTimingInfo;
    std::shared_ptr<CMIOExtensionDevice> m_device;
    QString m_mainAppSigningId;
    std::mutex m_dsSyncObject; // serialises the sending of timer frames
    FrameTimer m_timer {QStringLiteral("timerQueue")};
};
