// Sends 1920x1080 I420 frames from one relay client ("Orbicon") through the
// real relay service to three "ZoltVirtualZir" clients and prints frames per
// second and latency. Runs in a private temporary home.
//
//   bench_relayframes [--frames N] [--rate FPS]   (rate 0: as fast as possible)
#include "XPCClientManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <numeric>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrameSize = 1920 * 1080 * 3 / 2;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

class Receiver : public XPCClientManagerDelegate
{
public:
    std::mutex mutex;
    std::vector<double> latenciesMs;
    std::atomic<int> frames {0};
    std::atomic<bool> registered {false};
    qint64 lastSeq = -1;
    int outOfOrder = 0;

    void onReceiveNV12PlannarForMultiStream(const QByteArray &f, const QString &) override
    {
        if (f.size() != kFrameSize)
            return;
        qint64 sent = 0;
        qint64 seq = 0;
        std::memcpy(&sent, f.constData(), 8);
        std::memcpy(&seq, f.constData() + 8, 8);
        const double ms = double(nowNs() - sent) / 1e6;
        std::lock_guard<std::mutex> g(mutex);
        latenciesMs.push_back(ms);
        if (seq <= lastSeq)
            ++outOfOrder;
        lastSeq = seq;
        ++frames;
    }
    void onReceiveOpeningUVCCameraByClient(const QString &) override { registered = true; }

    void onReceiveMessage(const QString &) override {}
    void onReceiveCoordinates(const QVariantMap &) override {}
    void onReceiveFrameData(const QByteArray &, int) override {}
    void onReceiveNV12PlannarFrameData(const QByteArray &) override {}
    void onReceiveYUVFrameData(const QByteArray &, int, int) override {}
    void onReceiveServerDisconnect() override {}
    void onReceiveRtspFrameData(const QByteArray &, int, int, int, int) override {}
    void onReceiveMultiRtspFrameData(const QByteArray &, int, int, int, int, const QString &) override {}
    void onReceiveSmartDirectorFrameData(const QByteArray &, int, int, int, int) override {}
    void onReceiveOpenUVCCamera() override {}
    void onReceiveOpenUVCCameraByUniqueId(const QString &) override {}
    void onReceiveDefaultOutputObjectId(quint32) override {}
};

class Silent : public Receiver
{
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(std::min<double>(double(v.size() - 1), p * double(v.size() - 1)))];
}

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

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/orbicon-bench-XXXXXX"));
    if (!home.isValid())
        return 2;
    QDir().mkpath(home.path() + QStringLiteral("/run"));
    QFile::setPermissions(home.path() + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path() + QStringLiteral("/run")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    qputenv("QT_LOGGING_RULES", "*.debug=false");

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int frames = args.contains("--frames") ? args.value(args.indexOf("--frames") + 1).toInt() : 600;
    const int rate = args.contains("--rate") ? args.value(args.indexOf("--rate") + 1).toInt() : 0;

    QProcess relay;
    relay.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    relay.start(QCoreApplication::applicationDirPath() + QStringLiteral("/ZoltXPCService"), QStringList());
    if (!relay.waitForStarted()) {
        std::fprintf(stderr, "cannot start ZoltXPCService\n");
        return 1;
    }
    QThread::msleep(300);

    std::vector<std::shared_ptr<XPCClientManager>> managers;
    std::vector<std::shared_ptr<Receiver>> receivers;
    for (int i = 0; i < 3; ++i) {
        auto m = XPCClientManager::create();
        auto r = std::make_shared<Receiver>();
        m->setBundleName(QStringLiteral("ZoltVirtualZir"));
        m->setDelegate(r);
        m->registerClient();
        managers.push_back(m);
        receivers.push_back(r);
    }
    auto sender = XPCClientManager::create();
    auto senderDelegate = std::make_shared<Silent>();
    sender->setBundleName(QStringLiteral("Orbicon"));
    sender->setDelegate(senderDelegate);
    sender->registerClient();
    const bool up = waitUntil([&] {
        return senderDelegate->registered && std::all_of(receivers.begin(), receivers.end(), [](auto &r) { return r->registered.load(); });
    }, 10000);
    if (!up) {
        std::fprintf(stderr, "clients did not register\n");
        relay.kill();
        return 1;
    }

    QByteArray frame(kFrameSize, '\x80');
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        if (rate > 0)
            std::this_thread::sleep_until(start + std::chrono::nanoseconds(qint64(1e9 / rate) * i));
        frame.detach();
        const qint64 t = nowNs();
        const qint64 seq = i;
        std::memcpy(frame.data(), &t, 8);
        std::memcpy(frame.data() + 8, &seq, 8);
        sender->broadcastNV12PlannarFrameForMultiStream(frame, QStringLiteral("SN0001"));
    }
    const auto sentAt = Clock::now();
    // Wait until every receiver has its last frame, or no more arrive.
    int lastTotal = -1;
    waitUntil([&] {
        int total = 0;
        bool allLast = true;
        for (auto &r : receivers) {
            total += r->frames;
            std::lock_guard<std::mutex> g(r->mutex);
            allLast = allLast && r->lastSeq == frames - 1;
        }
        if (allLast)
            return true;
        const bool stalled = total == lastTotal;
        lastTotal = total;
        QThread::msleep(200);
        return stalled;
    }, 30000);
    const auto end = Clock::now();

    const double sendSeconds = std::chrono::duration<double>(sentAt - start).count();
    const double seconds = std::chrono::duration<double>(end - start).count();
    std::vector<double> all;
    std::printf("relay frames: %d I420 1920x1080 frames (%d bytes) from 1 client to 3 \"ZoltVirtualZir\" clients%s\n",
                frames, kFrameSize, rate > 0 ? qPrintable(QStringLiteral(", paced at %1 fps").arg(rate)) : ", unpaced");
    std::printf("sent in %.3f s: %.1f frames/s offered\n", sendSeconds, frames / sendSeconds);
    for (size_t i = 0; i < receivers.size(); ++i) {
        auto &r = *receivers[i];
        std::lock_guard<std::mutex> g(r.mutex);
        all.insert(all.end(), r.latenciesMs.begin(), r.latenciesMs.end());
        std::printf("receiver %zu: %d frames (%d dropped by the relay), %.1f frames/s, out of order %d\n", i + 1,
                    r.frames.load(), frames - r.frames.load(), r.frames.load() / seconds, r.outOfOrder);
    }
    std::printf("latency ms: mean %.2f, p50 %.2f, p95 %.2f, p99 %.2f, max %.2f\n",
                all.empty() ? 0.0 : std::accumulate(all.begin(), all.end(), 0.0) / double(all.size()),
                percentile(all, 0.5), percentile(all, 0.95), percentile(all, 0.99), percentile(all, 1.0));
    std::printf("throughput through the relay: %.1f MB/s in, %.1f MB/s out\n",
                frames * double(kFrameSize) / seconds / 1e6, double(all.size()) * kFrameSize / seconds / 1e6);
    const auto st = XpcConnection::sharedFrameStats();
    std::printf("stats: sent shared %llu inline %llu, received shared %llu inline %llu, held %lld\n",
                (unsigned long long)st.sentShared, (unsigned long long)st.sentInline, (unsigned long long)st.receivedShared,
                (unsigned long long)st.receivedInline, (long long)st.slotsHeld);
    std::fflush(stdout);
    relay.terminate();
    relay.waitForFinished(3000);
    ::_exit(0);
}
