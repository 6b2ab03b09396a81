#pragma once

#include "FrameConverter.h"
#include "capture/CaptureTypes.h"

#include <QString>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// One node's mmap streaming: set up on the caller's thread, frames dequeued,
// converted and handed on by a thread of the stream's own, which also takes
// the buffers down when the stream ends (stop, an unplugged camera, an
// error). The sinks run on that thread.
class V4l2Stream
{
public:
    struct Settings
    {
        QString node;
        CaptureFormat format;          // the device's format to stream
        CaptureDuration frameDuration; // invalid: the format's fastest rate
        quint32 outputFormat = PixelFormat::I420;
        int outputWidth = 0; // 0: the format's size
        int outputHeight = 0;
    };
    using Image = FrameConverter::Image;
    using FrameSink = std::function<void(std::shared_ptr<const Image> image, quint64 sequence)>;
    // Called once when the stream ended by itself, with why.
    using EndSink = std::function<void(const QString &reason)>;

    V4l2Stream(const Settings &settings, FrameSink frames, EndSink ended);
    ~V4l2Stream();
    V4l2Stream(const V4l2Stream &) = delete;
    V4l2Stream &operator=(const V4l2Stream &) = delete;

    // Opens the node, sets the format and rate, maps and queues the buffers
    // and starts the thread. False, with the reason, when any of it fails;
    // nothing is left open then.
    bool start(QString *error);
    // Ends the thread and waits for it; no sink is called after.
    void stop();

    const Settings &settings() const { return m_settings; }
    // Frames the thread could not convert (logged once).
    int refusedFrames() const { return m_refused.load(); }

private:
    void run();
    void takeDown();
    void closeWake();
    bool fail(QString *error, const QString &what);

    struct Buffer
    {
        void *start = nullptr;
        size_t length = 0;
    };

    Settings m_settings;
    FrameSink m_frames;
    EndSink m_ended;
    int m_fd = -1;
    int m_wake = -1; // an eventfd: stop() wakes the thread's poll
    quint32 m_bytesPerRow = 0;
    QVector<Buffer> m_buffers;
    FrameConverter m_converter; // the thread's
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_refused{0};
};
