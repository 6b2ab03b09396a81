/*
 * Input bytes pile up in a staging buffer and leave it in whole chunks, driven by the input's
 * readyRead; microphone bytes go straight to the virtual microphone's writer. The setters store
 * choices that SetDevices turns into stream objects, Start opens those streams and connects the
 * input, and Stop closes them but keeps the objects for another Start. The chunk loop, the
 * microphone path and stopping share the writer pointers and the staging buffer, so these are
 * touched under the lock.
 */
#include "AudioPlayThrough.h"

#include "PlayThroughLog.h"
#include "audio/PcmBackend.h"
#include "audio/PcmInput.h"
#include "audio/PcmOutput.h"

AudioPlayThrough::AudioPlayThrough(QObject *parent) : QObject(parent) {}

AudioPlayThrough::~AudioPlayThrough()
{
    Stop();
}

QAudioFormat AudioPlayThrough::streamFormat()
{
    QAudioFormat f;
    f.setSampleRate(48000);
    f.setChannelCount(1);
    f.setSampleSize(16);
    f.setSampleType(QAudioFormat::SignedInt);
    f.setByteOrder(QAudioFormat::LittleEndian);
    f.setCodec(QStringLiteral("audio/pcm"));
    return f;
}

const char *AudioPlayThrough::stateName(QAudio::State state)
{
    switch (state) {
    case QAudio::ActiveState:
        return "ActiveState";
    case QAudio::SuspendedState:
        return "SuspendedState";
    case QAudio::StoppedState:
        return "StoppedState";
    case QAudio::IdleState:
        return "IdleState";
    case QAudio::InterruptedState:
        return "InterruptedState";
    }
    return "UnknownState";
}

void AudioPlayThrough::SetAudioBufferHandler(BufferHandler handler)
{
    m_handler = std::move(handler);
}

void AudioPlayThrough::SetForRTSPAudio(bool rtsp)
{
    m_rtsp = rtsp;
}

void AudioPlayThrough::SetDefaultOutput(const PcmDeviceInfo &device)
{
    m_defaultDevice = device;
}

QAudioFormat AudioPlayThrough::formatFor(const PcmDeviceInfo &device) const
{
    const QAudioFormat wanted = streamFormat();
    return device.isFormatSupported(wanted) ? wanted : device.nearestFormat(wanted);
}

void AudioPlayThrough::SetDevices(const PcmDeviceInfo &input, const PcmDeviceInfo &makerOutput,
                                  const PcmDeviceInfo &virtualMicrophone)
{
    m_makerDevice = makerOutput;
    // The old streams must be stopped before the resets below delete them, or the raw reader and
    // writer pointers would be left pointing into deleted streams.
    Stop();
    qCDebug(lcPlayThrough, "AudioPlayThrough::%s Output to: %s", "SetDevices", m_makerDevice.deviceName().toUtf8().constData());
    qCDebug(lcPlayThrough, "AudioPlayThrough::%s Input to: %s", "SetDevices", input.deviceName().toUtf8().constData());
    qCDebug(lcPlayThrough, "AudioPlayThrough::%s Virtual Audio to: %s", "SetDevices",
            virtualMicrophone.deviceName().toUtf8().constData());

    PcmBackend *pcm = PcmBackend::shared();
    m_input.reset(pcm->createInput(input, formatFor(input)));
    m_defaultOutput.reset(pcm->createOutput(m_defaultDevice, formatFor(m_defaultDevice)));
    // Left null in RTSP mode; Start, stopStreams and the chunk loop check for that.
    m_makerOutput.reset(m_rtsp ? nullptr : pcm->createOutput(m_makerDevice, formatFor(m_makerDevice)));
    m_virtualOutput.reset(pcm->createOutput(virtualMicrophone, formatFor(virtualMicrophone)));

    connect(m_input.get(), &PcmInput::stateChanged, this, [this](QAudio::State state) {
        if (m_lastInputState == state)
            return;
        m_lastInputState = state;
        qCDebug(lcPlayThrough, "AudioPlayThrough::%s: %s", "inputStateChanged", stateName(state));
    });
    connect(m_defaultOutput.get(), &PcmOutput::stateChanged, this, [this](QAudio::State state) {
        if (m_lastOutputState == state)
            return;
        m_lastOutputState = state;
        qCDebug(lcPlayThrough, "AudioPlayThrough::%s: %s", "outputStateChanged", stateName(state));
    });
    connect(m_virtualOutput.get(), &PcmOutput::stateChanged, this, [](QAudio::State state) {
        qCDebug(lcPlayThrough, "AudioPlayThrough::%s: %s", "virtualStateChaned", stateName(state));
    });
}

void AudioPlayThrough::Start()
{
    qCDebug(lcPlayThrough, "AudioPlayThrough::%s", "Start");
    if (!m_input)
        return; // SetDevices has not run
    // A second Start thus restarts the streams with an empty staging buffer. This must come before
    // the guard below, because stopStreams takes the same non-recursive lock.
    stopStreams();
    m_inputIO = m_input->start();
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_virtualOutput)
        m_virtualIO = m_virtualOutput->start();
    if (m_makerOutput)
        m_makerIO = m_makerOutput->start();
    if (m_defaultOutput)
        m_defaultIO = m_defaultOutput->start();
    // Connected last, so the writers are already in place when the first chunk is handled.
    if (m_inputIO)
        connect(m_inputIO, &QIODevice::readyRead, this, &AudioPlayThrough::onReadyRead);
}

void AudioPlayThrough::stopStreams()
{
    {
        // The writers go with their streams; microphone bytes then find none.
        std::lock_guard<std::mutex> guard(m_lock);
        m_defaultIO = m_makerIO = m_virtualIO = nullptr;
        m_staging.clear();
    }
    if (m_inputIO)
        disconnect(m_inputIO, nullptr, this, nullptr);
    m_inputIO = nullptr;
    if (m_defaultOutput)
        m_defaultOutput->stop();
    if (m_makerOutput)
        m_makerOutput->stop();
    if (m_input)
        m_input->stop();
    if (m_virtualOutput)
        m_virtualOutput->stop();
}

void AudioPlayThrough::Stop()
{
    stopStreams();
    qCDebug(lcPlayThrough, "AudioPlayThrough::%s ", "Stop");
}

void AudioPlayThrough::WriteMicrophoneData(const QByteArray &bytes)
{
    // Bytes that come before Start or after Stop find no writer and are dropped. The lock keeps
    // stopStreams from clearing the writer between the test and the write.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_virtualIO)
        m_virtualIO->write(bytes);
}

int AudioPlayThrough::stagedBytes() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_staging.size();
}

void AudioPlayThrough::onReadyRead()
{
    // Held for the whole loop, the handler call included: a handler that called
    // WriteMicrophoneData, stagedBytes or Stop on this engine would deadlock.
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_inputIO)
        return;
    const QByteArray read = m_inputIO->readAll();
    // The loop below leaves less than one chunk, at most 1919 bytes, so only a large read gets
    // here. With 1000 bytes staged, a read of 18300 makes 19300, over 19200: the read is dropped
    // whole and the 1000 bytes stay.
    if (m_staging.size() + read.size() > kMostStaged) {
        qCDebug(lcPlayThrough, "Buffer overflow, discarding data...");
        return;
    }
    m_staging += read;
    int at = 0;
    // With 1000 bytes staged and 3000 read, the 4000 bytes give two chunks; the offset ends at
    // 3840 and 160 bytes wait for the next read.
    while (m_staging.size() - at >= kChunkBytes) {
        const char *chunk = m_staging.constData() + at;
        at += kChunkBytes;
        // A failed write is only logged: the chunk still goes to the other receiver and is not
        // tried again.
        if (m_makerOutput && (!m_makerIO || m_makerIO->write(chunk, kChunkBytes) < 0))
            qCDebug(lcPlayThrough, "Failed to write to specifyOutputIO");
        if (m_rtsp) {
            if (m_handler)
                m_handler(QByteArray(chunk, kChunkBytes));
        } else if (!m_defaultIO || m_defaultIO->write(chunk, kChunkBytes) < 0) {
            qCDebug(lcPlayThrough, "Failed to write to defaultOutputIO");
        }
    }
    // Removed once after the loop, since chunk points into the buffer while it runs.
    m_staging.remove(0, at);
}
