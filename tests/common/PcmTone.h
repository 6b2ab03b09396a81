#pragma once

#include "audio/PcmBackend.h"
#include "audio/PcmInput.h"
#include "audio/PcmOutput.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QVector>

#include <cmath>
#include <memory>

// Mono signed 16-bit tones and what a recording of one holds.
namespace Tone {
inline QByteArray make(double hz, double amplitude, int rate, double seconds, double phase = 0)
{
    const int n = int(rate * seconds);
    QByteArray bytes(n * 2, '\0');
    auto *s = reinterpret_cast<qint16 *>(bytes.data());
    for (int i = 0; i < n; ++i)
        s[i] = qint16(std::lround(amplitude * 32767 * std::sin(phase + 2 * M_PI * hz * i / rate)));
    return bytes;
}

inline QVector<double> samples(const QByteArray &bytes)
{
    QVector<double> v(bytes.size() / 2);
    const auto *s = reinterpret_cast<const qint16 *>(bytes.constData());
    for (int i = 0; i < v.size(); ++i)
        v[i] = s[i] / 32768.0;
    return v;
}

inline double rmsDb(const QVector<double> &v)
{
    double sum = 0;
    for (double x : v)
        sum += x * x;
    return v.isEmpty() ? -200 : 10 * std::log10(sum / v.size() + 1e-20);
}

// The frequency from the rising zero crossings, placed between samples.
inline double frequency(const QVector<double> &v, int rate)
{
    double first = -1;
    double last = -1;
    int crossings = 0;
    for (int i = 1; i < v.size(); ++i) {
        if (v[i - 1] < 0 && v[i] >= 0) {
            const double at = i - 1 + (-v[i - 1]) / (v[i] - v[i - 1]);
            if (first < 0)
                first = at;
            else
                ++crossings;
            last = at;
        }
    }
    return crossings > 0 ? crossings * double(rate) / (last - first) : 0;
}

// The loud part of a recording: from the first sample above `threshold` on, `count` samples.
inline QVector<double> loudPart(const QVector<double> &v, double threshold, int skip, int count)
{
    int at = 0;
    while (at < v.size() && std::abs(v[at]) < threshold)
        ++at;
    at += skip;
    if (at >= v.size())
        return {};
    return v.mid(at, count);
}
// Runs of at least `length` samples below `threshold`: dropouts inside a tone.
inline int gaps(const QVector<double> &v, double threshold, int length)
{
    int count = 0;
    int run = 0;
    for (double x : v) {
        run = std::abs(x) < threshold ? run + 1 : 0;
        if (run == length)
            ++count;
    }
    return count;
}
} // namespace Tone

// Tones through the PCM streams of a back end: 48 kHz mono 16-bit streams,
// a recorder that keeps what an input gives, a player that pushes a tone.
namespace PcmTone {
constexpr int kRate = 48000;

inline QAudioFormat monoFormat()
{
    QAudioFormat f;
    f.setSampleRate(kRate);
    f.setChannelCount(1);
    f.setSampleSize(16);
    f.setSampleType(QAudioFormat::SignedInt);
    f.setByteOrder(QAudioFormat::LittleEndian);
    f.setCodec(QStringLiteral("audio/pcm"));
    return f;
}

inline PcmDeviceInfo named(PcmBackend &pcm, QAudio::Mode mode, const QString &name)
{
    for (const PcmDeviceInfo &d : pcm.availableDevices(mode))
        if (d.deviceName() == name)
            return d;
    return PcmDeviceInfo();
}

inline QStringList names(const QList<PcmDeviceInfo> &list)
{
    QStringList out;
    for (const PcmDeviceInfo &d : list)
        out << d.deviceName();
    return out;
}

// Everything an input records while it runs.
struct Recorder
{
    std::unique_ptr<PcmInput> input;
    QIODevice *io = nullptr;
    QByteArray bytes;

    bool start(PcmBackend &pcm, const PcmDeviceInfo &device)
    {
        input.reset(pcm.createInput(device, monoFormat()));
        io = input->start();
        if (!io)
            return false;
        QObject::connect(io, &QIODevice::readyRead, [this] { bytes += io->readAll(); });
        return true;
    }
};

// Writes `tone` into the output as fast as the server takes it, spinning the event loop.
inline bool play(QIODevice *writer, const QByteArray &tone, int timeoutMs = 60000)
{
    int at = 0;
    QElapsedTimer t;
    t.start();
    while (at < tone.size() && t.elapsed() < timeoutMs) {
        const qint64 n = writer->write(tone.constData() + at, tone.size() - at);
        if (n < 0)
            return false;
        at += int(n);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (n == 0)
            QThread::msleep(5);
    }
    return at == tone.size();
}

} // namespace PcmTone
