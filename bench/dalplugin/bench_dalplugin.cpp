// The plug-in's composition of N = 1 to 4 sources of 1920 x 1080 in each
// layout, the rate cap and the relay send stubbed out, beside a reference
// measured in the same run: a memcpy of the N source frames. Prints per
// case the median time per composite and the ratio to the reference
// (target: 8x or less).
//
// With --relay: N = 1 to 4 senders ("Orbicon" relay clients, one camera
// each) at 30 fps through the real relay to a cmio-host named "Orbicon"
// that composes, and a second cmio-host, a video application, that shows
// the composites. Prints the composites a second that reach the video
// application beside the senders' own rate measured in the same window
// (target: 29 a second or more). Runs in a private temporary home.
//
//   bench_dalplugin [--rounds N]   (N per case, 40 unless given)
//   bench_dalplugin --relay [--seconds S] [--layout L] [--senders N]   (S: 5, L: 0, N: up to 4)
#include "LineProcess.h"
#include "PlistFile.h"
#include "StreamRelay.h"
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
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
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

double medianMs(int rounds, const std::function<void()> &work)
{
    std::vector<double> t;
    work();
    for (int i = 0; i < rounds; ++i) {
        const auto a = Clock::now();
        work();
        t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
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

class SenderDelegate : public XPCClientManagerDelegate
{
public:
    std::atomic<bool> registered {false};
    void onReceiveOpeningUVCCameraByClient(const QString &) override { registered = true; }
    void onReceiveMessage(const QString &) override {}
    void onReceiveCoordinates(const QVariantMap &) override {}
    void onReceiveFrameData(const QByteArray &, int) override {}
    void onReceiveNV12PlannarFrameData(const QByteArray &) override {}
    void onReceiveNV12PlannarForMultiStream(const QByteArray &, const QString &) override {}
    void onReceiveYUVFrameData(const QByteArray &, int, int) override {}
    void onReceiveServerDisconnect() override {}
    void onReceiveRtspFrameData(const QByteArray &, int, int, int, int) override {}
    void onReceiveMultiRtspFrameData(const QByteArray &, int, int, int, int, const QString &) override {}
    void onReceiveSmartDirectorFrameData(const QByteArray &, int, int, int, int) override {}
    void onReceiveOpenUVCCamera() override {}
    void onReceiveOpenUVCCameraByUniqueId(const QString &) override {}
    void onReceiveDefaultOutputObjectId(quint32) override {}
};

struct Sender
{
    std::shared_ptr<XPCClientManager> manager;
    std::shared_ptr<SenderDelegate> delegate;
    QByteArray frame;
    QString device;
};

// Sends each sender's frame at 30 fps on its own thread, on a fixed
// schedule (a late frame does not push the next ones back), until stop.
class PacedSenders
{
public:
    explicit PacedSenders(std::vector<Sender> &senders) : m_senders(senders), m_sent(senders.size())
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
        auto due = Clock::now();
        while (!m_stop) {
            std::this_thread::sleep_until(due);
            m_senders[i].manager->broadcastNV12PlannarFrameForMultiStream(m_senders[i].frame, m_senders[i].device);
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
    std::vector<Sender> &m_senders;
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

quint64 framesTaken(LineProcess &host)
{
    return host.ask("frames", "frames ", 15000).mid(7).toULongLong();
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

    QProcess relay;
    relay.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    relay.start(QCoreApplication::applicationDirPath() + QStringLiteral("/ZoltXPCService"), QStringList());
    if (!relay.waitForStarted()) {
        std::fprintf(stderr, "cannot start ZoltXPCService\n");
        return 1;
    }
    int rc = 0;
    {
        auto viewer = plugInHost(QString());
        auto composer = plugInHost(QStringLiteral("Orbicon"));
        std::vector<Sender> senders;
        for (int i = 0; i < 4 && viewer && composer; ++i) {
            Sender s {XPCClientManager::create(), std::make_shared<SenderDelegate>(), patternFrame(i),
                      QStringLiteral("SN%1").arg(i)};
            s.manager->setBundleName(QStringLiteral("Orbicon"));
            s.manager->setDelegate(s.delegate);
            s.manager->registerClient();
            senders.push_back(s);
        }
        if (!viewer || !composer ||
            !waitUntil([&] { return std::all_of(senders.begin(), senders.end(), [](const Sender &s) {
                                 return s.delegate->registered.load();
                             }); }, 20000)) {
            std::fprintf(stderr, "the relay clients did not come up\n");
            rc = 1;
        }
        std::printf("through the relay: senders at 30 fps, layout %d, %d s a case\n", layout, seconds);
        std::printf("%-3s %16s %18s %8s\n", "N", "sent/s/sender", "composites/s", "ratio");
        bool allMet = rc == 0;
        for (int n = 1; n <= most && rc == 0; ++n) {
            std::vector<Sender> these(senders.begin(), senders.begin() + n);
            writeSettings(n);
            PacedSenders paced(these);
            // Not counted: the first composites, the queues filling.
            QThread::msleep(1000);
            const quint64 before = framesTaken(*viewer);
            const qint64 sentBefore = paced.sent();
            const auto from = Clock::now();
            QThread::msleep(unsigned(seconds) * 1000);
            const quint64 after = framesTaken(*viewer);
            const qint64 sentAfter = paced.sent();
            const double s = std::chrono::duration<double>(Clock::now() - from).count();
            const double composites = double(after - before) / s;
            const double sentRate = double(sentAfter - sentBefore) / s / n;
            allMet = allMet && composites >= 29.0;
            std::printf("%-3d %16.2f %18.2f %8.3f\n", n, sentRate, composites, sentRate > 0 ? composites / sentRate : 0.0);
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
        // The system's CPU figure caps the composites (15 a second at 50 %%
        // or more of the machine, 10 at 70 %%): a busy machine misses it.
        for (Sender &s : senders)
            s.manager->broadcastClientWillDisconnect();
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
        const double reference = medianMs(rounds, [&] {
            for (int i = 0; i < n; ++i)
                std::memcpy(scratch.data() + size_t(i) * kI420, frames[size_t(i)].constData(), kI420);
        });
        for (int layout : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) {
            const QVariantMap settings {{"smart_director_setting",
                                         QVariantMap {{"smart_director_enable", true}, {"smart_director_layout", layout},
                                                      {"smart_director_type_sequence", QVariant(keys.mid(0, n))}}}};
            PlistFile::write(ZoltStream::settingsPath(), settings, QFile::ReadOwner | QFile::WriteOwner);
            const int before = relay->composites;
            const double ms = medianMs(rounds, [&] {
                Cmio::advanceClock(1000000000ull); // past the rate cap
                stream->handleMultiStreamOfWidth(W, H);
            });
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
