// The skeleton message family that `bang` sends for every body slot: user
// events, "user", image joints, joints with orientations, restricted, hand
// states and lean, in OSC or route form.
#pragma once

#include "tz_jitter.h"

struct t_max_jit_tz_orvane;

// `calcresult` is the frame step's result for this `bang` (0 or "DUVL").
void max_jit_tz_orvane_output_skeletons(t_max_jit_tz_orvane* x, t_jit_err calcresult);
