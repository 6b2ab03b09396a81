/*
 * Streams one camera node through memory-mapped kernel buffers and hands on converted copies of
 * its frames. start() sets up format, rate, buffers and streaming in that order, then launches
 * run(), which polls, dequeues, converts, requeues and calls the frame sink. An eventfd beside the
 * node's descriptor lets stop() break a poll that has no timeout. Set-up failures, stop() and a
 * loop that ends by itself all release through takeDown(), which tolerates being called again.
 */
#include "V4l2Stream.h"

#include "V4l2Node.h"
#include "V4l2PixelFormats.h"

#include <QLoggingCategory>

#include <cerrno>
#include <cstring>

#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcV4l2Capture)

namespace {

// Only a request: the driver writes back the count it grants, and start() maps that many.
constexpr int kBufferCount = 4;

// Retries interrupted calls only. EAGAIN and ENODEV pass through, since run() treats them
// differently.
int xioctl(int fd, unsigned long request, void *arg)
{
    int r;
    do
        r = ::ioctl(fd, request, arg);
    while (r < 0 && errno == EINTR);
    return r;
}

QString errnoText(int e) { return QString::fromLocal8Bit(strerror(e)); }

} // namespace

V4l2Stream::V4l2Stream(const Settings &settings, FrameSink frames, EndSink ended)
    : m_settings(settings), m_frames(std::move(frames)), m_ended(std::move(ended))
{
}

// Destroying a std::thread that is still joinable terminates the program; stop() joins it first.
V4l2Stream::~V4l2Stream() { stop(); }

// Callers build the message, errno text included, before the call, so the clean-up here cannot
// change the reason. The result is constant so that start() can return it directly.
bool V4l2Stream::fail(QString *error, const QString &what)
{
    if (error)
        *error = what;
    takeDown();
    closeWake();
    return false;
}

void V4l2Stream::closeWake()
{
    // Reset to -1 so that a second call cannot close a descriptor number the process has since
    // reused.
    if (m_wake >= 0) {
        ::close(m_wake);
        m_wake = -1;
    }
}

bool V4l2Stream::start(QString *error)
{
    if (m_fd >= 0 || m_thread.joinable())
        return fail(error, QStringLiteral("%1 is already streaming").arg(m_settings.node));
    const CaptureFormat &want = m_settings.format;
    // Zero for a subtype that is only ever delivered, such as I420, and so cannot be asked of a
    // device.
    const quint32 pixelFormat = V4l2PixelFormats::v4l2Of(want.subtype);
    if (!pixelFormat)
        return fail(error, QStringLiteral("%1 does not stream %2").arg(m_settings.node, PixelFormat::name(want.subtype)));
    QString message;
    m_fd = V4l2Node::open(m_settings.node, &message);
    if (m_fd < 0)
        return fail(error, message);

    v4l2_format fmt {};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = quint32(want.width);
    fmt.fmt.pix.height = quint32(want.height);
    fmt.fmt.pix.pixelformat = pixelFormat;
    fmt.fmt.pix.field = V4L2_FIELD_NONE;
    if (xioctl(m_fd, VIDIOC_S_FMT, &fmt) != 0)
        return fail(error, QStringLiteral("%1 refuses the format %2: %3").arg(m_settings.node, want.description(), errnoText(errno)));
    // The driver answers with the nearest format it has: another one is a refusal.
    if (int(fmt.fmt.pix.width) != want.width || int(fmt.fmt.pix.height) != want.height
        || V4l2PixelFormats::subtypeOf(fmt.fmt.pix.pixelformat) != want.subtype)
        return fail(error, QStringLiteral("%1 does not offer the format %2").arg(m_settings.node, want.description()));
    // The driver's row length may include padding beyond the visible pixels, so run() passes it to
    // the converter instead of computing it from the width.
    m_bytesPerRow = fmt.fmt.pix.bytesperline;

    // Unless one was chosen, the format's fastest rate.
    CaptureDuration duration = m_settings.frameDuration;
    // The shortest valid frame duration wins: between 1/30 and 1/60 the loop picks 1/60. If no
    // range has a valid one, the rate is left to the device.
    if (!duration.isValid()) {
        for (const CaptureFrameRateRange &r : want.frameRateRanges())
            if (r.minFrameDuration.isValid() && (!duration.isValid() || r.minFrameDuration.seconds() < duration.seconds()))
                duration = r.minFrameDuration;
    }
    if (duration.isValid()) {
        v4l2_streamparm parm {};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // V4L2 takes time per frame, not a rate, so value 1 and timescale 30 go in unchanged as
        // 1/30 second.
        parm.parm.capture.timeperframe.numerator = quint32(duration.value);
        parm.parm.capture.timeperframe.denominator = quint32(duration.timescale);
        // A device without rate control streams at its own rate.
        if (xioctl(m_fd, VIDIOC_S_PARM, &parm) != 0)
            qCDebug(lcV4l2Capture).noquote() << m_settings.node << "takes no frame rate:" << errnoText(errno);
    }

    // Comes after the format, which determines the buffer size; drivers refuse a format change
    // once buffers are allocated.
    v4l2_requestbuffers req {};
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (xioctl(m_fd, VIDIOC_REQBUFS, &req) != 0 || req.count == 0)
        return fail(error, QStringLiteral("%1 gives no buffers: %2").arg(m_settings.node, errnoText(errno)));
    for (quint32 i = 0; i < req.count; ++i) {
        v4l2_buffer b {};
        b.type = req.type;
        b.memory = req.memory;
        b.index = i;
        if (xioctl(m_fd, VIDIOC_QUERYBUF, &b) != 0)
            return fail(error, QStringLiteral("%1: buffer %2: %3").arg(m_settings.node).arg(i).arg(errnoText(errno)));
        // The length and offset come from VIDIOC_QUERYBUF. The offset identifies this buffer to
        // mmap and is not a position in a file.
        void *p = ::mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, b.m.offset);
        if (p == MAP_FAILED)
            return fail(error, QStringLiteral("%1: buffer %2 does not map: %3").arg(m_settings.node).arg(i).arg(errnoText(errno)));
        // Recorded before it is queued, so that takeDown() unmaps it even if the next call fails.
        m_buffers.append({p, size_t(b.length)});
        if (xioctl(m_fd, VIDIOC_QBUF, &b) != 0)
            return fail(error, QStringLiteral("%1: buffer %2 does not queue: %3").arg(m_settings.node).arg(i).arg(errnoText(errno)));
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(m_fd, VIDIOC_STREAMON, &type) != 0)
        return fail(error, QStringLiteral("%1 does not stream: %2").arg(m_settings.node, errnoText(errno)));
    // Must exist before the thread does, because run() polls it from its first pass.
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0)
        return fail(error, QStringLiteral("no eventfd: %1").arg(errnoText(errno)));
    // Cleared before the thread starts: a flag left set by an earlier stop() would end the loop at
    // once.
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
    return true;
}

void V4l2Stream::stop()
{
    // Set before the wake-up is written, so the woken thread finds it and does not report an end
    // of its own.
    m_stopping = true;
    // Also true after the stream ended by itself, since a finished thread stays joinable; the
    // write is then harmless. Joining comes before the release below because run() reads the
    // mappings and both descriptors.
    if (m_thread.joinable()) {
        const quint64 one = 1;
        if (::write(m_wake, &one, sizeof one) < 0)
            qCWarning(lcV4l2Capture).noquote() << m_settings.node << "stream not woken:" << errnoText(errno);
        m_thread.join();
    }
    takeDown();
    closeWake();
}

// Streaming off, buffers unmapped and freed, the node closed: each once.
// The wake fd stays until the thread is joined.
void V4l2Stream::takeDown()
{
    // The driver must stop filling the buffers before their mappings go.
    if (m_fd >= 0) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        xioctl(m_fd, VIDIOC_STREAMOFF, &type);
    }
    for (const Buffer &b : qAsConst(m_buffers))
        ::munmap(b.start, b.length);
    m_buffers.clear();
    if (m_fd >= 0) {
        // The count stays zero, which asks the driver to free its buffers. It follows the
        // unmapping because a driver may refuse to free buffers that are still mapped.
        v4l2_requestbuffers req {};
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        xioctl(m_fd, VIDIOC_REQBUFS, &req);
        ::close(m_fd);
        m_fd = -1;
    }
}

void V4l2Stream::run()
{
    QString reason;
    // Counts images handed to the sink, so a dropped frame leaves no gap in the numbers.
    quint64 sequence = 0;
    while (!m_stopping) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
        const int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            reason = QStringLiteral("poll: %1").arg(errnoText(errno));
            break;
        }
        // Checked before the node's events: a stop wins over a frame that is already waiting.
        if (m_stopping || (fds[1].revents & POLLIN))
            break;
        // These flags are reported without being asked for and would return from every poll at
        // once, so the loop ends instead of spinning.
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            reason = QStringLiteral("%1 was unplugged or stopped streaming").arg(m_settings.node);
            break;
        }
        if (!(fds[0].revents & POLLIN))
            continue;
        v4l2_buffer b {};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        if (xioctl(m_fd, VIDIOC_DQBUF, &b) != 0) {
            // The node is non-blocking, so this only means that no buffer is ready yet.
            if (errno == EAGAIN)
                continue;
            reason = errno == ENODEV ? QStringLiteral("%1 was unplugged").arg(m_settings.node)
                                     : QStringLiteral("%1: %2").arg(m_settings.node, errnoText(errno));
            break;
        }
        std::shared_ptr<Image> image;
        // A buffer flagged as damaged is not converted, yet it still goes back to the driver
        // below; keeping it would leave one fewer to fill.
        if (!(b.flags & V4L2_BUF_FLAG_ERROR) && int(b.index) < m_buffers.size()) {
            FrameConverter::Source source;
            source.subtype = m_settings.format.subtype;
            source.width = m_settings.format.width;
            source.height = m_settings.format.height;
            // Compressed data has no fixed row length.
            source.bytesPerRow = source.subtype == PixelFormat::MJPEG ? 0 : int(m_bytesPerRow);
            source.data = static_cast<const unsigned char *>(m_buffers.at(int(b.index)).start);
            // Clamped to the mapping, so a byte count larger than the buffer cannot lead to a read
            // past its end.
            source.size = qMin(size_t(b.bytesused), m_buffers.at(int(b.index)).length);
            image = std::make_shared<Image>();
            QString why;
            if (!m_converter.convert(source, m_settings.outputFormat, m_settings.outputWidth, m_settings.outputHeight,
                                     image.get(), &why)) {
                // A camera that sends such frames sends many: said once.
                if (m_refused++ == 0)
                    qCWarning(lcV4l2Capture).noquote() << m_settings.node << "frame dropped:" << why;
                image.reset();
            }
        }
        // The bytes are copied out: the buffer goes back at once.
        if (xioctl(m_fd, VIDIOC_QBUF, &b) != 0) {
            reason = errno == ENODEV ? QStringLiteral("%1 was unplugged").arg(m_settings.node)
                                     : QStringLiteral("%1: %2").arg(m_settings.node, errnoText(errno));
            break;
        }
        // Called after the buffer is requeued: a slow sink delays the next dequeue but does not
        // hold a buffer back from the driver.
        if (image && m_frames)
            m_frames(std::move(image), sequence++);
    }
    // On a requested stop the caller of stop() does the release after joining, and the end sink
    // stays silent.
    if (m_stopping)
        return;
    // Ended by itself: the buffers and the node go now, so the kernel can
    // let an unplugged camera go.
    takeDown();
    // Runs on this thread, so the sink must not call stop() directly: the thread would be joining
    // itself, which std::thread rejects.
    if (m_ended)
        m_ended(reason);
}
