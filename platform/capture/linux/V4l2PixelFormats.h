#pragma once

#include <QtGlobal>

// The one table between V4L2's pixel formats and the capture formats'
// subtypes, and the FFmpeg pixel formats of what a session can deliver.
namespace V4l2PixelFormats {

// The subtype of a V4L2 pixel format; 0 for one the back end cannot take.
quint32 subtypeOf(quint32 v4l2PixelFormat);
// The V4L2 pixel format of a device format's subtype; 0 when none.
quint32 v4l2Of(quint32 subtype);
// The FFmpeg pixel format (AVPixelFormat) a frame of that subtype is
// delivered in; -1 (AV_PIX_FMT_NONE) for a subtype not delivered.
int avFormatOf(quint32 subtype);
// Whether the subtype is a full-range Y'CbCr one.
bool isFullRange(quint32 subtype);

} // namespace V4l2PixelFormats
