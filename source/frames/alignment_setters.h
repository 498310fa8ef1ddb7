// Setters of `align` and `depthvis`: the depth/colour alignment buffers
// that the frame step fills, and the resolutions that follow from them.
#pragma once

#include "object/jit_tz_orvane.h"

constexpr size_t kColorPointsBytes = 512 * 424 * sizeof(ColorSpacePoint);     // 1,736,704
constexpr size_t kDepthInColorBytes = 480 * 270 * sizeof(uint16_t);          // 259,200
constexpr size_t kDepthPointsBytes = 1920 * 1080 * sizeof(DepthSpacePoint);  // 16,588,800

t_jit_err jit_tz_orvane_align_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
t_jit_err jit_tz_orvane_depthvis_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
