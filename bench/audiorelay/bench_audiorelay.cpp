// 1920-byte audio buffers from one "AudioPlayThrough" client through the
// real audio relay to two "Orbicon" clients, beside a plain Unix-socket
// relay measured in the same run (sender, relay and readers as threads, one
// socket each). Prints buffers/s unpaced (at most a window in flight, so
// nothing is dropped) and the latency (p50, p99) at 50 buffers a second,
// then the ratios. Runs in a private temporary home.
//
//   bench_audiorelay [--buffers N] [--seconds S]
//     N: buffers of the unpaced case (20000); S: length of the paced case (5)
#include "PTH_XPCClientManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
// Sender, relay thread and readers all count on this one size: the socket stream has no message
// borders, so a different length at one end would shift each later buffer.
constexpr int kBufferSize = 1920;
constexpr int kReceivers = 2;
// Buffers in flight at most while unpaced: below the 50 a client may queue.
constexpr int kWindow = 32;

// The steady clock does not jump when the system time is set, and sender and readers share it
// within this process, so their stamps can be subtracted.
qint64 nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// Takes a copy, so sorting leaves the caller's values in arrival order. p runs from 0 to 1 and the
// rank is rounded down: for 500 values, 0.99 * 499 is 494.01, which picks index 494.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(p * double(v.size() - 1))];
}

// Bytes 0 to 7 hold the sequence number and 8 to 15 the send time, both in host byte order; the
// rest is filler. The stamp is taken here, so the send call itself is part of the latency.
QByteArray stamped(qint64 seq)
{
    QByteArray b(kBufferSize, '\x11');
    const qint64 t = nowNs();
    std::memcpy(b.data(), &seq, 8);
    std::memcpy(b.data() + 8, &t, 8);
    return b;
}

// What the readers got.
struct Tally
{
    // Guards the latency list, which both readers append to. The counters are atomic instead, so
    // the sender can poll them without taking the lock.
    std::mutex mutex;
    std::vector<double> latenciesMs;
    std::atomic<qint64> received[kReceivers] = {{0}, {0}};

    void add(int reader, const char *bytes, int size)
    {
        // Also makes sure the stamp at offset 8 lies inside the bytes.
        if (size != kBufferSize)
            return;
        qint64 sent = 0;
        std::memcpy(&sent, bytes + 8, 8);
        const double ms = double(nowNs() - sent) / 1e6;
        {
            std::lock_guard<std::mutex> g(mutex);
            latenciesMs.push_back(ms);
        }
        // Counted only after the latency is stored, so once fewest() reaches n the list already
        // holds the values of those buffers.
        ++received[reader];
    }
    // The slower reader decides, both for the window and for the end of a run.
    qint64 fewest() const { return std::min(received[0].load(), received[1].load()); }
    void reset()
    {
        std::lock_guard<std::mutex> g(mutex);
        latenciesMs.clear();
        for (auto &r : received)
            r = 0;
    }
};

struct Result
{
    double perSecond = 0;
    double p50 = 0;
    double p99 = 0;
};

// Sends n buffers (unpaced with a window, or one every 20 ms) and waits for them.
template<typename Send>
Result run(Tally &tally, int n, bool paced, Send send)
{
    // Drops what an earlier run or the warm-up left in the tally. Both relays are measured by this
    // same loop and differ only in the send they pass in.
    tally.reset();
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
        // Due times are counted from the start, not from the previous send: buffer 50 is due at
        // 1000 ms even if buffer 49 went out late, so delays do not add up.
        if (paced)
            std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * i));
        else
            while (i - tally.fewest() >= kWindow)
                std::this_thread::yield();
        send(stamped(i));
    }
    // The time limit ends the run when a buffer was lost; without it the wait for n would never
    // finish.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (tally.fewest() < n && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Result r;
    // Counts buffers that reached both readers, not deliveries: 20000 buffers to two readers count
    // as 20000. The time includes the wait for the last ones.
    r.perSecond = double(tally.fewest()) / seconds;
    std::lock_guard<std::mutex> g(tally.mutex);
    r.p50 = percentile(tally.latenciesMs, 0.5);
    r.p99 = percentile(tally.latenciesMs, 0.99);
    return r;
}

// Feeds what one relay client receives into the shared tally; the index selects its counter. The
// tally is borrowed and must outlive the client that holds this delegate.
class Receiver : public PTH_XPCClientManagerDelegate
{
public:
    Receiver(Tally *tally, int index) : m_tally(tally), m_index(index) {}
    void onReceiveDisconnectFromServer() override {}
    void onReceiveDisconnectFromClient(const QString &) override {}
    void onReceiveMessage(const QString &, const QString &) override {}
    void onReceiveAudioBuffer(const QByteArray &b) override { m_tally->add(m_index, b.constData(), b.size()); }

private:
    Tally *m_tally;
    int m_index;
};

// A stream socket may return fewer bytes than asked for, so reading goes on until n bytes are
// there. End of stream or an error gives false, which is how the thread loops below end.
bool readAll(int fd, char *p, size_t n)
{
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// The reference: sender -> relay thread -> two readers, over socket pairs.
class SocketRelay
{
public:
    explicit SocketRelay(Tally *tally)
    {
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, m_in);
        for (int i = 0; i < kReceivers; ++i)
            ::socketpair(AF_UNIX, SOCK_STREAM, 0, m_out[i]);
        // Each buffer is read whole before it is passed on to both readers in turn. When the input
        // ends, the outputs are shut down for writing, so the readers see their end of stream too.
        m_relay = std::thread([this] {
            char b[kBufferSize];
            while (readAll(m_in[1], b, sizeof b))
                for (int i = 0; i < kReceivers; ++i)
                    if (::write(m_out[i][0], b, sizeof b) != ssize_t(sizeof b))
                        return;
            for (int i = 0; i < kReceivers; ++i)
                ::shutdown(m_out[i][0], SHUT_WR);
        });
        for (int i = 0; i < kReceivers; ++i)
            m_readers[i] = std::thread([this, tally, i] {
                char b[kBufferSize];
                while (readAll(m_out[i][1], b, sizeof b))
                    tally->add(i, b, kBufferSize);
            });
    }
    // The order matters: closing the input ends the relay thread, which in turn ends the readers.
    // The descriptors are closed only after all the threads are joined, since these still read and
    // write them until then.
    ~SocketRelay()
    {
        ::shutdown(m_in[0], SHUT_WR);
        m_relay.join();
        for (auto &t : m_readers)
            t.join();
        for (int fd : {m_in[0], m_in[1], m_out[0][0], m_out[0][1], m_out[1][0], m_out[1][1]})
            ::close(fd);
    }
    void send(const QByteArray &b) { (void)::write(m_in[0], b.constData(), size_t(b.size())); }

private:
    int m_in[2];
    int m_out[kReceivers][2];
    std::thread m_relay;
    std::thread m_readers[kReceivers];
};

} // namespace

int main(int argc, char **argv)
{
    // The environment is set before the application object and the helper process exist, so both
    // start with the private directories.
    qputenv("QT_LOGGING_RULES", "orbicon.*.debug=false");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home.path() + QStringLiteral("/run")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    QDir().mkpath(home.path() + QStringLiteral("/run"));
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int n = args.contains(QStringLiteral("--buffers")) ? args.value(args.indexOf(QStringLiteral("--buffers")) + 1).toInt() : 20000;
    const int seconds = args.contains(QStringLiteral("--seconds")) ? args.value(args.indexOf(QStringLiteral("--seconds")) + 1).toInt() : 5;

    QProcess relay;
    // Copied from this process after the changes above, so the helper shares the temporary home
    // and runtime directory.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORBICON_AUDIO_RELAY_CLIENTS"), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("orbicon.*.debug=false"));
    relay.setProcessEnvironment(env);
    relay.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The helper is looked for beside this program's own executable.
    relay.start(QCoreApplication::applicationDirPath() + QStringLiteral("/ZoltAudioPlayThroughHelper"), QStringList());
    if (!relay.waitForStarted()) {
        std::fprintf(stderr, "cannot start the relay\n");
        return 1;
    }
    QThread::msleep(300);

    Tally tally;
    std::vector<std::shared_ptr<PTH_XPCClientManager>> clients;
    for (int i = 0; i < kReceivers; ++i) {
        auto c = PTH_XPCClientManager::create();
        c->setBundleName(QStringLiteral("Orbicon"));
        c->setDelegate(std::make_shared<Receiver>(&tally, i));
        c->registerClient();
        clients.push_back(c);
    }
    auto sender = PTH_XPCClientManager::create();
    sender->setBundleName(QStringLiteral("AudioPlayThrough"));
    sender->registerClient();
    // Registered once a first buffer gets through.
    const auto ready = Clock::now() + std::chrono::seconds(10);
    // fewest() leaves 0 only when both receivers have had a buffer, so this waits for the whole
    // path. The sequence number -1 marks buffers outside a run, whose numbers start at 0.
    while (tally.fewest() == 0 && Clock::now() < ready) {
        sender->broadcastAudioBuffer(stamped(-1));
        QThread::msleep(50);
    }
    if (tally.fewest() == 0) {
        std::fprintf(stderr, "the relay passes nothing\n");
        return 1;
    }

    const auto viaRelay = [&sender](const QByteArray &b) { sender->broadcastAudioBuffer(b); };
    const Result relayUnpaced = run(tally, n, false, viaRelay);
    // 50 buffers for each second asked for: the default of 5 seconds sends 250 and collects up to
    // 500 latencies.
    const Result relayPaced = run(tally, seconds * 50, true, viaRelay);
    Result socketUnpaced;
    Result socketPaced;
    {
        // The block ends the reference's threads before the results are printed.
        SocketRelay reference(&tally);
        const auto viaSocket = [&reference](const QByteArray &b) { reference.send(b); };
        socketUnpaced = run(tally, n, false, viaSocket);
        socketPaced = run(tally, seconds * 50, true, viaSocket);
    }

    // Throughput is shown for the unpaced runs and latency for the paced ones. Unpaced buffers
    // queue up behind one another, so their latency would mostly reflect the window.
    std::printf("1920-byte buffers to %d clients, %d unpaced (window %d), %d s at 50/s\n", kReceivers, n, kWindow, seconds);
    std::printf("%-22s %14s %10s %10s\n", "", "buffers/s", "p50 ms", "p99 ms");
    std::printf("%-22s %14.0f %10s %10s\n", "audio relay unpaced", relayUnpaced.perSecond, "", "");
    std::printf("%-22s %14.0f %10s %10s\n", "socket relay unpaced", socketUnpaced.perSecond, "", "");
    std::printf("%-22s %14s %10.3f %10.3f\n", "audio relay 50/s", "", relayPaced.p50, relayPaced.p99);
    std::printf("%-22s %14s %10.3f %10.3f\n", "socket relay 50/s", "", socketPaced.p50, socketPaced.p99);
    // For buffers/s a ratio above 1 favours the audio relay, for p99 one below 1 does. A p99 of 0
    // from the reference prints 0 instead of dividing by it.
    std::printf("ratio relay/socket: buffers/s %.3f, p99 %.2f\n", relayUnpaced.perSecond / socketUnpaced.perSecond,
                socketPaced.p99 > 0 ? relayPaced.p99 / socketPaced.p99 : 0.0);
    // Missed targets are only printed; the exit status stays 0.
    std::printf("targets: buffers/s >= 5000 (%s), p99 at 50/s <= 5 ms (%s)\n", relayUnpaced.perSecond >= 5000 ? "met" : "missed",
                relayPaced.p99 <= 5 ? "met" : "missed");

    // The clients let go of their delegates while the tally still exists and the helper is still
    // running; the helper is ended after that.
    clients.clear();
    sender.reset();
    relay.terminate();
    relay.waitForFinished();
    // _exit() does not flush stdio, so without this the table could be lost when the output goes
    // to a pipe or a file.
    std::fflush(stdout);
    ::_exit(0);
}
