#pragma once

// Small pieces the one- and two-camera steering share.

#include "Link.h"

#include <QString>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace Steering {

const QString kUsb = QStringLiteral("USB");
constexpr int kResetMs = 30000;
constexpr int kMaxVoices = 10;

inline QString point(const MicPoint &p)
{
    return QStringLiteral("%1,%2,%3").arg(p.x).arg(p.y).arg(p.z);
}

// Coordinates come from devices on the network: every step saturates at
// the int range instead of wrapping to the other side.
inline int saturated(double v)
{
    if (std::isnan(v))
        return 0;
    return int(std::trunc(std::clamp(v, double(INT_MIN), double(INT_MAX))));
}

inline int saturated(qint64 v)
{
    return int(std::clamp<qint64>(v, INT_MIN, INT_MAX));
}

inline int difference(int a, int b)
{
    return saturated(qint64(a) - qint64(b));
}

// |a - b| without overflow.
inline qint64 distance(int a, int b)
{
    return std::llabs(qint64(a) - qint64(b));
}

// Every axis moved by the limit or less.
inline bool within(const MicPoint &a, const MicPoint &b, const MicPoint &limit)
{
    return distance(a.x, b.x) <= limit.x && distance(a.y, b.y) <= limit.y && distance(a.z, b.z) <= limit.z;
}

} // namespace Steering
