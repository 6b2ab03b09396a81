// The plug-in's composition of N = 1 to 4 sources of 1920 x 1080 in each
// layout, the rate cap and the relay send stubbed out, beside a reference
// measured in the same run: a memcpy of the N source frames. Prints per
// case the median time per composite and the ratio to the reference
// (target: 8x or less).
//
//   bench_dalplugin [--rounds N]   (N per case, 40 unless given)
#include "PlistFile.h"
#include "StreamRelay.h"
#include "ZoltStream.h"
#include "cmio/CmioDispatch.h"
#include "system/Paths.h"
#include "xpc/XpcThreads.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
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

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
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
