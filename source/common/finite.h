// Whether numbers the external computes are finite, before they reach an
// outlet or a filter's history.
#pragma once

#include <cmath>
#include <cstddef>

#include "tz_kinect.h"

template <class T>
bool all_finite(const T* values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

inline bool finite_point(const CameraSpacePoint& p) {
  return std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z);
}
