#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QtEndian>

#include <cstring>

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

// A frame for long runs, cheap to make: every 64-bit word differs from
// frame to frame. Its size is a multiple of 8; the seed is in front.
inline QByteArray makeQuick(int seed, int size)
{
    QByteArray frame(size, Qt::Uninitialized);
    auto *words = reinterpret_cast<quint64 *>(frame.data());
    quint64 x = 0x9E3779B97F4A7C15ull * quint64(seed + 1);
    for (int i = 0; i < size / 8; ++i) {
        x += 0x9E3779B97F4A7C15ull;
        quint64 z = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        words[i] = z ^ (z >> 31);
    }
    if (size >= 4)
        qToLittleEndian(quint32(seed), frame.data());
    return frame;
}

// A checksum of every byte, quicker than a digest.
inline quint64 checksum(const QByteArray &frame)
{
    quint64 h = 0xCBF29CE484222325ull ^ quint64(frame.size());
    const auto *p = reinterpret_cast<const quint8 *>(frame.constData());
    int i = 0;
    for (; i + 8 <= frame.size(); i += 8) {
        quint64 w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x100000001B3ull;
        h ^= h >> 29;
    }
    for (; i < frame.size(); ++i)
        h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

constexpr int kArgbSize = 1920 * 1080 * 4;
constexpr int kI420Size = 1920 * 1080 * 3 / 2;

inline int rtspSize(int height, int lineSizeY, int lineSizeUV)
{
    return lineSizeY * height + 2 * lineSizeUV * ((height + 1) / 2);
}

} // namespace FramePattern
