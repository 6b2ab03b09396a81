#pragma once

#include "audio/PcmDeviceInfo.h"

#include <QByteArray>
#include <QThread>

#include <atomic>
#include <memory>

typedef unsigned char BYTE;

// The virtual speaker's PCM as the audio relay delivers it: every relay
// buffer is emitted from the relay's thread as dataRawReadyAry(bytes, true),
// so receivers in the object's thread get it queued. The thread itself does
// nothing; starting or stopping it does not touch the audio.
class WASSpkSrc : public QThread
{
    Q_OBJECT
public:
    static const QString VirtualSpeakerOutputName;

    WASSpkSrc();
    // Takes the relay's buffers away from this object first.
    ~WASSpkSrc() override;

    void setStop(bool stop) { m_stop = stop; }
    bool isStopped() const { return m_stop; }

    // Sets out to the default output device; whether that is the virtual speaker.
    bool isDefaultOutputVirtualSpeaker(PcmDeviceInfo &out);

signals:
    void dataRawReadyAry(QByteArray myAry, bool enableVspkDataStream);
    void dataRawReadyByte(BYTE *myChar);

protected:
    void run() override {}

private:
    struct Relay;
    std::shared_ptr<Relay> m_relay;
    std::atomic<bool> m_stop{false};
};
