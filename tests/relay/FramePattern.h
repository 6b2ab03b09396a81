#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QtEndian>

// Frames the relay tests send: a seed in the first four bytes, then a
// pattern that differs from seed to seed, so each frame is told apart by
// its digest and a byte that moved or changed shows.
namespace FramePattern {

inline QByteArray make(int seed, int size)
{
    QByteArray frame(size, Qt::Uninitialized);
    auto *p = reinterpret_cast<quint8 *>(frame.data());
    quint32 x = 0x9E3779B9u * quint32(seed + 1);
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        p[i] = quint8(x >> 24);
    }
    if (size >= 4)
        qToLittleEndian(quint32(seed), frame.data());
    return frame;
}

inline int seedOf(const QByteArray &frame)
{
    return frame.size() >= 4 ? int(qFromLittleEndian<quint32>(frame.constData())) : -1;
}

inline QByteArray digest(const QByteArray &frame)
{
    return QCryptographicHash::hash(frame, QCryptographicHash::Sha256).toHex();
}

constexpr int kArgbSize = 1920 * 1080 * 4;
constexpr int kI420Size = 1920 * 1080 * 3 / 2;

inline int rtspSize(int height, int lineSizeY, int lineSizeUV)
{
    return lineSizeY * height + 2 * lineSizeUV * ((height + 1) / 2);
}

} // namespace FramePattern
