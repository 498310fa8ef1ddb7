// Narrowing a double to float32 without undefined behaviour: finite values
// beyond the float range become infinities, as the hardware would give.
#pragma once

#include <cfloat>
#include <cmath>

inline float narrow_to_float(double v) {
  if (v > static_cast<double>(FLT_MAX)) return INFINITY;
  if (v < -static_cast<double>(FLT_MAX)) return -INFINITY;
  return static_cast<float>(v);
}
