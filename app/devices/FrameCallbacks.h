#pragma once

// The frame callbacks of a camera, plain functions as the back end installs
// them; the same aliases as the camera interface's, so both headers can meet.
// The frame bytes are valid only during the call.
// Video frames: (bytes, width, height, byte size, streamNum, channelId, channelType).
using VideoFrameCallback = void (*)(const unsigned char *frame, unsigned width, unsigned height,
                                    unsigned byteSize, int streamNum, int channelId, int channelType);
// Frames of the program's own virtual camera:
// (plane 0 bytes, width, height, row stride in bytes, streamNum, channelId, channelType).
using VZirFrameCallback = void (*)(const unsigned char *frame, unsigned width, unsigned height,
                                   unsigned rowStride, int streamNum, int channelId, int channelType);
