// The depth recorded for each 4 x 4 block of colour pixels while colour is
// aligned to depth (`depthincolor`, 480 x 270).
#pragma once

#include <cstdint>

#include "tz_kinect.h"

constexpr long kDepthInColorColumns = 480;
constexpr long kDepthInColorRows = 270;

// Clears `cells`, then gives each cell the nearest depth of the depth pixels
// whose colour position falls into it (a 0 depth also replaces a value).
void fill_depth_in_color(uint16_t* cells, const uint16_t* depth, const ColorSpacePoint* points);
