#pragma once

#include "audio/PcmDeviceInfo.h"

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class PcmInput;
class PcmOutput;
class QIODevice;

// The play-through engine: records the virtual speaker's input and passes
// it on in 1920-byte chunks (20 ms of 48 kHz mono 16-bit) to the maker's
// output and the user's default output, or, in RTSP mode, to the chunk
// handler only; plays microphone bytes into the virtual microphone.
//
// Lives on the main thread; stream notifications arrive there. The lock
// serialises the chunk loop and microphone writes.
class AudioPlayThrough : public QObject
{
    Q_OBJECT
public:
    // Takes each chunk; the buffer is the handler's own.
    using BufferHandler = std::function<void(QByteArray chunk)>;

    static constexpr int kChunkBytes = 1920;
    static constexpr int kMostStaged = 19200;

    explicit AudioPlayThrough(QObject *parent = nullptr);
    ~AudioPlayThrough() override;

    // 48000 Hz, one channel, 16-bit signed little-endian "audio/pcm".
    static QAudioFormat streamFormat();
    static const char *stateName(QAudio::State state);

    void SetAudioBufferHandler(BufferHandler handler);
    // Both before SetDevices.
    void SetForRTSPAudio(bool rtsp);
    void SetDefaultOutput(const PcmDeviceInfo &device);
    void SetDevices(const PcmDeviceInfo &input, const PcmDeviceInfo &makerOutput, const PcmDeviceInfo &virtualMicrophone);
    void Start();
    void Stop();
    void WriteMicrophoneData(const QByteArray &bytes);

    // What the engine holds, for tests.
    int stagedBytes() const;
    bool hasMakerOutput() const { return bool(m_makerOutput); }

private:
    void onReadyRead();
    void stopStreams();
    QAudioFormat formatFor(const PcmDeviceInfo &device) const;

    mutable std::mutex m_lock; // "AudioPlayThrough mutex"
    PcmDeviceInfo m_makerDevice;
    PcmDeviceInfo m_defaultDevice;
    std::unique_ptr<PcmInput> m_input;
    std::unique_ptr<PcmOutput> m_defaultOutput;
    std::unique_ptr<PcmOutput> m_makerOutput;
    std::unique_ptr<PcmOutput> m_virtualOutput;
    QIODevice *m_inputIO = nullptr;
    QIODevice *m_defaultIO = nullptr;
    QIODevice *m_makerIO = nullptr;
    QIODevice *m_virtualIO = nullptr;
    bool m_rtsp = false;
    BufferHandler m_handler;
    QByteArray m_staging;
    std::optional<QAudio::State> m_lastInputState;
    std::optional<QAudio::State> m_lastOutputState;
};
