/*
 * Writes a stream's NV12 frames to a V4L2 loopback device found by its card label. Opening finds
 * the device, sets format and frame rate, and only then adopts the descriptor; each frame is then
 * checked against that format and written whole, packed first if its rows are padded. One mutex
 * guards the descriptor and all that belongs to it, so opening, writing and closing may come from
 * different threads.
 */
#include "V4l2LoopbackOutput.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcVirtualCamera, "orbicon.platform.vcam")

namespace {

// A signal can interrupt the call before it has done its work; it is then simply made again.
int xioctl(int fd, unsigned long request, void *arg)
{
    int rc;
    do {
        rc = ::ioctl(fd, request, arg);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

} // namespace

QString V4l2LoopbackOutput::modprobeCommand()
{
    // The label is the one findDevice() looks for, so a device made with this command will be
    // found.
    return QStringLiteral("sudo modprobe v4l2loopback video_nr=10 card_label=\"%1\" exclusive_caps=1").arg(cardLabel());
}

V4l2LoopbackOutput::V4l2LoopbackOutput(const QString &sysfsClassDir, const QString &devDir)
    : m_sysfsClassDir(sysfsClassDir), m_devDir(devDir)
{
}

// Closes a descriptor that is still open; after an earlier close() this does nothing.
V4l2LoopbackOutput::~V4l2LoopbackOutput() { close(); }

QString V4l2LoopbackOutput::findDevice() const
{
    const QDir dir(m_sysfsClassDir);
    // video10 after video9: the lowest number wins when two carry the label.
    QStringList entries = dir.entryList({QStringLiteral("video*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(entries.begin(), entries.end(), [](const QString &a, const QString &b) {
        // Skips the five letters of "video" and compares the numbers; as text, "video10" would
        // sort before "video9".
        return a.mid(5).toInt() < b.mid(5).toInt();
    });
    for (const QString &entry : qAsConst(entries)) {
        QFile name(dir.filePath(entry) + QStringLiteral("/name"));
        if (!name.open(QIODevice::ReadOnly))
            continue;
        // The name read from sysfs ends in a newline, so it is trimmed before the exact
        // comparison.
        if (QString::fromUtf8(name.readAll()).trimmed() == cardLabel())
            return m_devDir + QLatin1Char('/') + entry;
    }
    return QString();
}

bool V4l2LoopbackOutput::open(const Cmio::StreamFormat &format, QString *error)
{
    // The reason is optional: a caller may pass a null error and get only the false.
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // NV12 halves the chroma in both directions, so width and height must be even for the planes
    // to fit.
    if ((format.pixelFormat != Graphics::kPixelFormat420v && format.pixelFormat != Graphics::kPixelFormat420f)
        || format.width <= 0 || format.height <= 0 || (format.width % 2) || (format.height % 2))
        return fail(QStringLiteral("the stream's format cannot be written as NV12"));
    const QString path = findDevice();
    if (path.isEmpty())
        return fail(QStringLiteral("no V4L2 loopback device is labelled \"%1\"; make one with: %2")
                        .arg(cardLabel(), modprobeCommand()));

    std::lock_guard<std::mutex> g(m_mutex);
    if (m_fd >= 0)
        return fail(QStringLiteral("%1 is open already").arg(m_path));
    // Held in a local until every check has passed, so a failed open leaves the object closed.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("cannot open %1: %2").arg(path, errnoText(errno)));

    v4l2_format fmt;
    std::memset(&fmt, 0, sizeof fmt);
    fmt.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    fmt.fmt.pix.width = quint32(format.width);
    fmt.fmt.pix.height = quint32(format.height);
    fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_NV12;
    fmt.fmt.pix.field = V4L2_FIELD_NONE;
    fmt.fmt.pix.bytesperline = quint32(format.width);
    // The same call sizes m_packed below, so the byte count of each write agrees with what the
    // driver was told.
    fmt.fmt.pix.sizeimage = quint32(PixelBuffer::frameSize(format.width, format.height, format.pixelFormat));
    fmt.fmt.pix.colorspace = V4L2_COLORSPACE_REC709;
    fmt.fmt.pix.quantization =
        format.pixelFormat == Graphics::kPixelFormat420f ? V4L2_QUANTIZATION_FULL_RANGE : V4L2_QUANTIZATION_LIM_RANGE;
    if (xioctl(fd, VIDIOC_S_FMT, &fmt) < 0) {
        // Saved first, because close() may change errno before the message is made.
        const int e = errno;
        ::close(fd);
        return fail(QStringLiteral("%1 does not take %2x%3 NV12 output: %4")
                        .arg(path).arg(format.width).arg(format.height).arg(errnoText(e)));
    }
    // A driver may answer success and put its own values into the structure, so the result has to
    // be compared with the request.
    if (fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_NV12 || int(fmt.fmt.pix.width) != format.width
        || int(fmt.fmt.pix.height) != format.height) {
        ::close(fd);
        return fail(QStringLiteral("%1 holds another format (%2x%3); close the program that writes to it")
                        .arg(path).arg(fmt.fmt.pix.width).arg(fmt.fmt.pix.height));
    }
    // The rate readers are told; a device that keeps its own is no fault.
    const Cmio::Time &duration = format.minFrameDuration.timescale > 0 ? format.minFrameDuration : format.maxFrameDuration;
    // Value over timescale is already seconds per frame, as V4L2 wants it: 1/30 goes in as
    // numerator 1, denominator 30. Without a usable duration the device's rate is left alone.
    if (duration.timescale > 0 && duration.value > 0) {
        v4l2_streamparm parm;
        std::memset(&parm, 0, sizeof parm);
        parm.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        parm.parm.output.timeperframe.numerator = quint32(duration.value);
        parm.parm.output.timeperframe.denominator = quint32(duration.timescale);
        if (xioctl(fd, VIDIOC_S_PARM, &parm) < 0)
            qCDebug(lcVirtualCamera, "%s keeps its frame rate: %s", qPrintable(path), qPrintable(errnoText(errno)));
    }
    m_fd = fd;
    m_path = path;
    m_format = format;
    // Allocated once here, so that packing a frame needs no allocation; its size is also the
    // length of every write.
    m_packed.assign(PixelBuffer::frameSize(format.width, format.height, format.pixelFormat), 0);
    m_written = 0;
    m_writeFailureSaid = false;
    qCInfo(lcVirtualCamera, "virtual camera on %s (%dx%d NV12)", qPrintable(path), format.width, format.height);
    return true;
}

void V4l2LoopbackOutput::writeFrame(const PixelBuffer &frame)
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_fd < 0)
        return;
    // Both planes are needed below, so a packed frame is dropped as well as one of another size.
    if (frame.width() != m_format.width || frame.height() != m_format.height || !frame.isPlanar())
        return; // a frame of another kind would tear the device's picture
    // One write() is one frame to the driver, in tight rows as the format
    // was set: a pool slot (tight, planes back to back) goes as it is, a
    // buffer with padded rows is packed first.
    const size_t width = size_t(m_format.width);
    const size_t size = m_packed.size();
    const uchar *bytes = frame.baseAddress(0);
    // Tight means both strides equal the width and the chroma starts right after the luma: at
    // 1280x720, 921600 bytes in.
    const bool tight = size_t(frame.bytesPerRow(0)) == width && size_t(frame.bytesPerRow(1)) == width
                       && frame.baseAddress(1) == frame.baseAddress(0) + width * size_t(frame.planeHeight(0))
                       && frame.dataSize() >= size;
    if (!tight) {
        uchar *out = m_packed.data();
        for (int p = 0; p < 2; ++p) {
            const int rows = frame.planeHeight(p);
            for (int r = 0; r < rows; ++r) {
                // Both planes have rows of the same byte width, since a chroma row holds half as
                // many samples of two bytes each. Only the visible bytes are copied, and the
                // padding is left behind.
                std::memcpy(out, frame.baseAddress(p) + size_t(r) * size_t(frame.bytesPerRow(p)), width);
                out += width;
            }
        }
        bytes = m_packed.data();
    }
    ssize_t n;
    do {
        n = ::write(m_fd, bytes, size);
    } while (n < 0 && errno == EINTR);
    // Only a frame the driver took whole is counted.
    if (n == ssize_t(size)) {
        ++m_written;
        return;
    }
    // One warning for each opening of the device, or a lasting failure would fill the log at the
    // frame rate; open() clears the flag.
    if (!m_writeFailureSaid) {
        m_writeFailureSaid = true;
        qCWarning(lcVirtualCamera, "writing to %s failed: %s", qPrintable(m_path),
                  n < 0 ? qPrintable(errnoText(errno)) : "short write");
    }
}

void V4l2LoopbackOutput::close()
{
    // Waits for a write in progress, so the descriptor is not closed, and its number perhaps
    // reused, under writeFrame().
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

// Empty while no device is open.
QString V4l2LoopbackOutput::devicePath() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_path;
}

// The count survives close() and starts again at the next successful open.
quint64 V4l2LoopbackOutput::framesWritten() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_written;
}
