#pragma once

#include "V4l2Stream.h"
#include "capture/CaptureSession.h"

#include <QMap>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <map>
#include <memory>

class V4l2CaptureProvider;

// A capture session over V4L2: one stream per input that has an output.
// Frames are converted on the stream's thread and handed to the output's
// delegate on this session's (the GUI) thread; while the delegate still has
// a frame to take, a newer one is dropped when the output discards late
// frames. A stream that ends by itself (the camera unplugged, an error)
// leaves the others; the last one's end stops the session. Lives on the
// GUI thread.
class V4l2CaptureSession : public CaptureSession
{
    Q_OBJECT
public:
    V4l2CaptureSession(V4l2CaptureProvider *provider, QObject *parent = nullptr);
    ~V4l2CaptureSession() override;

    bool addInput(const QString &uniqueId, QString *error = nullptr) override;
    QStringList inputs() const override { return m_inputs; }
    void removeAllInputs() override;
    bool addVideoOutput(const QString &uniqueId, const CaptureOutputSettings &settings, CaptureDelegate *delegate) override;
    void removeAllOutputs() override;
    void startRunning() override;
    void stopRunning() override;
    bool isRunning() const override { return m_running; }

    // The inputs that stream now.
    QStringList streamingInputs() const;
    // Why the last stream did not start or ended by itself; empty if none did.
    QString lastError() const { return m_lastError; }

    // The provider's calls: the device's active format changed (its stream
    // starts again in it), the device left, the provider goes.
    void deviceFormatChanged(const QString &uniqueId);
    void deviceRemoved(const QString &uniqueId);
    void providerGone();

private:
    struct Output
    {
        CaptureOutputSettings settings;
        CaptureDelegate *delegate = nullptr;
    };
    struct Live
    {
        std::unique_ptr<V4l2Stream> stream;
        quint64 generation = 0;
        // Frames posted to the delegate and not yet taken.
        std::shared_ptr<std::atomic<int>> pending;
    };

    bool startStream(const QString &uniqueId);
    void stopStream(const QString &uniqueId);
    void streamEnded(const QString &uniqueId, quint64 generation, const QString &reason);
    void deliver(const QString &uniqueId, quint64 generation, const std::shared_ptr<const V4l2Stream::Image> &image,
                 quint64 sequence);
    void dropped(const QString &uniqueId, quint64 generation);
    void end();

    QPointer<V4l2CaptureProvider> m_provider;
    QStringList m_inputs;
    QMap<QString, Output> m_outputs;
    std::map<QString, Live> m_live;
    quint64 m_generation = 0;
    bool m_running = false;
    QString m_lastError;
};
