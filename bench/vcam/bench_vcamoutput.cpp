// bench_vcamoutput [frames]: the virtual camera's output into the
// "Orbicon Virtual Camera" loopback device beside a bare write loop of the
// same frames on the same device, one after the other in one run. For each:
// frames a second written back to back, and the latency from the start of a
// frame's write to a reader's read() of it (a reader thread on the capture
// side, as a video program reads). Needs the device (modprobe v4l2loopback
// card_label="Orbicon Virtual Camera" exclusive_caps=1).
#include "cmio/linux/V4l2LoopbackOutput.h"
#include "graphics/PixelBuffer.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int kW = 1920, kH = 1080;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Reads frames from the capture side and notes when each stamp arrives.
class Reader
{
public:
    explicit Reader(const QString &node, std::vector<Clock::time_point> *arrivals)
        : m_arrivals(arrivals)
    {
        m_fd = ::open(QFile::encodeName(node).constData(), O_RDONLY);
        if (m_fd >= 0)
            m_thread = std::thread([this] { run(); });
    }
    // Before the frame that wakes the reader for the last time.
    void stop() { m_stop = true; }
    ~Reader()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }

private:
    void run()
    {
        std::vector<uchar> frame(size_t(kW) * kH * 3 / 2);
        // read() waits for the next frame; the writer's last one ends the wait.
        while (!m_stop)
            note(::read(m_fd, frame.data(), frame.size()), frame);
    }
    void note(ssize_t n, const std::vector<uchar> &frame)
    {
        const Clock::time_point now = Clock::now();
        if (n < 8)
            return;
        quint32 stamp;
        std::memcpy(&stamp, frame.data(), sizeof stamp);
        if (stamp < m_arrivals->size() && (*m_arrivals)[stamp] == Clock::time_point())
            (*m_arrivals)[stamp] = now;
    }

    int m_fd = -1;
    std::vector<Clock::time_point> *m_arrivals;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};

struct Figures
{
    double fps = 0;
    double latencyMedianMs = 0;
    double latencyMaxMs = 0;
    int seen = 0;
};

// Writes `frames` frames with `write`, each stamped with its number in the
// first luma bytes, a reader on the other side.
template <typename Write>
Figures run(const QString &node, int frames, Write write)
{
    std::vector<Clock::time_point> sent(static_cast<size_t>(frames)), arrived(static_cast<size_t>(frames));
    Figures f;
    {
        Reader reader(node, &arrived);
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < frames; ++i) {
            sent[size_t(i)] = Clock::now();
            write(quint32(i));
            // The reader's pace: a frame a millisecond at most, so it sees most.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        f.fps = frames / (ms(Clock::now() - start) / 1000.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        reader.stop();
        write(quint32(frames)); // past the table: wakes the reader only
    }
    std::vector<double> latency;
    for (int i = 0; i < frames; ++i)
        if (arrived[size_t(i)] != Clock::time_point())
            latency.push_back(ms(arrived[size_t(i)] - sent[size_t(i)]));
    f.seen = int(latency.size());
    if (!latency.empty()) {
        std::sort(latency.begin(), latency.end());
        f.latencyMedianMs = latency[latency.size() / 2];
        f.latencyMaxMs = latency.back();
    }
    return f;
}

void print(const char *name, const Figures &f, int frames)
{
    std::printf("%-28s %8.1f frames/s   latency median %6.2f ms  max %6.2f ms  (%d of %d read)\n", name, f.fps,
                f.latencyMedianMs, f.latencyMaxMs, f.seen, frames);
}

} // namespace

int main(int argc, char **argv)
{
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    V4l2LoopbackOutput output;
    Cmio::StreamFormat format;
    format.pixelFormat = Graphics::kPixelFormat420v;
    format.width = kW;
    format.height = kH;
    format.minFrameDuration = format.maxFrameDuration = {1, 60};
    QString error;
    if (!output.open(format, &error)) {
        std::fprintf(stderr, "bench_vcamoutput: %s\n", qPrintable(error));
        return 1;
    }
    const QString node = output.devicePath();
    // Tight rows, planes back to back, as the extension's pool slots are.
    PixelBufferRef frame = PixelBuffer::create(kW, kH, Graphics::kPixelFormat420v);
    std::memset(frame->baseAddress(0), 0x80, frame->dataSize());
    const Figures viaOutput = run(node, frames, [&](quint32 i) {
        std::memcpy(frame->baseAddress(0), &i, sizeof i);
        output.writeFrame(*frame);
    });
    // Rows padded to 2048 bytes: packed before the write.
    PixelBufferRef padded = PixelBuffer::create(kW, kH, Graphics::kPixelFormat420v, 256);
    std::memset(padded->baseAddress(0), 0x80, padded->dataSize());
    const Figures viaPacking = run(node, frames, [&](quint32 i) {
        std::memcpy(padded->baseAddress(0), &i, sizeof i);
        output.writeFrame(*padded);
    });
    output.close();

    // The bare loop: the same device and format, tight frames written as they are.
    const int fd = ::open(QFile::encodeName(node).constData(), O_WRONLY);
    v4l2_format fmt;
    std::memset(&fmt, 0, sizeof fmt);
    fmt.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    fmt.fmt.pix.width = kW;
    fmt.fmt.pix.height = kH;
    fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_NV12;
    fmt.fmt.pix.bytesperline = kW;
    fmt.fmt.pix.sizeimage = kW * kH * 3 / 2;
    if (fd < 0 || ::ioctl(fd, VIDIOC_S_FMT, &fmt) < 0) {
        std::fprintf(stderr, "bench_vcamoutput: %s: %s\n", qPrintable(node), std::strerror(errno));
        return 1;
    }
    std::vector<uchar> packed(size_t(kW) * kH * 3 / 2, 0x80);
    const Figures bare = run(node, frames, [&](quint32 i) {
        std::memcpy(packed.data(), &i, sizeof i);
        (void)!::write(fd, packed.data(), packed.size());
    });
    ::close(fd);

    std::printf("%s, 1920x1080 NV12, %d frames each\n", qPrintable(node), frames);
    print("V4l2LoopbackOutput", viaOutput, frames);
    print("  with padded rows", viaPacking, frames);
    print("bare write loop", bare, frames);
    return 0;
}
