// The x-mirror offsets of the coordinate mappings: a pixel column x of a
// mirrored image is |offset - x|.
#pragma once

#include <cstdint>

#include "object/jit_tz_orvane.h"

// Sets `depthflipoffset` and `colorflipoffset` for the given `flipx` and
// `align` values (those about to hold); an unknown `align` changes nothing.
void jit_tz_orvane_update_flip_offsets(t_jit_tz_orvane* x, int64_t flipx, int64_t align);
