#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVector>

// Media subtypes of capture formats and frames, as four-character codes.
namespace PixelFormat {
constexpr quint32 fourcc(char a, char b, char c, char d)
{
    return (quint32(quint8(a)) << 24) | (quint32(quint8(b)) << 16) | (quint32(quint8(c)) << 8) | quint32(quint8(d));
}
constexpr quint32 ARGB32 = 32;                           // 32-bit ARGB, one plane
constexpr quint32 I420 = fourcc('y', '4', '2', '0');     // three-plane 4:2:0
constexpr quint32 NV12 = fourcc('4', '2', '0', 'v');     // bi-planar 4:2:0, video range
constexpr quint32 NV12Full = fourcc('4', '2', '0', 'f'); // bi-planar 4:2:0, full range
constexpr quint32 MJPEG = fourcc('d', 'm', 'b', '1');
constexpr quint32 YUYV = fourcc('y', 'u', 'v', 's');
QString name(quint32 subtype);
} // namespace PixelFormat

// A time as value / timescale seconds; a zero timescale is no time.
struct CaptureDuration
{
    qint64 value = 0;
    qint32 timescale = 0;

    bool isValid() const { return timescale > 0; }
    double seconds() const { return isValid() ? double(value) / timescale : 0; }
    QString text() const;
    bool operator==(const CaptureDuration &o) const { return value == o.value && timescale == o.timescale; }
    bool operator!=(const CaptureDuration &o) const { return !(*this == o); }
};

// One supported frame-rate range of a format, with the frame durations that bound it.
struct CaptureFrameRateRange
{
    double minFrameRate = 1;
    double maxFrameRate = 30;
    CaptureDuration minFrameDuration; // the shortest: 1 / maxFrameRate
    CaptureDuration maxFrameDuration; // the longest: 1 / minFrameRate

    static CaptureFrameRateRange between(double minRate, double maxRate);
    QString description() const;
};

// One format a capture device offers (its format description).
struct CaptureFormat
{
    int width = 0;
    int height = 0;
    quint32 subtype = 0;
    double minFrameRate = 1;
    double maxFrameRate = 30;
    // The supported ranges; empty: the one range minFrameRate..maxFrameRate.
    QList<CaptureFrameRateRange> ranges {};

    QList<CaptureFrameRateRange> frameRateRanges() const;
    qint64 pixelCount() const { return qint64(width) * height; }
    QString description() const;
    bool operator==(const CaptureFormat &o) const
    {
        return width == o.width && height == o.height && subtype == o.subtype;
    }
};

// One capture device as discovery reports it.
struct CaptureDeviceInfo
{
    QString uniqueId;
    QString modelId;
    QString localizedName;
    QString manufacturer;
    bool hasVideo = true;
    bool hasAudio = false;
    QList<CaptureFormat> formats;
    // Not part of what the capture framework reports; kept so a simulated
    // device can be followed to its USB side.
    QString serialNumber;
    quint32 locationId = 0;

    bool isValid() const { return !uniqueId.isEmpty(); }
    QString description() const;
};

// One plane of a frame: valid only while the frame is being handled.
struct CapturePlane
{
    const unsigned char *base = nullptr;
    int bytesPerRow = 0;
    int width = 0;  // samples per row
    int height = 0; // rows
};

// One captured frame, as the delegate sees it. The bytes belong to the
// session and are valid only during the delegate call.
struct CaptureFrame
{
    quint32 subtype = 0;
    CaptureFormat format; // dimensions of the format description
    int width = 0;        // dimensions of the image buffer
    int height = 0;
    QVector<CapturePlane> planes;
    const unsigned char *baseAddress = nullptr; // start of the whole buffer
    size_t dataSize = 0;                        // bytes of the whole buffer
    quint64 sequence = 0;
};

Q_DECLARE_METATYPE(CaptureFormat)
Q_DECLARE_METATYPE(CaptureDeviceInfo)
