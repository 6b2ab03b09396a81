#pragma once

#include <cstddef>

// The two 640 x 480 H.264 Baseline still pictures (parameter sets and one
// IDR picture each) that a source shows before its first picture. Made by
// make_recorder_placeholders at build time.
namespace RecorderPlaceholders {
extern const unsigned char sources01[];
extern const std::size_t sources01Size;
extern const unsigned char source2[];
extern const std::size_t source2Size;
} // namespace RecorderPlaceholders
