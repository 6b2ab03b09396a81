#pragma once

#include <QByteArray>

// Where PCM of the speakerphone bridge goes: the virtual microphone's
// stream takes what the device records, the bridge takes what the virtual
// speaker plays. Called on the thread of whoever pushes.
class QuicPcmSink
{
public:
    virtual ~QuicPcmSink() = default;
    virtual void pushPcm(const QByteArray& pcm) = 0;
};
