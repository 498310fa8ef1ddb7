// What the two Holt double-exponential filters share.
#pragma once

#include <algorithm>
#include <cmath>

// Smallest jitter radius a filter works with: the jitter step divides by it.
constexpr float kHoltMinJitterRadius = 0.0001f;

// The jitter radius a filter keeps: at least kHoltMinJitterRadius, and a NaN
// becomes kHoltMinJitterRadius too (std::max would keep a NaN first argument).
inline float HoltJitterRadius(float jitterRadius) {
  return jitterRadius > kHoltMinJitterRadius ? jitterRadius : kHoltMinJitterRadius;
}

// Parameters the filters can work with, as both smoothing attributes store
// them: false when one is not finite (the attribute refuses the five and
// keeps its values). Otherwise smoothing and correction are clipped to
// [0, 1], beyond which the history diverges, and prediction and both radii
// to at least 0.
inline bool HoltClipParameters(float parameters[5]) {
  for (int i = 0; i < 5; ++i)
    if (!std::isfinite(parameters[i])) return false;
  for (int i = 0; i < 2; ++i) parameters[i] = std::min(std::max(parameters[i], 0.0f), 1.0f);
  for (int i = 2; i < 5; ++i) parameters[i] = std::max(parameters[i], 0.0f);
  return true;
}

