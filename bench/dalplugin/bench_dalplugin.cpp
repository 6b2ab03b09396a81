// The plug-in's composition of N = 1 to 4 sources of 1920 x 1080 in each
// layout, the rate cap and the relay send stubbed out, beside a reference
// measured in the same rounds: a memcpy of the N source frames. Prints per
// case the median time per composite and the ratio to the reference
// (target: 8x or less).
//
// With --relay: N = 1 to 4 senders (cameras of the application, each on a
// thread of its own, through the application's one relay client, as the
// application sends them) at 30 fps through the real relay to a cmio-host
// named "Orbicon" that composes, and a second cmio-host, a video
// application, that shows the composites. Prints the composites a second
// that reach the video application beside the senders' own rate measured in
// the same window (target: 29 a second or more). Runs in a private
// temporary home; the relay's log goes to relay.log there.
//
//   bench_dalplugin [--rounds N]   (N per case, 40 unless given)
//   bench_dalplugin --relay [--seconds S] [--layout L] [--senders N]   (S: 5, L: 0, N: up to 4)
#include "LineProcess.h"
#include "PlistFile.h"
#include "QuietRelayDelegate.h"
#include "StreamRelay.h"
#include "SystemInfo.h"
#include "XPCClientManager.h"
#include "ZoltStream.h"
#include "cmio/CmioDispatch.h"
#include "system/Paths.h"
#include "xpc/XpcThreads.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include <sys/prctl.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int W = 1920, H = 1080;
constexpr int kI420 = W * H * 3 / 2;

class CountingRelay : public StreamRelay
{
public:
    void setBundleName(const QString &) override {}
    void setDelegate(std::shared_ptr<XPCClientManagerDelegate>) override {}
    void registerClient() override {}
    void broadcastClientWillDisconnect() override {}
    void broadcastFrameData(const QByteArray &, int) override {}
    void broadcastSmartDirectorFrameData(const QByteArray &frame, int, int, int, int) override
    {
        ++composites;
        bytes += frame.size();
    }
    void notifyServerCameraOpen() override {}
    int composites = 0;
    qint64 bytes = 0;
};

// Median times of the work and of the reference, one of each a round, so a
// busy moment of the machine weighs on both alike.
std::pair<double, double> medianMs(int rounds, const std::function<void()> &work, const std::function<void()> &reference)
{
    std::vector<double> w, r;
    work();
    reference();
    const auto time = [](const std::function<void()> &f) {
        const auto a = Clock::now();
        f();
        return std::chrono::duration<double, std::milli>(Clock::now() - a).count();
    };
    for (int i = 0; i < rounds; ++i) {
        w.push_back(time(work));
        r.push_back(time(reference));
    }
    std::sort(w.begin(), w.end());
    std::sort(r.begin(), r.end());
    return {w[w.size() / 2], r[r.size() / 2]};
}

QByteArray patternFrame(int seed)
{
    QByteArray f(kI420, Qt::Uninitialized);
    quint32 x = 2654435761u * quint32(seed + 1);
    for (int i = 0; i < kI420; ++i) {
        x = x * 1664525u + 1013904223u;
        f[i] = char(x >> 24);
    }
    return f;
}

// --- through the relay -----------------------------------------------------

class SenderDelegate : public QuietRelayDelegate
{
public:
    std::atomic<bool> registered {false};
    void onReceiveOpeningUVCCameraByClient(const QString &) override { registered = true; }
};

// One camera of the application: its frame and device text.
struct Sender
{
    QByteArray frame;
    QString device;
};

// Sends each sender's frame at 30 fps on its own thread through the one
// client, on a fixed schedule (a late frame does not push the next ones
// back), until stop.
class PacedSenders
{
public:
    PacedSenders(XPCClientManager &client, const std::vector<Sender> &senders)
        : m_client(client), m_senders(senders), m_sent(senders.size())
    {
        for (auto &n : m_sent)
            n = 0;
        for (size_t i = 0; i < senders.size(); ++i)
            m_threads.emplace_back([this, i] { run(i); });
    }
    ~PacedSenders()
    {
        m_stop = true;
        for (auto &t : m_threads)
            t.join();
    }
    // Whether every sender came back within the time.
    bool stop(int msecs)
    {
        m_stop = true;
        return waitFor([this] { return m_done.load() == int(m_threads.size()); }, msecs);
    }
    qint64 sent() const
    {
        qint64 total = 0;
        for (const auto &n : m_sent)
            total += n.load();
        return total;
    }

private:
    void run(size_t i)
    {
        const auto period = std::chrono::nanoseconds(1000000000 / 30);
        // The cameras' frames do not come in step.
        auto due = Clock::now() + period * i / m_senders.size();
        while (!m_stop) {
            std::this_thread::sleep_until(due);
            m_client.broadcastNV12PlannarFrameForMultiStream(m_senders[i].frame, m_senders[i].device);
            ++m_sent[i];
            due += period;
        }
        ++m_done;
    }
    static bool waitFor(const std::function<bool()> &ready, int msecs)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(msecs);
        while (!ready() && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return ready();
    }
    XPCClientManager &m_client;
    const std::vector<Sender> &m_senders;
    std::vector<std::atomic<qint64>> m_sent;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop {false};
    std::atomic<int> m_done {0};
};

bool waitUntil(const std::function<bool()> &ready, int msecs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(msecs);
    while (!ready()) {
        if (Clock::now() > end)
            return false;
        QThread::msleep(5);
    }
    return true;
}

std::unique_ptr<LineProcess> plugInHost(const QString &name)
{
    const QString dir = QCoreApplication::applicationDirPath();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_LIBRARY_PATH", dir);
    QStringList args {"--plugin", dir + "/ZoltVirtualZir.so"};
    if (!name.isEmpty())
        args << "--name" << name;
    auto host = std::make_unique<LineProcess>(dir + "/cmio-host", args, env);
    if (!host->ask("load", "loaded").startsWith("loaded 1 ") || !host->ask("start", "start").startsWith("start 1")) {
        std::fprintf(stderr, "cmio-host%s did not start the plug-in\n", qPrintable(name.isEmpty() ? "" : " " + name));
        return nullptr;
    }
    return host;
}

// The composites a host has taken: its '420v' pictures at the composite's
// size (black frames are 32-bit ARGB).
quint64 compositesTaken(LineProcess &host)
{
    const QByteArray key = QByteArrayLiteral("420v:%1x%2=").replace("%1", QByteArray::number(W)).replace("%2", QByteArray::number(H));
    for (const QByteArray &entry : host.ask("sizes", "sizes", 15000).split(' '))
        if (entry.startsWith(key))
            return entry.mid(key.size()).toULongLong();
    return 0;
}

int relayBench(const QStringList &args)
{
    const int seconds = args.contains("--seconds") ? std::max(1, args.value(args.indexOf("--seconds") + 1).toInt()) : 5;
    const int layout = args.contains("--layout") ? args.value(args.indexOf("--layout") + 1).toInt() : 0;
    const int most = args.contains("--senders") ? std::clamp(args.value(args.indexOf("--senders") + 1).toInt(), 1, 4) : 4;
    const QString settingsPath = ZoltStream::settingsPath();
    auto writeSettings = [&](int n) {
        QStringList keys;
        for (int i = 0; i < n; ++i)
            keys << QStringLiteral("uvc://SN%1").arg(i);
        const QVariantMap settings {{"smart_director_setting",
                                     QVariantMap {{"smart_director_enable", true}, {"smart_director_layout", layout},
                                                  {"smart_director_type_sequence", QVariant(keys)}}}};
        return PlistFile::write(settingsPath, settings, QFile::ReadOwner | QFile::WriteOwner);
    };
    if (!writeSettings(1))
        return 1;
    SystemInfo::shared()->startCpuListening();

    QProcess relay;
    // Its log in a file: a pipe that nobody reads would fill.
    relay.setStandardOutputFile(QDir::homePath() + QStringLiteral("/relay.log"));
    relay.setStandardErrorFile(QDir::homePath() + QStringLiteral("/relay.log"), QIODevice::Append);
    relay.start(QCoreApplication::applicationDirPath() + QStringLiteral("/ZoltXPCService"), QStringList());
    if (!relay.waitForStarted()) {
        std::fprintf(stderr, "cannot start ZoltXPCService\n");
        return 1;
    }
    int rc = 0;
    {
        auto viewer = plugInHost(QString());
        auto composer = plugInHost(QStringLiteral("Orbicon"));
        const auto composerUp = Clock::now();
        auto application = XPCClientManager::create();
        auto delegate = std::make_shared<SenderDelegate>();
        application->setBundleName(QStringLiteral("Orbicon"));
        application->setDelegate(delegate);
        application->registerClient();
        std::vector<Sender> senders;
        for (int i = 0; i < 4; ++i)
            senders.push_back({patternFrame(i), QStringLiteral("SN%1").arg(i)});
        if (!viewer || !composer || !waitUntil([&] { return delegate->registered.load(); }, 20000)) {
            std::fprintf(stderr, "the relay clients did not come up\n");
            rc = 1;
        }
        std::printf("through the relay: senders at 30 fps, layout %d, %d s a case\n", layout, seconds);
        std::printf("%-3s %16s %18s %8s %8s %6s\n", "N", "sent/s/sender", "composites/s", "ratio", "cpu max", "cap/s");
        bool allMet = rc == 0;
        // The composer's first CPU figure, 3 s after its stream began, is the
        // load since the system started, and it sets the cap for the next
        // 3 s; the cases start once the second, of the 3 s before, is in.
        if (rc == 0)
            std::this_thread::sleep_until(composerUp + std::chrono::milliseconds(6500));
        for (int n = 1; n <= most && rc == 0; ++n) {
            const std::vector<Sender> these(senders.begin(), senders.begin() + n);
            writeSettings(n);
            PacedSenders paced(*application, these);
            // Not counted: the first composites, the queues filling.
            QThread::msleep(1000);
            const quint64 before = compositesTaken(*viewer);
            compositesTaken(*composer); // its frame lines read, so it never waits on them
            const qint64 sentBefore = paced.sent();
            const auto from = Clock::now();
            // The highest CPU figure during the case: the composer's cap, on
            // its own 3 s ticks, follows the same machine.
            float cpu = SystemInfo::shared()->totalCPUInUse();
            for (const auto end = from + std::chrono::seconds(seconds); Clock::now() < end;) {
                QThread::msleep(250);
                cpu = std::max(cpu, SystemInfo::shared()->totalCPUInUse());
            }
            const quint64 after = compositesTaken(*viewer);
            const qint64 sentAfter = paced.sent();
            const double s = std::chrono::duration<double>(Clock::now() - from).count();
            compositesTaken(*composer);
            const double composites = double(after - before) / s;
            const double sentRate = double(sentAfter - sentBefore) / s / n;
            // The lowest cap that figure sets.
            const int cap = int(std::lround(1.0 / double(ZoltStream::compositeIntervalFor(cpu))));
            allMet = allMet && composites >= 29.0;
            std::printf("%-3d %16.2f %18.2f %8.3f %8.1f %6d\n", n, sentRate, composites,
                        sentRate > 0 ? composites / sentRate : 0.0, double(cpu), cap);
            if (!paced.stop(5000)) {
                // Senders blocked in the relay: ending it frees them.
                std::printf("senders stalled in the relay at N = %d\n", n);
                relay.kill();
                relay.waitForFinished(10000);
                rc = 1;
            }
        }
        std::printf("target: 29 composites/s or more at the video application in every case: %s\n",
                    allMet ? "met" : "missed");
        // The system's CPU figure caps the composites (15 a second at 50 %
        // or more of the machine, 10 at 70 %): a busy machine misses it.
        std::printf("(the cap falls to 15/s at a CPU figure of 50 or more, to 10/s at 70: a busy machine misses the target)\n");
        application->broadcastClientWillDisconnect();
    }
    relay.terminate();
    if (!relay.waitForFinished(10000))
        relay.kill();
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/orbicon-bench-XXXXXX"));
    if (!home.isValid())
        return 2;
    QDir().mkpath(home.path() + QStringLiteral("/run"));
    QFile::setPermissions(home.path() + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path() + QStringLiteral("/run")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (args.contains(QStringLiteral("--relay")))
        return relayBench(args);
    const int at = args.indexOf("--rounds");
    const int rounds = at > 0 ? std::max(5, args.value(at + 1).toInt()) : 40;
    Cmio::setSteppedClock(1000000000000ull);

    auto relay = std::make_shared<CountingRelay>();
    ZoltStream::Options o;
    o.relay = relay;
    o.startCpuListening = false;
    std::shared_ptr<ZoltStream> stream = ZoltStream::create(o);

    std::vector<QByteArray> frames;
    for (int i = 0; i < 4; ++i)
        frames.push_back(patternFrame(i));
    // Kept, not composed, while the process is not the application.
    ::prctl(PR_SET_NAME, "bench", 0, 0, 0);
    QStringList keys;
    for (int i = 0; i < 4; ++i) {
        stream->onReceiveNV12PlannarForMultiStream(frames[size_t(i)], QString::number(i));
        keys << QStringLiteral("uvc://%1").arg(i);
    }
    ::prctl(PR_SET_NAME, "Orbicon-bench", 0, 0, 0);

    std::printf("%-8s %-3s %12s %12s %8s\n", "layout", "N", "ms/composite", "ms/memcpy", "ratio");
    bool allMet = true;
    for (int n = 1; n <= 4; ++n) {
        std::vector<uchar> scratch(size_t(kI420) * size_t(n));
        const auto copyFrames = [&] {
            for (int i = 0; i < n; ++i)
                std::memcpy(scratch.data() + size_t(i) * kI420, frames[size_t(i)].constData(), kI420);
        };
        for (int layout : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) {
            const QVariantMap settings {{"smart_director_setting",
                                         QVariantMap {{"smart_director_enable", true}, {"smart_director_layout", layout},
                                                      {"smart_director_type_sequence", QVariant(keys.mid(0, n))}}}};
            PlistFile::write(ZoltStream::settingsPath(), settings, QFile::ReadOwner | QFile::WriteOwner);
            const int before = relay->composites;
            const auto [ms, reference] = medianMs(
                rounds,
                [&] {
                    Cmio::advanceClock(1000000000ull); // past the rate cap
                    stream->handleMultiStreamOfWidth(W, H);
                },
                copyFrames);
            const double ratio = ms / reference;
            allMet = allMet && ratio <= 8.0 && relay->composites > before;
            std::printf("%-8d %-3d %12.2f %12.2f %8.2f\n", layout, n, ms, reference, ratio);
        }
    }
    std::printf("target: ratio <= 8 in every case: %s\n", allMet ? "met" : "missed");
    stream.reset();
    Cmio::stopAllTimers();
    XpcThreads::joinAll();
    return 0;
}
