/*
 * Asks a V4L2 node by ioctl who it is and what it captures, and turns the answers into the capture
 * layer's types. A caller opens the node first and passes the descriptor to the queries, which
 * neither keep nor close it. The format query nests three enumerations, pixel formats, then frame
 * sizes, then frame intervals. Each walks an index upwards until the driver rejects it, so a
 * driver that supports none of a kind simply yields an empty list.
 */
#include "V4l2Node.h"

#include "V4l2PixelFormats.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace V4l2Node {

namespace {

// A signal can interrupt the call before it has done its work, so EINTR is retried. Callers see
// other failures only, with errno left by the last try.
int xioctl(int fd, unsigned long request, void *arg)
{
    int r;
    do
        r = ::ioctl(fd, request, arg);
    while (r < 0 && errno == EINTR);
    return r;
}

// Stops at the first NUL or at the array's end, so a field that fills its array without a
// terminator is not read past.
QString text(const __u8 *bytes, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(bytes), int(strnlen(reinterpret_cast<const char *>(bytes), size)));
}

// One range per interval the device lists; a stepwise or continuous one is a
// single range between its ends.
QList<CaptureFrameRateRange> intervals(int fd, quint32 pixelFormat, quint32 width, quint32 height)
{
    QList<CaptureFrameRateRange> ranges;
    v4l2_frmivalenum iv {};
    iv.pixel_format = pixelFormat;
    iv.width = width;
    iv.height = height;
    for (iv.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &iv) == 0; ++iv.index) {
        if (iv.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            // A zero numerator would divide by zero below, and a zero denominator is no duration.
            // The loop still advances to the next index.
            if (iv.discrete.numerator == 0 || iv.discrete.denominator == 0)
                continue;
            CaptureFrameRateRange r;
            // The device lists seconds per frame, so the rate is the reciprocal: 1/30 gives 30
            // frames a second and a duration of value 1, timescale 30.
            r.minFrameRate = r.maxFrameRate = double(iv.discrete.denominator) / iv.discrete.numerator;
            r.minFrameDuration = r.maxFrameDuration = CaptureDuration{qint64(iv.discrete.numerator), qint32(iv.discrete.denominator)};
            ranges.append(r);
            continue;
        }
        // The shortest interval is the highest rate, so the ends swap: intervals from 1/60 to 1/5
        // become rates from 5 to 60.
        const v4l2_fract &shortest = iv.stepwise.min, &longest = iv.stepwise.max;
        if (shortest.numerator && shortest.denominator && longest.numerator && longest.denominator) {
            CaptureFrameRateRange r;
            r.maxFrameRate = double(shortest.denominator) / shortest.numerator;
            r.minFrameRate = double(longest.denominator) / longest.numerator;
            r.minFrameDuration = CaptureDuration{qint64(shortest.numerator), qint32(shortest.denominator)};
            r.maxFrameDuration = CaptureDuration{qint64(longest.numerator), qint32(longest.denominator)};
            ranges.append(r);
        }
        // Index 0 describes a stepwise or continuous range completely, so there is nothing more to
        // enumerate.
        break;
    }
    return ranges;
}

CaptureFormat formatOf(int fd, quint32 pixelFormat, quint32 subtype, quint32 width, quint32 height)
{
    CaptureFormat f;
    f.width = int(width);
    f.height = int(height);
    f.subtype = subtype;
    f.ranges = intervals(fd, pixelFormat, width, height);
    if (f.ranges.isEmpty()) {
        // A driver without intervals: the rate it streams at is unknown.
        f.ranges.append(CaptureFrameRateRange::between(f.minFrameRate, f.maxFrameRate));
    }
    // The list has at least one entry by now, so first() is valid. The format's own limits span
    // all ranges: 30, 15 and 5 give 5 to 30.
    f.minFrameRate = f.ranges.first().minFrameRate;
    f.maxFrameRate = f.ranges.first().maxFrameRate;
    for (const CaptureFrameRateRange &r : qAsConst(f.ranges)) {
        f.minFrameRate = std::min(f.minFrameRate, r.minFrameRate);
        f.maxFrameRate = std::max(f.maxFrameRate, r.maxFrameRate);
    }
    return f;
}

} // namespace

bool Capabilities::capturesVideo() const { return deviceCaps & V4L2_CAP_VIDEO_CAPTURE; }

QString openFailure(const QString &node, int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("camera %1 cannot be opened: permission denied. Give your user read and write access to it "
                              "(the \"video\" group, or the udev rule of the README), then plug the camera in again.")
            .arg(node);
    case EBUSY:
        return QStringLiteral("camera %1 cannot be opened: it is busy, another program is using it. Close that program "
                              "and open the camera again.")
            .arg(node);
    default:
        return QStringLiteral("camera %1 cannot be opened: %2").arg(node, QString::fromLocal8Bit(strerror(error)));
    }
}

int open(const QString &node, QString *message)
{
    int fd;
    // O_NONBLOCK lets a later dequeue return EAGAIN instead of blocking when no frame is ready.
    do
        fd = ::open(QFile::encodeName(node).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Saved first, because building the message may make library calls that overwrite errno.
        const int error = errno;
        if (message)
            *message = openFailure(node, error);
        errno = error;
    }
    return fd;
}

bool queryCapabilities(int fd, Capabilities *caps)
{
    v4l2_capability cap {};
    if (xioctl(fd, VIDIOC_QUERYCAP, &cap) != 0)
        return false;
    caps->driver = text(cap.driver, sizeof cap.driver);
    caps->card = text(cap.card, sizeof cap.card);
    caps->busInfo = text(cap.bus_info, sizeof cap.bus_info);
    // The capabilities field covers the whole physical device, which may have several nodes.
    // device_caps covers this node alone, but is filled in only when the flag says so.
    caps->deviceCaps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    return true;
}

QList<CaptureFormat> formats(int fd)
{
    QList<CaptureFormat> found;
    v4l2_fmtdesc desc {};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (desc.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
        const quint32 subtype = V4l2PixelFormats::subtypeOf(desc.pixelformat);
        // Pixel formats without a subtype are left out here, so they never reach a format list.
        if (!subtype)
            continue;
        v4l2_frmsizeenum size {};
        size.pixel_format = desc.pixelformat;
        for (size.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                found.append(formatOf(fd, desc.pixelformat, subtype, size.discrete.width, size.discrete.height));
                continue;
            }
            // Stepwise: its two ends stand for it.
            found.append(formatOf(fd, desc.pixelformat, subtype, size.stepwise.min_width, size.stepwise.min_height));
            // A range whose ends are equal is listed once; one from 640x480 to 1920x1080 gives two
            // formats, and the sizes between them are not listed.
            if (size.stepwise.max_width != size.stepwise.min_width || size.stepwise.max_height != size.stepwise.min_height)
                found.append(formatOf(fd, desc.pixelformat, subtype, size.stepwise.max_width, size.stepwise.max_height));
            break;
        }
    }
    return found;
}

} // namespace V4l2Node
