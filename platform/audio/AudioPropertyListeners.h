#pragma once

#include "AudioTypes.h"

#include <QVector>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// The property listeners of an audio object system and the thread of their
// own that calls them: a change is queued where it happens and each listener
// hears the addresses it listens to (wildcards matching), in one call, off
// the thread that made the change. Any thread.
class AudioPropertyListeners
{
public:
    AudioPropertyListeners() = default;
    AudioPropertyListeners(const AudioPropertyListeners &) = delete;
    AudioPropertyListeners &operator=(const AudioPropertyListeners &) = delete;
    ~AudioPropertyListeners();
    // Ends the thread; changes still queued are not delivered. An owner calls
    // it before tearing down what its listeners may read back.
    void stop();

    // The object is the caller's to check.
    OSStatus add(AudioObjectID object, const AudioPropertyAddress &address, AudioObjectPropertyListenerProc proc,
                 void *clientData);
    OSStatus remove(AudioObjectID object, const AudioPropertyAddress &address, AudioObjectPropertyListenerProc proc,
                    void *clientData);
    int count() const;
    void notify(AudioObjectID object, const QVector<AudioPropertyAddress> &addresses);
    // Returns once every change queued so far has been delivered.
    void waitUntilDelivered();

    static bool matches(const AudioPropertyAddress &listened, const AudioPropertyAddress &changed);

private:
    struct Listener
    {
        AudioObjectID object;
        AudioPropertyAddress address;
        AudioObjectPropertyListenerProc proc;
        void *clientData;
    };
    struct Change
    {
        AudioObjectID object;
        QVector<AudioPropertyAddress> addresses;
    };
    void run();

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Change> m_changes;
    std::vector<Listener> m_listeners;
    bool m_dispatching = false;
    bool m_stopping = false;
    std::thread m_thread;
};
