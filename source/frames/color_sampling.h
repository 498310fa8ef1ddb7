// Per-pixel rules of the colour walks that every path shares: rounding
// sensor points to pixels, the player test and the depth-space sample.
// Functions here have internal linkage, so that each path's file keeps its
// own copy built for its own instruction set.
#pragma once

#include <xmmintrin.h>

#include <cstdint>

#include "frames/color_band.h"

namespace {

// Nearest integer, ties to even, through the processor's conversion: NaN,
// infinities and values beyond the int range give INT_MIN, which every
// bounds test below rejects.
inline int32_t round_coord(float v) { return _mm_cvtss_si32(_mm_set_ss(v)); }

// Index into a 512 x 424 depth-space frame of a depth-space point, or -1
// when the rounded point lies outside.
inline long depth_index_of(const float* point) {
  const int32_t x = round_coord(point[0]);
  const int32_t y = round_coord(point[1]);
  if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(kDepthWidth) ||
      static_cast<uint32_t>(y) >= static_cast<uint32_t>(kDepthHeight))
    return -1;
  return static_cast<long>(y) * kDepthWidth + x;
}

// Whether the colour pixel with this depth-space point shows a player.
// Without a body-index frame no pixel does.
inline bool has_player(const uint8_t* bodyindexframe, const float* point) {
  if (!bodyindexframe) return false;
  const long s = depth_index_of(point);
  return s >= 0 && bodyindexframe[s] != 255;
}

struct YuvSample {
  uint8_t y, u, v;
  bool blank;
};

// The colour of depth pixel q when walking in depth space.
inline YuvSample sample_depth_pixel(const ColorBand& band, long q) {
  YuvSample s{0, 128, 128, true};
  const float* p = band.colorpoints + 2 * q;
  const int32_t cx = round_coord(p[0]);
  const int32_t cy = round_coord(p[1]);
  if (static_cast<uint32_t>(cx) >= static_cast<uint32_t>(kColorWidth) ||
      static_cast<uint32_t>(cy) >= static_cast<uint32_t>(kColorHeight))
    return s;
  if (band.players && (!band.bodyindexframe || band.bodyindexframe[q] == 255)) return s;
  if (band.depthvis != 0 && band.depthincolor && band.depthframe) {
    const int32_t behind = static_cast<int32_t>(band.depthframe[q]) -
                           static_cast<int32_t>(band.depthincolor[(cy / 4) * kBlockColumns + cx / 4]);
    if (behind >= band.depthvis) return s;
  }
  const uint8_t* row = band.colorframe + static_cast<long>(cy) * kColorRowBytes;
  const uint8_t* macropixel = row + (cx / 2) * 4;
  s.y = macropixel[(cx & 1) * 2];
  s.u = macropixel[1];
  s.v = macropixel[3];
  s.blank = false;
  return s;
}

}  // namespace
