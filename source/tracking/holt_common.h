// What the two Holt double-exponential filters share.
#pragma once

// Smallest jitter radius a filter works with: the jitter step divides by it.
constexpr float kHoltMinJitterRadius = 0.0001f;

// The jitter radius a filter keeps: at least kHoltMinJitterRadius, and a NaN
// becomes kHoltMinJitterRadius too (std::max would keep a NaN first argument).
inline float HoltJitterRadius(float jitterRadius) {
  return jitterRadius > kHoltMinJitterRadius ? jitterRadius : kHoltMinJitterRadius;
}
