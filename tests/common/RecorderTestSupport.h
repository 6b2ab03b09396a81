#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QtEndian>

#include <cmath>

// What the tests of the recorder share: ffprobe's view of a movie, the
// first decoded picture's luma, PCM and the audio format block.
namespace RecorderTest {

// ffprobe -show_streams -count_frames as JSON; an empty object when it fails.
inline QJsonObject probe(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                                        QStringLiteral("-count_frames"), QStringLiteral("-of"), QStringLiteral("json"),
                                        path});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

inline QJsonObject streamOf(const QJsonObject &probed, int index)
{
    for (const QJsonValue &v : probed.value(QStringLiteral("streams")).toArray())
        if (v.toObject().value(QStringLiteral("index")).toInt() == index)
            return v.toObject();
    return {};
}

// The luma of one decoded picture of the video stream (stream 1), or empty.
inline QByteArray pictureLuma(const QString &path, int width, int height, int picture = 0)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-map"),
             QStringLiteral("0:1"), QStringLiteral("-vf"), QStringLiteral("select=eq(n\\,%1)").arg(picture),
             QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
             QStringLiteral("-pix_fmt"), QStringLiteral("gray"), QStringLiteral("-")});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return {};
    const QByteArray y = p.readAllStandardOutput();
    return y.size() == width * height ? y : QByteArray();
}

// Pixels of rows [a, a+rows) that differ by more than 24 from the same columns of rows [b, b+rows).
inline int rowsDiffer(const QByteArray &luma, int width, int a, int b, int rows)
{
    int n = 0;
    for (int r = 0; r < rows; ++r)
        for (int x = 0; x < width; ++x)
            if (std::abs(int(quint8(luma[(a + r) * width + x])) - int(quint8(luma[(b + r) * width + x]))) > 24)
                ++n;
    return n;
}

// A 440 Hz tone, 16-bit mono, starting at sample `from`.
inline QByteArray tone(int samples, int rate, qint64 from = 0)
{
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(qint16(8000 * std::sin(2 * M_PI * 440 * double(from + i) / rate)), pcm.data() + 2 * i);
    return pcm;
}

// The audio source's format block: byte count, channels at 6, sample size
// at 8, rate at 12, sample size x channels at 16.
inline QByteArray formatBlock(int bytes, int channels, int rate)
{
    QByteArray block(20, '\0');
    qToLittleEndian<qint32>(bytes, block.data());
    qToLittleEndian<quint16>(quint16(channels), block.data() + 6);
    qToLittleEndian<quint16>(16, block.data() + 8);
    qToLittleEndian<qint32>(rate, block.data() + 12);
    qToLittleEndian<qint32>(16 * channels, block.data() + 16);
    return block;
}

} // namespace RecorderTest
