#include "V4l2PixelFormats.h"

#include "capture/CaptureTypes.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <linux/videodev2.h>

namespace V4l2PixelFormats {

namespace {

struct Row
{
    quint32 subtype;
    quint32 v4l2;          // 0: never a device's format
    AVPixelFormat delivered; // AV_PIX_FMT_NONE: never a delivered format
};

// NV12 of a device is video range, as V4L2 defines it.
const Row kRows[] = {
    {PixelFormat::YUYV, V4L2_PIX_FMT_YUYV, AV_PIX_FMT_YUYV422},
    {PixelFormat::NV12, V4L2_PIX_FMT_NV12, AV_PIX_FMT_NV12},
    {PixelFormat::MJPEG, V4L2_PIX_FMT_MJPEG, AV_PIX_FMT_NONE},
    {PixelFormat::NV12Full, 0, AV_PIX_FMT_NV12},
    {PixelFormat::I420, 0, AV_PIX_FMT_YUV420P},
    {PixelFormat::ARGB32, 0, AV_PIX_FMT_ARGB},
};

} // namespace

quint32 subtypeOf(quint32 v4l2PixelFormat)
{
    // uvcvideo names some cameras' MJPEG "JPEG"; the bytes are the same.
    if (v4l2PixelFormat == V4L2_PIX_FMT_JPEG)
        return PixelFormat::MJPEG;
    for (const Row &r : kRows)
        if (r.v4l2 != 0 && r.v4l2 == v4l2PixelFormat)
            return r.subtype;
    return 0;
}

quint32 v4l2Of(quint32 subtype)
{
    for (const Row &r : kRows)
        if (r.subtype == subtype)
            return r.v4l2;
    return 0;
}

int avFormatOf(quint32 subtype)
{
    for (const Row &r : kRows)
        if (r.subtype == subtype)
            return r.delivered;
    return AV_PIX_FMT_NONE;
}

bool isFullRange(quint32 subtype) { return subtype == PixelFormat::NV12Full; }

} // namespace V4l2PixelFormats
