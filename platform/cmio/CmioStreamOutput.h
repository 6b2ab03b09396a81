#pragma once

#include "cmio/CmioTypes.h"
#include "graphics/PixelBuffer.h"

#include <QString>

// A place outside the service where the extension's source stream is also
// published, for programs that do not speak the service's protocol (on
// Linux a V4L2 loopback device every video program can open). The service
// opens it when it starts, with the stream's format; frames arrive on the
// stream's sending thread; it is closed when the service stops.
class CmioStreamOutput
{
public:
    virtual ~CmioStreamOutput() = default;

    using Factory = CmioStreamOutput *(*)();

    // The process's output, made by the registered factory on first use;
    // null when the back-end set has none (frames go to the hosts only).
    static CmioStreamOutput *shared();
    // Registers the factory (Platform::install()).
    static void install(Factory factory);

    // False (with a reason for the user) when the output cannot take the stream.
    virtual bool open(const Cmio::StreamFormat &format, QString *error) = 0;
    virtual void writeFrame(const PixelBuffer &frame) = 0;
    virtual void close() = 0;
};
