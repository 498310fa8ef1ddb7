// The frame step and the coordinate messages need an open sensor side,
// which objects cannot have yet: a closed object answers them with nothing.
#include "object/jit_tz_orvane.h"

t_jit_err jit_tz_orvane_matrix_calc(t_jit_tz_orvane* x, void* inputs, void* outputs) {
  if (!x) return JIT_ERR_INVALID_PTR;
  return JIT_ERR_INVALID_OBJECT;
}

void jit_tz_orvane_pixeltoskel(t_jit_tz_orvane* x, t_symbol* s, long argc, t_atom* argv) {}
void jit_tz_orvane_depthtocolor(t_jit_tz_orvane* x, t_symbol* s, long argc, t_atom* argv) {}
void jit_tz_orvane_skeltodepth(t_jit_tz_orvane* x, t_symbol* s, long argc, t_atom* argv) {}
void jit_tz_orvane_skeltocolor(t_jit_tz_orvane* x, t_symbol* s, long argc, t_atom* argv) {}
