// The camera table's rays laid out for the eight-pixel point cloud: per row,
// each block of eight columns holds its eight X then its eight Y, both in
// the order 0 2 4 6 1 3 5 7. The cloud computes the block's points in that
// order, so that transposing each 128-bit half leaves pixels 0 and 1, 2 and
// 3, 4 and 5, 6 and 7 side by side, ready to store. A row's last
// (width mod 8) columns keep their X then their Y in column order.
// Reordering only: the cloud's arithmetic does not change.
#pragma once

#include <cstddef>

#include "tz_kinect.h"

// Floats the planes of `pixels` rays take.
constexpr size_t ray_planes_floats(long pixels) { return 2 * static_cast<size_t>(pixels); }

// Rays of `rows` rows of `width` columns into their planes (row y at
// y x 2 x width floats).
void prepare_ray_planes(const PointF* rays, long width, long rows, float* out);

// Where column x's X lies in its row's planes (its Y is 8 floats on in a
// full block, width mod 8 in the last one).
inline long ray_plane_slot(long x, long width) {
  const long block = x & ~7L;
  if (block + 8 > width) return 2 * block + (x - block);
  const long k = x - block;
  return 2 * block + (k >> 1) + ((k & 1) << 2);
}
