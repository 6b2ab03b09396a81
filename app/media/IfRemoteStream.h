#pragma once

#include "FrameCallbacks.h"
#include "RtspStall.h"

#include <QString>
#include <QThread>

#include <atomic>

struct AVFormatContext;
struct AVCodecContext;

// Pulls one network camera's RTSP video into the hub: opens it with FFmpeg,
// decodes it, converts every picture to tightly packed full-range planar
// 4:2:0 and hands it to the hub's frame callback. The end of the stream is
// reported with notifyEOF; the hub reconnects. A camera that sends no
// picture for the stall limit (RtspStall) has ended too. A QThread that
// lives in itself: run() is the pull loop.
//
// Threads: openStream, checkStream and closeStream run on the hub's thread;
// the loop and the frame callback on the stream's own. closeStream joins the
// loop before it frees the input and the decoder.
class IfRemoteStream : public QThread
{
    Q_OBJECT
public:
    // Pictures larger than this are decoded but not delivered.
    static constexpr int kMaxWidth = 1920;
    static constexpr int kMaxHeight = 1080;
    static constexpr int kSkipCount = 15;

    IfRemoteStream(VideoFrameCallback frameCallback, int streamId, int channel);
    ~IfRemoteStream() override;

    // 0 on success (and while the loop runs, changing nothing), otherwise
    // FFmpeg's negative error code. Virtual, with closeStream, so the hub's
    // reconnect can be driven by a scripted stream.
    virtual int openStream(const QString &url);
    // Opens the address and closes it again; the result of the open. While
    // the loop runs: 0, and the stream is left as it is.
    int checkStream(const QString &url);
    virtual void closeStream();
    bool isOpen() const { return input != nullptr; }
    // The loop runs (or is being set up).
    bool pulling() const;

    // Forwarded to the default camera back end when it exists.
    void setRTSPEnable(bool enable, const QString &url);
    void startVirtualStream();
    void stopVirtualStream();
    void setVirtualCameraCallback(VZirFrameCallback fn);

signals:
    void notifyEOF(int streamId);

protected:
    void run() override;

private:
    void releaseInput();
    static int interrupted(void *self);

    AVFormatContext *input = nullptr;
    AVCodecContext *decoder = nullptr;
    VideoFrameCallback frameCallback = nullptr;
    int videoIndex = -1;
    int streamId = 0;
    int channel = 0;
    std::atomic<bool> stopRequested {false};
    std::atomic<bool> running {false};
    RtspStall::Watch stall;
};
