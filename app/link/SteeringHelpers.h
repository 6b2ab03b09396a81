#pragma once

// Small pieces the one- and two-camera steering share.

#include "Link.h"

#include <QString>

#include <cstdlib>

namespace Steering {

const QString kUsb = QStringLiteral("USB");
constexpr int kResetMs = 30000;
constexpr int kMaxVoices = 10;

inline QString point(const MicPoint &p)
{
    return QStringLiteral("%1,%2,%3").arg(p.x).arg(p.y).arg(p.z);
}

// Every axis moved by the limit or less.
inline bool within(const MicPoint &a, const MicPoint &b, const MicPoint &limit)
{
    return std::abs(a.x - b.x) <= limit.x && std::abs(a.y - b.y) <= limit.y && std::abs(a.z - b.z) <= limit.z;
}

} // namespace Steering
