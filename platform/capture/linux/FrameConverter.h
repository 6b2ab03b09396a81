#pragma once

#include "capture/CaptureTypes.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// A device's frame (YUYV, NV12 or MJPEG bytes as V4L2 hands them over) in
// the pixel format and size a video output asked for: MJPEG decoded with
// libavcodec, then converted and scaled with libswscale. The decoder and the
// scaler are kept between frames. Used by one thread at a time (a stream's).
class FrameConverter
{
public:
    struct Source
    {
        quint32 subtype = 0; // PixelFormat::YUYV, NV12 or MJPEG
        int width = 0;
        int height = 0;
        int bytesPerRow = 0; // of the first plane; 0: tightly packed
        const unsigned char *data = nullptr;
        size_t size = 0; // bytes used
    };
    struct Plane
    {
        int offset = 0;
        int bytesPerRow = 0;
        int width = 0; // samples per row
        int height = 0;
    };
    // Rows tightly packed; each plane starts on a 64-byte boundary, so the
    // planes lie back to back at the usual sizes (640x360, 1280x720...).
    struct Image
    {
        quint32 subtype = 0;
        int width = 0;
        int height = 0;
        QByteArray bytes;
        QVector<Plane> planes;
    };

    FrameConverter();
    ~FrameConverter();
    FrameConverter(const FrameConverter &) = delete;
    FrameConverter &operator=(const FrameConverter &) = delete;

    // The source as `to` at outWidth x outHeight (0: the source's size).
    // False, with the reason in *why, for bytes that do not hold a picture
    // of the source's format and size, or a format not delivered.
    bool convert(const Source &source, quint32 to, int outWidth, int outHeight, Image *out, QString *why = nullptr);

    // Wraps the image as a frame whose planes point into img.bytes.
    static CaptureFrame frameOf(const Image &img, quint64 sequence);

private:
    bool decodeJpeg(const Source &source, QString *why);
    bool scale(const uint8_t *const planes[4], const int strides[4], int from, int width, int height, uint8_t *const dst[4],
               const int dstStrides[4], int to, int outWidth, int outHeight, bool fullRange);

    struct Codec;
    std::unique_ptr<Codec> m_codec;
    QByteArray m_packetBytes; // the JPEG with the decoder's zero padding
    SwsContext *m_scaler = nullptr;
};
