#pragma once

#include "PcmDeviceInfo.h"

#include <QIODevice>
#include <QObject>

// A recording stream on one input device, as Qt Multimedia's QAudioInput:
// start() opens it in pull mode and gives the device to read from, which
// signals readyRead as bytes arrive; stop() ends it (the device given by
// start() is gone then). Lives on the thread that made it; readyRead and
// stateChanged come there.
class PcmInput : public QObject
{
    Q_OBJECT
public:
    PcmInput(const PcmDeviceInfo &device, const QAudioFormat &format, QObject *parent = nullptr)
        : QObject(parent), m_device(device), m_format(format)
    {
    }

    PcmDeviceInfo device() const { return m_device; }
    QAudioFormat format() const { return m_format; }

    // Pull mode: null when the stream cannot start (error() tells why).
    virtual QIODevice *start() = 0;
    virtual void stop() = 0;
    virtual QAudio::State state() const = 0;
    virtual QAudio::Error error() const = 0;
    // Bytes waiting to be read.
    virtual int bytesReady() const = 0;

signals:
    void stateChanged(QAudio::State state);

private:
    PcmDeviceInfo m_device;
    QAudioFormat m_format;
};
