#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

// The assistant's RTSP reader: opens addresses with FFmpeg over TCP, decodes
// their video, converts each picture to three-plane YUV 4:2:0 and hands it on.
// Single mode keeps the pictures' own size; multi mode scales every stream to
// 1920x1080. Every read loop runs on a thread of its own; the first 14
// pictures after an open or a size change are dropped.
//
// Threads: the calls may come from any thread; rtspState is guarded by its
// own lock; the contexts of a run belong to its loop alone.
class RtspStream
{
public:
    // Single mode: (plane bytes back to back, width, height, luma line size,
    // chroma line size, byte count); the bytes are valid during the call only.
    using SingleSink = std::function<void(const unsigned char *data, int width, int height, int lineSizeY,
                                          int lineSizeUV, int size)>;
    // Multi mode: one tightly packed 1920x1080 picture.
    using MultiCompletion =
        std::function<void(const QByteArray &data, int width, int height, int lineSizeY, int lineSizeUV, int size)>;

    static constexpr int kMultiWidth = 1920;
    static constexpr int kMultiHeight = 1080;
    // Pictures dropped after an open or a size change, plus one.
    static constexpr int kSkipCount = 15;

    // The process's reader.
    static RtspStream *sharedInstance();

    RtspStream();
    // Ends every loop and waits for it.
    ~RtspStream();
    RtspStream(const RtspStream &) = delete;
    RtspStream &operator=(const RtspStream &) = delete;

    void setSingleSink(SingleSink sink);

    bool openRtspStream(const QString &url);
    void closeRtspStream();
    bool getStartStreaming() const;

    bool openRtspStreamMulti(const QString &url, MultiCompletion completion);
    bool checkRTSPIsOpening(const QString &url) const;
    // A copy of rtspState: address -> open (true) or ended (false).
    QHash<QString, bool> rtspState() const;

    // Ends every loop, also one blocked on a stalled camera, and joins them.
    void shutdown();

private:
    struct Run;
    struct Opened;

    std::unique_ptr<Opened> open(const QString &url, bool multi, const char *method,
                                 const std::shared_ptr<Run> &run);
    void singleLoop(const std::shared_ptr<Opened> &opened, const std::shared_ptr<Run> &run);
    void multiLoop(const std::shared_ptr<Opened> &opened, const QString &url, const MultiCompletion &completion,
                   const std::shared_ptr<Run> &run);
    void startLoop(std::function<void()> body, const std::shared_ptr<Run> &run);
    void joinFinished();
    void setState(const QString &url, bool open);
    bool hasState(const QString &url) const;

    mutable std::mutex m_stateMutex;
    QHash<QString, bool> m_rtspState;

    std::atomic<bool> m_startStreaming {false};
    std::mutex m_singleMutex;
    std::shared_ptr<Run> m_singleRun;
    SingleSink m_singleSink;

    std::atomic<bool> m_shutdown {false};
    struct Loop
    {
        std::thread thread;
        std::shared_ptr<Run> run;
    };
    std::mutex m_loopsMutex;
    std::list<Loop> m_loops;
};
