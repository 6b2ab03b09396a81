#pragma once

// The frame callbacks of a camera, plain functions as the back end installs them.
// Video frames: (bytes, width, height, byte size, streamNum, channelId, channelType).
typedef void (*VideoFrameCallback)(unsigned char *bytes, unsigned width, unsigned height, unsigned size,
                                   int streamNum, int channelId, int channelType);
// Frames of the program's own virtual camera:
// (plane 0 bytes, width, height, row stride in bytes, streamNum, channelId, channelType).
typedef void (*VZirFrameCallback)(unsigned char *bytes, unsigned width, unsigned height, unsigned stride,
                                  int streamNum, int channelId, int channelType);
