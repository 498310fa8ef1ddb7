#include "frames/flip_offsets.h"

void jit_tz_orvane_update_flip_offsets(t_jit_tz_orvane* x, int64_t flipx, int64_t align) {
  const int32_t depthLast = flipx ? 511 : 0;
  const int32_t colorLast = flipx ? 1919 : 0;
  switch (align) {
    case 0:
      x->depthflipoffset = depthLast;
      x->colorflipoffset = colorLast;
      break;
    case 1:  // colour mapped onto the depth image
      x->depthflipoffset = depthLast;
      x->colorflipoffset = depthLast;
      break;
    case 2:  // depth mapped onto the colour image
      x->depthflipoffset = colorLast;
      x->colorflipoffset = colorLast;
      break;
    default:
      break;
  }
}
