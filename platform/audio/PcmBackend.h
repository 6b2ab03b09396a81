#pragma once

#include "PcmDeviceInfo.h"

#include <QList>

class PcmInput;
class PcmOutput;
class QObject;

// The PCM devices and streams of the process, as Qt Multimedia's device
// lists and audio input/output classes offer them.
//
//   PcmBackend *pcm = PcmBackend::shared();
//   PcmDeviceInfo out = pcm->defaultOutputDevice();
//   QAudioFormat f = out.isFormatSupported(wanted) ? wanted : out.nearestFormat(wanted);
//   PcmOutput *stream = pcm->createOutput(out, f, this);
//   QIODevice *writer = stream->start();   // push: writer->write(pcm)
//
// Lists follow the system's device order; names may repeat between the
// input and the output list. Any thread may ask for the lists; streams
// belong to the thread that made them.
class PcmBackend
{
public:
    virtual ~PcmBackend();

    using Factory = PcmBackend *(*)();

    // The process's back end: the one set with setShared, otherwise the one
    // the registered factory made on first use.
    static PcmBackend *shared();
    // Replaces it (not owned); null restores the installed one.
    static void setShared(PcmBackend *backend);
    // Registers the factory of the process's back end (Platform::install()).
    static void install(Factory factory);

    virtual QList<PcmDeviceInfo> availableDevices(QAudio::Mode mode) const = 0;
    // Null when the system has none.
    virtual PcmDeviceInfo defaultInputDevice() const = 0;
    virtual PcmDeviceInfo defaultOutputDevice() const = 0;
    // Made on any device, null ones included (such a stream fails to start).
    virtual PcmInput *createInput(const PcmDeviceInfo &device, const QAudioFormat &format, QObject *parent = nullptr) = 0;
    virtual PcmOutput *createOutput(const PcmDeviceInfo &device, const QAudioFormat &format, QObject *parent = nullptr) = 0;
};
