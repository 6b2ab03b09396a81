#pragma once

#include "capture/CaptureDelegate.h"
#include "capture/CaptureTypes.h"
#include "graphics/SampleBuffer.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CaptureSession;
class StreamRelay;

// The plug-in's own capture of a physical camera: one session on the
// chosen camera, its frames handed to the stream's handlers on a serial
// queue of its own. The capture stand-in lives on the application's main
// thread, so session changes are run there; calls may come from any thread.
class CameraCommunicator : public CaptureDelegate
{
public:
    using Handler = std::function<void(const SampleBufferRef &)>;

    static CameraCommunicator *sharedInstance();

    void setCurrentDeviceUniqueID(const QString &uniqueId);
    QString currentDeviceUniqueId() const;
    void startSession();
    void stopSession();
    void setSpecifyVideoFormatWithWidth(int width, int height);
    // The device whose unique id is the current one; invalid when none.
    CaptureDeviceInfo fetchDevices();
    void setupSampleBufferHandler(Handler handler);
    void setY420vSampleBufferHandler(Handler handler);
    void setCurrentOpeningCameraIdentifier(const QString &identifier);
    void setOpenUVCForMultiStream(bool on);
    // The relay client that announces the opened camera.
    void setRelay(std::shared_ptr<StreamRelay> relay);

    bool isRunning() const;
    // Frames handed to a handler so far (tests).
    quint64 framesDelivered() const;

    void captureOutputDidOutputSampleBuffer(const CaptureFrame &frame) override;
    void captureOutputDidDropSampleBuffer() override {}

private:
    CameraCommunicator() = default;
    // Runs f on the capture stand-in's thread (at once when already there).
    void onCaptureThread(std::function<void()> f);
    void startSessionHere();
    void stopSessionHere();
    void bufferLoop();

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_isOpenForMultiStream = false;
    QString m_currentDeviceUniqueId;
    std::unique_ptr<CaptureSession> m_session;
    bool m_running = false;
    bool m_hasOutput = false;
    Handler m_onSampleBufferReceive;
    Handler m_onY420vSampleBufferReceive;
    std::shared_ptr<StreamRelay> m_relay;
    // bufferQueue: one thread, at most two frames waiting.
    std::thread m_bufferQueue;
    std::deque<std::pair<SampleBufferRef, bool>> m_pending;
    quint64 m_delivered = 0;
};
