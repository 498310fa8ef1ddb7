// The output sequence comes with the frame step; until then `bang` and
// `outputmatrix` send nothing.
#include "object/max_jit_tz_orvane.h"

void max_jit_tz_orvane_bang(t_max_jit_tz_orvane* x) {}

void max_jit_tz_orvane_outputmatrix(t_max_jit_tz_orvane* x) {}
