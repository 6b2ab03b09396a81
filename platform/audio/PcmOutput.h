#pragma once

#include "PcmDeviceInfo.h"

#include <QIODevice>
#include <QObject>

// A playback stream on one output device, as Qt Multimedia's QAudioOutput:
// start() opens it in push mode and gives the device to write to; a write
// answers the bytes taken or -1 when the device failed. stop() ends it
// (the device given by start() is gone then). Lives on the thread that
// made it; stateChanged comes there.
class PcmOutput : public QObject
{
    Q_OBJECT
public:
    PcmOutput(const PcmDeviceInfo &device, const QAudioFormat &format, QObject *parent = nullptr)
        : QObject(parent), m_device(device), m_format(format)
    {
    }

    PcmDeviceInfo device() const { return m_device; }
    QAudioFormat format() const { return m_format; }

    // Push mode: null when the stream cannot start (error() tells why).
    virtual QIODevice *start() = 0;
    virtual void stop() = 0;
    virtual QAudio::State state() const = 0;
    virtual QAudio::Error error() const = 0;
    virtual void setBufferSize(int bytes) = 0;
    virtual int bufferSize() const = 0;
    // Room for the next write.
    virtual int bytesFree() const = 0;

signals:
    void stateChanged(QAudio::State state);

private:
    PcmDeviceInfo m_device;
    QAudioFormat m_format;
};
