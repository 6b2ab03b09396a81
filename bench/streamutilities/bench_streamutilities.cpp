// The virtual camera's picture work at 1920 x 1080, beside a reference
// measured in the same run: a memcpy of the same source frames. Prints per
// case the median time per frame, the ratio to the reference, and the
// targets (33 ms and 8x memcpy for a composite; 3x memcpy for ARGB to
// NV12; 5x memcpy for a 16-head smart view). The machine's other load shows
// in the figures: compare the ratios of one run.
//
//   bench_streamutilities [--rounds N] [--only TEXT]
//   (N per case, 60 unless given; --only runs the cases whose name holds TEXT)
#include "MultiStreamLayout.h"
#include "StreamUtilities.h"
#include "SwiftStreamUtilities.h"
#include "graphics/RowBands.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int W = 1920, H = 1080;
constexpr int kI420 = W * H * 3 / 2;

double medianMs(int rounds, const std::function<void()> &work)
{
    std::vector<double> t;
    work(); // warm caches and scratch buffers
    for (int i = 0; i < rounds; ++i) {
        const auto a = Clock::now();
        work();
        t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

QByteArray patternFrame(int seed, int size)
{
    QByteArray f(size, Qt::Uninitialized);
    quint32 x = 2654435761u * quint32(seed + 1);
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        f[i] = char(x >> 24);
    }
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int at = args.indexOf("--rounds");
    const int rounds = at > 0 ? std::max(5, args.value(at + 1).toInt()) : 60;
    const int onlyAt = args.indexOf("--only");
    const QString only = onlyAt > 0 ? args.value(onlyAt + 1) : QString();
    const auto wanted = [&only](const char *name) { return only.isEmpty() || QString::fromLatin1(name).contains(only); };

    StreamUtilities::Sources sources;
    QStringList keys;
    for (int i = 0; i < 4; ++i) {
        RtspBufferStore s;
        s.setBufferData(patternFrame(i, kI420));
        s.setWidth(W);
        s.setHeight(H);
        keys << QStringLiteral("uvc://%1").arg(i);
        sources.insert(keys.last(), s);
    }
    std::vector<uchar> out(kI420), copy(size_t(kI420) * 4);

    std::printf("%-28s %9s %10s %9s %s\n", "case", "ms/frame", "memcpy ms", "ratio", "targets");
    struct Case
    {
        const char *name;
        long layout;
        int sources;
    };
    const Case cases[] = {
        {"default, 1 source", 0, 1}, {"default, 3 sources", 0, 3}, {"default, 4 sources", 0, 4},
        {"dual (0, 2 sources)", 0, 2}, {"dual (1, 2 sources)", 1, 2}, {"pipe 5, 2 sources", 5, 2},
        {"pipe 2, 4 sources", 2, 4}, {"stack 6, 3 sources", 6, 3}, {"stack 9, 3 sources", 9, 3},
    };
    bool allMet = true;
    for (const Case &c : cases) {
        if (!wanted(c.name))
            continue;
        const QStringList seq = StreamUtilities::sequenceForLayout(keys.mid(0, c.sources), c.layout);
        // What composing costs, and beside it copying the same sources once.
        const double ms = medianMs(rounds, [&] {
            MultiStreamLayout::compose(sources, out.data(), W, H, c.layout, seq);
            StreamUtilities::interleaveChroma(out.data(), W, H);
        });
        const double ref = medianMs(rounds, [&] {
            for (int i = 0; i < c.sources; ++i)
                std::memcpy(copy.data() + size_t(i) * kI420, sources.value(keys.at(i)).bufferData().constData(), kI420);
        });
        const double ratio = ms / ref;
        const bool met = ms <= 33.0 && ratio <= 8.0;
        allMet = allMet && met;
        std::printf("%-28s %9.2f %10.2f %8.2fx %s\n", c.name, ms, ref, ratio, met ? "met" : "MISSED (33 ms, 8x)");
    }

    // ARGB to NV12 with the alpha nibbles from the frame where it lies, as
    // the extension and the plug-in convert it; the reference is one copy of
    // the frame. The frames they convert are compositions on an opaque
    // canvas: noise with alpha 255. A frame of noise alpha too is the worst
    // case, and the in-place form on a working copy (one band and all)
    // shows what the row work costs; both beside it without a target.
    const QByteArray argb = patternFrame(9, W * H * 4);
    QByteArray opaque = argb;
    for (int i = 0; i < opaque.size(); i += 4)
        opaque[i] = char(0xFF);
    std::vector<uchar> work(size_t(W) * H * 4), yuv(size_t(W) * H * 5 / 2);
    const double convRef = medianMs(rounds, [&] { std::memcpy(work.data(), argb.constData(), work.size()); });
    if (wanted("ARGB to NV12")) {
        const auto kept = [&](const QByteArray &frame) {
            return medianMs(rounds, [&] {
                StreamUtilities::ConvertARGBSourceKept(reinterpret_cast<const uchar *>(frame.constData()), yuv.data(),
                                                       W, H, W * 4);
            });
        };
        const auto inPlace = [&](const QByteArray &frame) {
            return medianMs(rounds, [&] {
                std::memcpy(work.data(), frame.constData(), work.size());
                StreamUtilities::ConvertARGBSource(work.data(), yuv.data(), W, H, W * 4);
            });
        };
        const double conv = kept(opaque);
        const bool met = conv / convRef <= 3.0;
        allMet = allMet && met;
        std::printf("%-28s %9.2f %10.2f %8.2fx %s (%d bands)\n", "ARGB to NV12", conv, convRef, conv / convRef,
                    met ? "met" : "MISSED (3x)", RowBands::bandCount());
        const double translucent = kept(argb);
        std::printf("%-28s %9.2f %10.2f %8.2fx %s\n", "ARGB to NV12, noise alpha", translucent, convRef,
                    translucent / convRef, "(worst case)");
        const double copied = inPlace(opaque);
        std::printf("%-28s %9.2f %10.2f %8.2fx %s\n", "ARGB to NV12, copy, in place", copied, convRef,
                    copied / convRef, "(the copy the callers made)");
        RowBands::limitBands(1);
        const double oneBand = kept(opaque);
        RowBands::limitBands(0);
        std::printf("%-28s %9.2f %10.2f %8.2fx %s\n", "ARGB to NV12, one band", oneBand, convRef, oneBand / convRef,
                    "(the row work on one thread)");
    }

    // Smart view of 16 heads on a 1080p ARGB frame, against one copy of it.
    if (wanted("smart view")) {
        QVector<GRect> heads;
        for (int i = 0; i < 16; ++i)
            heads.append({60.0 + 110 * i, 200.0 + 20 * (i % 4), 90, 90});
        int delivered = 0;
        const double smart = medianMs(std::max(5, rounds / 4), [&] {
            SwiftStreamUtilities::shared()->handleSampleBufferWithMode(0, argb, heads,
                                                                       [&](const QByteArray &) { ++delivered; });
        });
        const bool met = smart / convRef <= 5.0 && delivered > 0;
        allMet = allMet && met;
        std::printf("%-28s %9.2f %10.2f %8.2fx %s\n", "smart view, 16 heads", smart, convRef, smart / convRef,
                    met ? "met" : "MISSED (5x)");
    }
    return allMet ? 0 : 1;
}
