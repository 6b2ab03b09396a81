// 1920x1080 I420 frames from one relay client ("Orbicon") through the real
// relay service to 1 and 3 "ZoltVirtualZir" clients, unpaced and paced at 30
// and 60 fps, beside three references measured in the same run: a copy of
// each frame into one buffer per reader, the readers copying at once on
// threads of their own; a plain Unix-socket relay (sender, relay and readers
// as threads, one socket each, blocking writes, socket buffers as large as
// the system lets them be); and a plain shared-memory ring (the sender writes
// each frame once into one of 8 frame slots, every reader reads it there and
// gives the slot back). Prints frames/s per client, latency (p50, p99) and
// the frames each client got per case, and the ratios; a target is missed
// when a client lost a frame.
// Runs in a private temporary home.
//
//   bench_relayframes [--frames N] [--seconds S] [--relay-only]
//     N: frames of an unpaced case (600); S: length of a paced case (3);
//     --relay-only: no references (to profile the relay alone)
#include "QuietRelayDelegate.h"
#include "XPCClientManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
// One full-size luma plane and two chroma planes of a quarter each: 2073600 + 2 * 518400 = 3110400
// bytes.
constexpr int kFrameSize = 1920 * 1080 * 3 / 2;
const QString kDevice = QStringLiteral("SN0001");

// The stamp in a frame and its arrival are both read from this steady clock in this one process,
// so their difference is a true latency and does not jump with the wall clock.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // The fraction of the index is cut off: of 100 sorted values p = 0.99 gives 98.01, so index
    // 98. v is a copy, so sorting leaves the caller's order alone.
    return v[size_t(std::min<double>(double(v.size() - 1), p * double(v.size() - 1)))];
}

// What the readers of one case got.
struct Tally
{
    std::mutex mutex;
    std::vector<double> latenciesMs;
    std::vector<int> frames;
    // Number of the frame each reader got last, -1 before the first, so that frame 0 counts as in
    // order.
    std::vector<qint64> lastSeq;
    int outOfOrder = 0;
    // Arrival of the latest counted frame. runCase ends its measured time here, so waiting for
    // lost frames does not lower the rate. It stays 0 when nothing came.
    qint64 lastNs = 0;

    void reset(int readers)
    {
        std::lock_guard<std::mutex> g(mutex);
        latenciesMs.clear();
        frames.assign(size_t(readers), 0);
        lastSeq.assign(size_t(readers), -1);
        outOfOrder = 0;
        lastNs = 0;
    }
    void got(int reader, const char *frame)
    {
        qint64 sent = 0;
        qint64 seq = 0;
        // runCase puts the send time in the first 8 bytes and the frame number in the next 8, over
        // the picture. memcpy is used since the pointer need not be aligned for a qint64.
        std::memcpy(&sent, frame, 8);
        std::memcpy(&seq, frame + 8, 8);
        // Read before the lock, so waiting for another reader's entry is not added to the latency.
        const qint64 now = nowNs();
        std::lock_guard<std::mutex> g(mutex);
        // The sender's own Receiver has index -1, which becomes a huge size_t, so whatever reaches
        // it is left out of the counts.
        if (size_t(reader) >= frames.size())
            return;
        latenciesMs.push_back(double(now - sent) / 1e6);
        // Catches a repeat as well as a step back. A gap, such as 3 then 5, is not counted here
        // but shows in the number of frames.
        if (seq <= lastSeq[size_t(reader)])
            ++outOfOrder;
        lastSeq[size_t(reader)] = seq;
        ++frames[size_t(reader)];
        lastNs = now;
    }
    bool allHave(qint64 seq)
    {
        std::lock_guard<std::mutex> g(mutex);
        // Looks at the last number only, so true means the end of the case was reached, not that
        // no frame was lost on the way.
        return std::all_of(lastSeq.begin(), lastSeq.end(), [seq](qint64 s) { return s >= seq; });
    }
    int total()
    {
        std::lock_guard<std::mutex> g(mutex);
        int n = 0;
        for (int f : frames)
            n += f;
        return n;
    }
};

struct Result
{
    double fpsPerClient = 0;
    double p50 = 0;
    double p99 = 0;
    int minDelivered = 0;
    int offered = 0;
    int outOfOrder = 0;
};

// Sends frames at rate (0: as fast as the sink takes them), then waits until
// every reader has the last one or no more arrive.
Result runCase(Tally &tally, int readers, int frames, int rate, const std::function<void(const QByteArray &frame)> &sink)
{
    tally.reset(readers);
    // The arrays share one buffer at first; the data() call below splits them, and it comes before
    // the stamp so that such a copy is not counted as latency.
    std::vector<QByteArray> pool(8, QByteArray(kFrameSize, '\x80'));
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        // Each frame's time is counted from the start, not from the frame before, so one late send
        // does not push back the rest. At 60 fps the step is 16666666 ns, so frame 60 is due after
        // about 1 s.
        if (rate > 0)
            std::this_thread::sleep_until(start + std::chrono::nanoseconds(qint64(1e9 / rate) * i));
        QByteArray &frame = pool[size_t(i) % pool.size()];
        char *p = frame.data(); // copies only while a send still holds it
        const qint64 t = nowNs();
        const qint64 seq = i;
        std::memcpy(p, &t, 8);
        std::memcpy(p + 8, &seq, 8);
        sink(frame);
    }
    int lastTotal = -1;
    auto idleSince = Clock::now();
    // Ends at once when all have the last frame. If that one was lost, it ends after 1.5 s without
    // a new arrival; each change of the total starts that time again.
    while (!tally.allHave(frames - 1)) {
        const int total = tally.total();
        if (total != lastTotal) {
            lastTotal = total;
            idleSince = Clock::now();
        } else if (Clock::now() - idleSince > std::chrono::milliseconds(1500)) {
            break;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::lock_guard<std::mutex> g(tally.mutex);
    Result r;
    // Both sides count from the epoch of the same clock. With no arrivals lastNs is 0, seconds is
    // negative and the rate below becomes 0.
    const double seconds = double(tally.lastNs - std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count()) / 1e9;
    r.offered = frames;
    r.minDelivered = *std::min_element(tally.frames.begin(), tally.frames.end());
    double sum = 0;
    for (int f : tally.frames)
        sum += f;
    // Three readers with 600 frames each in 2 s give 1800 / 3 / 2 = 300.
    r.fpsPerClient = seconds > 0 ? sum / readers / seconds : 0;
    r.p50 = percentile(tally.latenciesMs, 0.5);
    r.p99 = percentile(tally.latenciesMs, 0.99);
    r.outOfOrder = tally.outOfOrder;
    return r;
}

// --- the relay under test -------------------------------------------------

class Receiver : public QuietRelayDelegate
{
public:
    Receiver(Tally &tally, int index) : m_tally(tally), m_index(index) {}
    // Set by the callback below and polled in main through waitUntil, which takes that callback as
    // the sign that the client is registered.
    std::atomic<bool> registered {false};

    void onReceiveNV12PlannarForMultiStream(const QByteArray &f, const QString &) override
    {
        // The tally expects a full frame and reads its first 16 bytes, so any other size is not
        // counted and ends up as a lost one.
        if (f.size() == kFrameSize)
            m_tally.got(m_index, f.constData());
    }
    void onReceiveOpeningUVCCameraByClient(const QString &) override { registered = true; }

private:
    Tally &m_tally;
    const int m_index;
};

bool waitUntil(const std::function<bool()> &ready, int msecs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(msecs);
    while (!ready()) {
        if (Clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

// --- the plain socket relay -------------------------------------------------

bool readAll(int fd, char *p, size_t n)
{
    while (n > 0) {
        // MSG_WAITALL can still return less than asked, for example after a signal, hence the
        // loop. 0 is the end of the stream, which is how the threads learn that it is over.
        const ssize_t got = ::recv(fd, p, n, MSG_WAITALL);
        if (got <= 0)
            return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}

bool writeAll(int fd, const char *p, size_t n)
{
    while (n > 0) {
        // Without MSG_NOSIGNAL a write to a closed peer would raise SIGPIPE and end the whole
        // benchmark instead of returning an error.
        const ssize_t put = ::send(fd, p, n, MSG_NOSIGNAL);
        if (put <= 0)
            return false;
        p += put;
        n -= size_t(put);
    }
    return true;
}

// Socket buffers as large as the system allows (root may go past its limit).
void growBuffers(int fd)
{
    // 8388608 bytes, more than two and a half frames, so a writer can get a little ahead of its
    // reader before it blocks.
    const int bytes = 8 << 20;
    for (int option : {SO_SNDBUF, SO_RCVBUF})
        if (::setsockopt(fd, SOL_SOCKET, option == SO_SNDBUF ? SO_SNDBUFFORCE : SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
            ::setsockopt(fd, SOL_SOCKET, option, &bytes, sizeof bytes);
}

class SocketRelay
{
public:
    SocketRelay(Tally &tally, int readers)
    {
        int in[2];
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, in);
        growBuffers(in[0]);
        growBuffers(in[1]);
        m_send = in[0];
        const int relayIn = in[1];
        std::vector<int> outs;
        for (int i = 0; i < readers; ++i) {
            int out[2];
            ::socketpair(AF_UNIX, SOCK_STREAM, 0, out);
            growBuffers(out[0]);
            growBuffers(out[1]);
            outs.push_back(out[0]);
            m_fds.push_back(out[0]);
            m_fds.push_back(out[1]);
            m_threads.emplace_back([&tally, i, fd = out[1]] {
                std::vector<char> buffer(kFrameSize);
                while (readAll(fd, buffer.data(), buffer.size()))
                    tally.got(i, buffer.data());
            });
        }
        m_fds.push_back(relayIn);
        m_threads.emplace_back([relayIn, outs] {
            // One buffer serves all readers in turn, so a reader that is slow to empty its socket
            // holds up the others and, once the buffers are full, the sender.
            std::vector<char> buffer(kFrameSize);
            while (readAll(relayIn, buffer.data(), buffer.size()))
                for (int fd : outs)
                    if (!writeAll(fd, buffer.data(), buffer.size()))
                        return;
        });
    }
    ~SocketRelay()
    {
        ::shutdown(m_send, SHUT_RDWR);
        // Shutting down every socket wakes threads blocked in recv or send. They are joined before
        // any close, so no thread can use a descriptor number that has been given out again.
        for (int fd : m_fds)
            ::shutdown(fd, SHUT_RDWR);
        for (auto &t : m_threads)
            t.join();
        ::close(m_send);
        for (int fd : m_fds)
            ::close(fd);
    }
    void send(const char *frame) { writeAll(m_send, frame, kFrameSize); }

private:
    int m_send = -1;
    std::vector<int> m_fds;
    std::vector<std::thread> m_threads;
};

// --- the plain shared-memory ring -------------------------------------------

class MemoryRing
{
public:
    static constexpr int kSlots = 8;

    // All counts start at 0, so every slot is free at first. If the memory cannot be had, the
    // constructor returns with no threads and isValid() false, and the destructor allows for that.
    MemoryRing(Tally &tally, int readers) : m_readers(readers), m_left(kSlots, 0)
    {
        m_fd = ::memfd_create("bench-ring", MFD_CLOEXEC);
        const size_t bytes = size_t(kSlots) * kFrameSize;
        if (m_fd < 0 || ::ftruncate(m_fd, off_t(bytes)) != 0)
            return;
        void *at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
        if (at == MAP_FAILED)
            return;
        m_memory = static_cast<char *>(at);
        std::memset(m_memory, 0, bytes); // pages in before the clock runs
        for (int i = 0; i < readers; ++i)
            m_threads.emplace_back([this, &tally, i] {
                // Each reader keeps its own position and takes every frame in order; frame 9 is in
                // slot 9 % 8 = 1.
                for (qint64 next = 0;; ++next) {
                    {
                        std::unique_lock<std::mutex> l(m_mutex);
                        m_cv.wait(l, [&] { return m_stop || m_published > next; });
                        // On stop a reader first finishes what is already published and leaves
                        // only when nothing is left for it.
                        if (m_published <= next)
                            return;
                    }
                    // Read in place and without the lock, so the readers run at once. The slot
                    // cannot be written over meanwhile, since its count stays above 0 until this
                    // reader gives it back below.
                    tally.got(i, m_memory + size_t(next % kSlots) * kFrameSize);
                    std::lock_guard<std::mutex> g(m_mutex);
                    // The last reader to finish frees the slot. notify_all is needed as the sender
                    // and the readers wait on the same condition variable.
                    if (--m_left[size_t(next % kSlots)] == 0)
                        m_cv.notify_all();
                }
            });
    }
    ~MemoryRing()
    {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_stop = true;
            m_cv.notify_all();
        }
        for (auto &t : m_threads)
            t.join();
        if (m_memory)
            ::munmap(m_memory, size_t(kSlots) * kFrameSize);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isValid() const { return m_memory != nullptr; }
    // Waits for the slot to be given back by every reader, writes, publishes.
    void send(const char *frame)
    {
        // Read without the lock because only send() changes m_published, and it must be called
        // from one thread.
        const size_t slot = size_t(m_published % kSlots);
        {
            std::unique_lock<std::mutex> l(m_mutex);
            m_cv.wait(l, [&] { return m_left[slot] == 0; });
        }
        // Readers do not look at this slot before m_published passes it, so the copy can be made
        // outside the lock.
        std::memcpy(m_memory + slot * kFrameSize, frame, kFrameSize);
        std::lock_guard<std::mutex> g(m_mutex);
        // Count and number change under one lock: were the frame published first, a reader could
        // give the slot back before its count is set.
        m_left[slot] = m_readers;
        ++m_published;
        m_cv.notify_all();
    }

private:
    const int m_readers;
    int m_fd = -1;
    char *m_memory = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    // Readers that have yet to give each slot back; 0 means it may be written.
    std::vector<int> m_left;
    qint64 m_published = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

// --- the copy to one buffer per reader, the readers copying at once ---------

class ParallelCopy
{
public:
    ParallelCopy(Tally &tally, int readers) : m_buffers(size_t(readers), std::vector<char>(kFrameSize, 1))
    {
        for (int i = 0; i < readers; ++i)
            m_threads.emplace_back([this, &tally, i] {
                for (qint64 seen = 0;; ++seen) {
                    const char *frame;
                    {
                        std::unique_lock<std::mutex> l(m_mutex);
                        m_cv.wait(l, [&] { return m_stop || m_round > seen; });
                        if (m_round <= seen)
                            return;
                        // Fetched under the lock, then copied outside it so the readers copy at
                        // once. It points to the caller's frame, which stays valid because send()
                        // waits for all readers.
                        frame = m_frame;
                    }
                    std::memcpy(m_buffers[size_t(i)].data(), frame, size_t(kFrameSize));
                    tally.got(i, m_buffers[size_t(i)].data());
                    std::lock_guard<std::mutex> g(m_mutex);
                    if (++m_done == int(m_buffers.size()))
                        m_cv.notify_all();
                }
            });
    }
    ~ParallelCopy()
    {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_stop = true;
            m_cv.notify_all();
        }
        for (auto &t : m_threads)
            t.join();
    }
    void send(const char *frame)
    {
        std::unique_lock<std::mutex> l(m_mutex);
        m_frame = frame;
        // Cleared in the same locked step as the new round, after the previous send() saw every
        // reader done, so no late count can fall into this round.
        m_done = 0;
        ++m_round;
        m_cv.notify_all();
        // The wait gives up the lock so that the readers can fetch the frame and count themselves.
        // Returning only when all are done makes the slowest copy set the unpaced rate.
        m_cv.wait(l, [&] { return m_done == int(m_buffers.size()); });
    }

private:
    std::vector<std::vector<char>> m_buffers;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    const char *m_frame = nullptr;
    qint64 m_round = 0;
    int m_done = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

void printRow(const char *what, int clients, int rate, const Result &r)
{
    std::printf("  %-28s %d client%s  %-8s %8.1f %8.2f %8.2f   %5d/%-5d %s\n", what, clients, clients == 1 ? " " : "s",
                rate > 0 ? qPrintable(QStringLiteral("%1 fps").arg(rate)) : "unpaced", r.fpsPerClient, r.p50, r.p99,
                r.minDelivered, r.offered, r.outOfOrder ? "OUT OF ORDER" : "");
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/orbicon-bench-XXXXXX"));
    if (!home.isValid())
        return 2;
    QDir().mkpath(home.path() + QStringLiteral("/run"));
    QFile::setPermissions(home.path() + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // These are set before the application object is made and the relay started: the child
    // inherits them, so both sides use the private folder and leave the user's own settings alone.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path() + QStringLiteral("/run")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    qputenv("QT_LOGGING_RULES", "*.debug=false");

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int unpacedFrames = args.contains("--frames") ? args.value(args.indexOf("--frames") + 1).toInt() : 600;
    const int seconds = args.contains("--seconds") ? args.value(args.indexOf("--seconds") + 1).toInt() : 3;
    const bool relayOnly = args.contains("--relay-only");

    // The relay takes only its application's program as "Orbicon": this one too.
    qputenv("ORBICON_VIDEO_RELAY_APPLICATION", "bench_relayframes");
    QProcess relay;
    relay.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    relay.start(QCoreApplication::applicationDirPath() + QStringLiteral("/ZoltXPCService"), QStringList());
    if (!relay.waitForStarted()) {
        std::fprintf(stderr, "cannot start ZoltXPCService\n");
        return 1;
    }
    QThread::msleep(300);

    Tally tally;
    auto sender = XPCClientManager::create();
    auto senderDelegate = std::make_shared<Receiver>(tally, -1);
    sender->setBundleName(QStringLiteral("Orbicon"));
    // The delegate is set before registering so that the callback that marks the registration is
    // not missed.
    sender->setDelegate(senderDelegate);
    sender->registerClient();
    std::vector<std::shared_ptr<XPCClientManager>> managers;
    std::vector<std::shared_ptr<Receiver>> receivers;
    // Readers are kept from case to case and only added, so the cases with 3 clients add two to
    // the one. That is why the loop below goes from few to many.
    auto addReaders = [&](int upTo) {
        while (int(managers.size()) < upTo) {
            auto m = XPCClientManager::create();
            // The index is the number of managers so far, which is this reader's place in the
            // tally.
            auto r = std::make_shared<Receiver>(tally, int(managers.size()));
            m->setBundleName(QStringLiteral("ZoltVirtualZir"));
            m->setDelegate(r);
            m->registerClient();
            managers.push_back(m);
            receivers.push_back(r);
        }
        return waitUntil([&] {
            return senderDelegate->registered &&
                   std::all_of(receivers.begin(), receivers.end(), [](auto &r) { return r->registered.load(); });
        }, 10000);
    };

    const int rates[] = {0, 30, 60};
    struct Row
    {
        int clients;
        int rate;
        Result relay, copy, socket, ring;
    };
    std::vector<Row> rows;
    for (int clients : {1, 3}) {
        if (!addReaders(clients)) {
            std::fprintf(stderr, "clients did not register\n");
            relay.kill();
            return 1;
        }
        // Not counted: rings offered and mapped, their pages touched once.
        runCase(tally, clients, 120, 0, [&](const QByteArray &frame) {
            sender->broadcastNV12PlannarFrameForMultiStream(frame, kDevice);
        });
        for (int rate : rates) {
            const int frames = rate > 0 ? rate * seconds : unpacedFrames;
            Row row {clients, rate, {}, {}, {}, {}};
            if (!relayOnly) {
                // Each reference lives in its own block, so its threads are joined and its memory
                // is freed before the next path is timed.
                ParallelCopy copy(tally, clients);
                row.copy = runCase(tally, clients, frames, rate, [&](const QByteArray &frame) { copy.send(frame.constData()); });
            }
            if (!relayOnly) {
                SocketRelay plain(tally, clients);
                row.socket = runCase(tally, clients, frames, rate, [&](const QByteArray &frame) { plain.send(frame.constData()); });
            }
            if (!relayOnly) {
                MemoryRing ring(tally, clients);
                if (!ring.isValid()) {
                    std::fprintf(stderr, "no shared memory for the ring\n");
                    relay.kill();
                    return 1;
                }
                row.ring = runCase(tally, clients, frames, rate, [&](const QByteArray &frame) { ring.send(frame.constData()); });
            }
            // Let the relay's queues settle after the previous case.
            QThread::msleep(200);
            row.relay = runCase(tally, clients, frames, rate, [&](const QByteArray &frame) {
                sender->broadcastNV12PlannarFrameForMultiStream(frame, kDevice);
            });
            rows.push_back(row);
        }
    }

    std::printf("relay frames: I420 1920x1080 (%d bytes) from 1 client; unpaced %d frames, paced %d s\n", kFrameSize,
                unpacedFrames, seconds);
    std::printf("  %-28s %-9s %-8s %8s %8s %8s   %-11s\n", "path", "clients", "pace", "f/s/cl", "p50 ms", "p99 ms",
                "delivered");
    for (const Row &row : rows) {
        printRow("relay (ZoltXPCService)", row.clients, row.rate, row.relay);
        printRow("copy to buffers, in parallel", row.clients, row.rate, row.copy);
        printRow("plain socket relay", row.clients, row.rate, row.socket);
        printRow("plain shared-memory ring", row.clients, row.rate, row.ring);
    }
    std::printf("ratios (relay frames/s per client over the reference's, same run):\n");
    // 0 stands for a reference that was not run or delivered nothing, which keeps the division off
    // zero.
    const auto over = [](const Result &a, const Result &b) { return b.fpsPerClient > 0 ? a.fpsPerClient / b.fpsPerClient : 0.0; };
    for (const Row &row : rows) {
        std::printf("  %d client%s %-8s relay/copy %.3f  relay/socket %.2f  relay/ring %.3f\n", row.clients,
                    row.clients == 1 ? " " : "s", row.rate > 0 ? qPrintable(QStringLiteral("%1 fps").arg(row.rate)) : "unpaced",
                    over(row.relay, row.copy), over(row.relay, row.socket), over(row.relay, row.ring));
    }
    bool met = true;
    // Numbers that only rise plus a full count mean each frame came exactly once; a repeat could
    // otherwise make up for a lost one in the count.
    const auto everyFrame = [](const Result &r) { return r.minDelivered == r.offered && r.outOfOrder == 0; };
    for (const Row &row : rows) {
        if (!everyFrame(row.relay)) {
            met = false;
            std::printf("target missed: %d client%s %s: a client got only %d of %d frames\n", row.clients,
                        row.clients == 1 ? "" : "s",
                        row.rate > 0 ? qPrintable(QStringLiteral("%1 fps").arg(row.rate)) : "unpaced",
                        row.relay.minDelivered, row.relay.offered);
        }
        if (row.clients == 3 && row.rate == 0) {
            const bool ok = everyFrame(row.relay) && over(row.relay, row.ring) >= 1.0;
            met = met && ok;
            std::printf("target unpaced, 3 clients: every frame to each (%d of %d at the least), relay/ring >= 1: %.3f %s\n",
                        row.relay.minDelivered, row.relay.offered, over(row.relay, row.ring), ok ? "met" : "MISSED");
        }
        if (row.clients == 3 && row.rate == 60) {
            const bool ok = everyFrame(row.relay) && row.relay.p99 <= 5.0;
            met = met && ok;
            std::printf("target 60 fps, 3 clients: every frame to each (%d of %d at the least), p99 <= 5 ms: %.2f ms %s\n",
                        row.relay.minDelivered, row.relay.offered, row.relay.p99, ok ? "met" : "MISSED");
        }
    }
    const XpcConnection::SharedFrameStats st = XpcConnection::sharedFrameStats();
    std::printf("frames of this process: sent %llu through slots, %llu over the socket; received %llu through slots, %llu over the socket\n",
                (unsigned long long)st.sentShared, (unsigned long long)st.sentInline, (unsigned long long)st.receivedShared,
                (unsigned long long)st.receivedInline);
    // _exit below skips the flushing of stdio and the destructors, so the output is flushed and
    // the relay stopped by hand first.
    std::fflush(stdout);
    relay.terminate();
    relay.waitForFinished(3000);
    ::_exit(met ? 0 : 1);
}
