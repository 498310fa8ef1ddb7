// The frame step needs an open sensor side, which objects cannot have yet.
#include "object/jit_tz_orvane.h"

t_jit_err jit_tz_orvane_matrix_calc(t_jit_tz_orvane* x, void* inputs, void* outputs) {
  if (!x) return JIT_ERR_INVALID_PTR;
  return JIT_ERR_INVALID_OBJECT;
}
