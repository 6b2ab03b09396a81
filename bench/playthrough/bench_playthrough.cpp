// Play-through latency on a private PulseAudio server, beside the server's
// own module-loopback in the same run: tone bursts played into the virtual
// driver's speaker, timed where they enter (its monitor) and where they come
// out (the default output's monitor). Prints the median, least and most
// added latency of each path in milliseconds.
//
//   bench_playthrough [bursts]        (default 20)
#include "AudioPlayThrough.h"
#include "PcmTone.h"
#include "PulseServer.h"
#include "audio/linux/PulseAudioSystem.h"
#include "audio/linux/PulsePcmBackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace PcmTone;

namespace {

// Times of the bursts' first loud samples on one input.
struct Onsets
{
    std::unique_ptr<PcmInput> input;
    QIODevice *io = nullptr;
    QList<qint64> times;
    // Start of the quiet being timed, in ns on clock, or -1 while none is: set at the first quiet
    // block and cleared when an onset is noted.
    qint64 quietSince = -1;
    const QElapsedTimer *clock = nullptr;

    bool start(PcmBackend &pcm, const PcmDeviceInfo &device, const QElapsedTimer *c)
    {
        clock = c;
        input.reset(pcm.createInput(device, monoFormat()));
        io = input->start();
        if (!io)
            return false;
        // The lambda holds this, so an Onsets must not move once started; measure keeps both as
        // locals and declares the clock they point to before them.
        QObject::connect(io, &QIODevice::readyRead, [this] { take(); });
        return true;
    }
    void take()
    {
        const QVector<double> v = Tone::samples(io->readAll());
        // A block gets the time it is read, not that of the loud sample in it, so an onset is only
        // as fine as the blocks; both ends are timed the same way.
        const qint64 now = clock->nsecsElapsed();
        bool loud = false;
        for (double x : v)
            loud = loud || std::abs(x) > 0.1;
        // A loud block is a new burst only when quiet began more than 150 ms ago, so the rest of
        // the same tone is not counted again. With quiet seen from 560 ms, a loud block at 1000 ms
        // has 440 ms behind it and is noted.
        if (loud && quietSince >= 0 && now - quietSince > 150000000) {
            times << now;
            quietSince = -1;
        } else if (!loud && quietSince < 0) {
            quietSince = now;
        }
    }
};

QByteArray bursts(int count)
{
    QByteArray all;
    const QByteArray burst = Tone::make(1000, 0.5, kRate, 0.05);
    // 0.45 s of silence at two bytes a sample; the cast comes before the doubling, so the byte
    // count is even and no sample is split.
    const QByteArray gap(int(kRate * 0.45) * 2, '\0');
    for (int i = 0; i < count; ++i)
        all += gap + burst;
    return all + gap;
}

void report(const char *name, QList<double> ms)
{
    if (ms.isEmpty()) {
        std::printf("%-28s no bursts came through\n", name);
        return;
    }
    std::sort(ms.begin(), ms.end());
    // For an even count this is the upper of the two middle values: of 20, index 10.
    std::printf("%-28s median %6.1f ms  min %6.1f  max %6.1f  (%d bursts)\n", name, ms.at(ms.size() / 2), ms.first(),
                ms.last(), int(ms.size()));
}

QList<double> measure(PulsePcmBackend &pcm, int count, const std::function<void()> &startPath)
{
    QElapsedTimer clock;
    clock.start();
    Onsets in;
    Onsets out;
    in.start(pcm, named(pcm, QAudio::AudioInput, QStringLiteral("Zolt VSpk Device")), &clock);
    out.start(pcm, named(pcm, QAudio::AudioInput, QStringLiteral("Desk Speaker")), &clock);
    // Both ends listen before the path opens, and the path opens before the tones start, so that
    // early bursts can be seen on either side.
    startPath();
    std::unique_ptr<PcmOutput> app(
        pcm.createOutput(named(pcm, QAudio::AudioOutput, QStringLiteral("Virtual Speaker (Zolt VSpk Device)")), monoFormat()));
    QIODevice *writer = app->start();
    if (!writer || !play(writer, bursts(count)))
        return {};
    QElapsedTimer settle;
    settle.start();
    // Blocks still under way reach take() through readyRead, so events are run for one more second
    // before the times are compared.
    while (settle.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QList<double> ms;
    // Each burst that came out against the last one that went in before it
    // (a path that starts late misses the first ones).
    for (qint64 t : out.times) {
        qint64 entered = -1;
        // The times rise, so going on to the end leaves the latest entry not after t. For entries
        // at 1000 and 1500 ms and t at 1530 ms that is 1500, a latency of 30 ms.
        for (qint64 e : in.times)
            if (e <= t)
                entered = e;
        // A burst whose own entry was missed would pair with the one about half a second earlier;
        // the 400 ms limit drops it.
        if (entered >= 0 && t - entered < 400000000)
            ms << (t - entered) / 1e6;
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("orbicon.playthrough.debug=false"));
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    PulseServer server({QStringLiteral("load-module module-null-sink sink_name=spk rate=48000 channels=2 "
                                       "sink_properties='device.description=\"Desk Speaker\"'"),
                        QStringLiteral("set-default-sink spk")});
    if (!server.isUp()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.whyNot()));
        return 1;
    }
    PulseAudioSystem system(server.server(), 20000);
    if (!system.loadDriverDevices())
        return 1;
    PulsePcmBackend pcm(&system);
    PcmBackend::setShared(&pcm);

    AudioPlayThrough through;
    const QList<double> ours = measure(pcm, count, [&] {
        through.SetDefaultOutput(pcm.defaultOutputDevice());
        through.SetDevices(named(pcm, QAudio::AudioInput, QStringLiteral("Zolt VSpk Device")), PcmDeviceInfo(),
                           named(pcm, QAudio::AudioOutput, QStringLiteral("Auxiliary kit (Zolt VMic Device)")));
        through.Start();
    });
    // Both paths end in the same sink, so this one has to stop before the loopback is measured, or
    // its copy of a burst could be heard first.
    through.Stop();
    QString module;
    const QList<double> theirs = measure(pcm, count, [&] {
        server.pactl({QStringLiteral("load-module"), QStringLiteral("module-loopback"), QStringLiteral("source=ZoltHALDevice.monitor"),
                      QStringLiteral("sink=spk"), QStringLiteral("latency_msec=20"), QStringLiteral("max_latency_msec=60"),
                      QStringLiteral("fast_adjust_threshold_msec=100")},
                     &module);
    });
    report("Orbicon play-through", ours);
    report("module-loopback (20 ms)", theirs);
    system.unloadDriverDevices();
    PcmBackend::setShared(nullptr);
    return ours.isEmpty() || theirs.isEmpty() ? 1 : 0;
}
