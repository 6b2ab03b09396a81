#pragma once

#include "UVCZir.h"

#include <QThread>

#include <atomic>
#include <memory>

// Fetches the wide-angle overview picture of the OPT51 and OPT53 over HID
// five times a second and hands it to a frame callback, on its own thread:
// the callback must copy what it needs, the buffer is reused.
class IfStreamWide : public QThread
{
    Q_OBJECT
public:
    explicit IfStreamWide(VideoFrameCallback callback);
    // Stops and waits for the thread without a time limit.
    ~IfStreamWide() override;

    void start(int zirId);
    // Does not wait.
    void stop();

    // One picture: its size in bytes, 0 when none came.
    int pullWideView();

    // Pause between two pulls; 200 ms unless a test makes it shorter.
    void setPullIntervalMs(int ms) { m_intervalMs.store(ms); }

protected:
    void run() override;

private:
    VideoFrameCallback m_callback;
    std::atomic<int> m_zirId{0};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_intervalMs{200};
    std::unique_ptr<unsigned char[]> m_picture;
    int m_capacity = 0;
};
