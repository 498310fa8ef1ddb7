// What the two Holt double-exponential filters share.
#pragma once

#include <cmath>

// Smallest jitter radius a filter works with: the jitter step divides by it.
constexpr float kHoltMinJitterRadius = 0.0001f;

// The jitter radius a filter keeps: at least kHoltMinJitterRadius, and a NaN
// becomes kHoltMinJitterRadius too (std::max would keep a NaN first argument).
inline float HoltJitterRadius(float jitterRadius) {
  return jitterRadius > kHoltMinJitterRadius ? jitterRadius : kHoltMinJitterRadius;
}

// Whether both smoothing attributes take the five parameters: all finite.
// They are stored and given to the filters as they are; any finite values
// may make a history diverge, so the filters themselves keep what they send
// out finite.
inline bool HoltParametersFinite(const float parameters[5]) {
  for (int i = 0; i < 5; ++i)
    if (!std::isfinite(parameters[i])) return false;
  return true;
}
