#pragma once

#include "graphics/PixelBuffer.h"

#include <QtGlobal>

#include <memory>

// A media time as a value over a time scale; invalid when the scale is 0.
struct MediaTime
{
    qint64 value = 0;
    qint32 timescale = 0;

    static MediaTime fromSeconds(double seconds, qint32 scale = 1000000000)
    {
        return {qint64(seconds * double(scale)), scale};
    }
    static MediaTime invalid() { return {}; }
    bool isValid() const { return timescale > 0; }
    double seconds() const { return isValid() ? double(value) / double(timescale) : 0.0; }
};

struct SampleTiming
{
    MediaTime duration;
    MediaTime presentationTime;
    MediaTime decodeTime;
};

// One frame ready to be sent on a stream: its image buffer and timing.
class SampleBuffer
{
public:
    // Null without an image buffer.
    static std::shared_ptr<SampleBuffer> create(PixelBufferRef image, const SampleTiming &timing)
    {
        if (!image)
            return nullptr;
        return std::shared_ptr<SampleBuffer>(new SampleBuffer(std::move(image), timing));
    }
    // A sample that carries no image (other media), for callers that must
    // cope with one.
    static std::shared_ptr<SampleBuffer> createWithoutImage(const SampleTiming &timing)
    {
        return std::shared_ptr<SampleBuffer>(new SampleBuffer(nullptr, timing));
    }

    const PixelBufferRef &imageBuffer() const { return m_image; }
    const SampleTiming &timing() const { return m_timing; }
    MediaTime presentationTimeStamp() const { return m_timing.presentationTime; }

private:
    SampleBuffer(PixelBufferRef image, const SampleTiming &timing) : m_image(std::move(image)), m_timing(timing) {}
    PixelBufferRef m_image;
    SampleTiming m_timing;
};

using SampleBufferRef = std::shared_ptr<SampleBuffer>;
