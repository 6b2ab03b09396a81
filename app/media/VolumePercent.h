#pragma once

#include <cmath>

// The percent conversions of the camera back end's volume operations.
namespace VolumePercent {
// floor((volume + 0.005) x 100): 0.494 reads as 49, 0.495 as 50.
inline int fromVolume(float volume) { return int(std::floor((double(volume) + 0.005) * 100.0)); }
inline float toVolume(int percent) { return float(percent) / 100.0f; }
} // namespace VolumePercent
