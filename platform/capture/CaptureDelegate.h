#pragma once

#include "CaptureTypes.h"

// Receiver of a video output's frames. Called on the main queue (the GUI
// thread); one call never overlaps another of the same output.
class CaptureDelegate
{
public:
    virtual ~CaptureDelegate() = default;
    virtual void captureOutputDidOutputSampleBuffer(const CaptureFrame &frame) = 0;
    // A late frame that was discarded.
    virtual void captureOutputDidDropSampleBuffer() = 0;
};
