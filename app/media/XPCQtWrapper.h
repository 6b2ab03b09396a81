#pragma once

#include <functional>
#include <mutex>

// The Qt side's face of the audio relay wrapper: keeps the callback that
// receives relay audio and sends microphone audio to the relay. The
// callback runs on the relay's call-back thread.
class XPCQtWrapper
{
public:
    using Callback = std::function<void(const char *bytes, int length)>;

    // The process's one instance.
    static XPCQtWrapper &instance();

    XPCQtWrapper() = default;
    // Takes the relay's audio away from this instance first.
    ~XPCQtWrapper();
    XPCQtWrapper(const XPCQtWrapper &) = delete;
    XPCQtWrapper &operator=(const XPCQtWrapper &) = delete;

    // Replaces any earlier callback; every relay buffer goes to it from now on.
    void SetAudioBufferCallback(Callback callback);
    // Sends the bytes (also none) as microphone data; any instance may be used.
    void notifyMicrophoneData(const char *bytes, int length);

private:
    void deliver(const char *bytes, int length);

    std::mutex m_mutex;
    Callback m_callback;
    bool m_installed = false;
};
