#pragma once

#include <functional>

class QWidget;

// The desktop's horizontal logical DPI / 96 (1.0 on a standard screen); the
// forms multiply their fixed pixel sizes by it.
float getUiScaleFactor();
// A factor getUiScaleFactor answers instead of the desktop's (0: the desktop's again).
void setUiScaleFactorOverride(float factor);

// Large high-density screens enlarge the fixed-geometry forms by this factor.
constexpr double kLargeScreenFactor = 1.35;

// Enlarges every descendant of a form by kLargeScreenFactor: position, size,
// minimum size and bounded maximum sizes, each truncated. fontLimit, when
// given, maps a point size to the largest allowed one; fonts only shrink.
void scaleDescendants(QWidget *form, const std::function<int(int pointSize)> &fontLimit);
