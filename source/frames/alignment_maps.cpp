#include "frames/alignment_maps.h"

#include <cmath>
#include <cstring>

#include "frames/int_conversion.h"
#include "frames/output_matrices.h"

void fill_depth_in_color(uint16_t* cells, const uint16_t* depth, const ColorSpacePoint* points) {
  std::memset(cells, 0, kDepthInColorColumns * kDepthInColorRows * sizeof(uint16_t));
  for (long i = 0; i < kDepthWidth * kDepthHeight; ++i) {
    const ColorSpacePoint p = points[i];
    if (!std::isfinite(p.X) || !std::isfinite(p.Y)) continue;
    // Toward zero after adding a half, as unsigned: a negative position
    // wraps to a huge column and is skipped; between -1 and -0.5 it is 0.
    const uint32_t column = static_cast<uint32_t>(truncate_to_int32(p.X + 0.5f)) >> 2;
    const uint32_t row = static_cast<uint32_t>(truncate_to_int32(p.Y + 0.5f)) >> 2;
    if (column >= static_cast<uint32_t>(kDepthInColorColumns) || row >= static_cast<uint32_t>(kDepthInColorRows))
      continue;
    uint16_t& cell = cells[row * kDepthInColorColumns + column];
    const uint16_t d = depth[i];
    if (cell == 0 || d < cell) cell = d;
  }
}
