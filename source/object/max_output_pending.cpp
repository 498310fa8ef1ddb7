// Skeleton and face messages come with body and face tracking; until then
// `bang` calls these in their places and they send nothing.
#include "object/max_jit_tz_orvane.h"

void max_jit_tz_orvane_output_skeletons(t_max_jit_tz_orvane* x, t_jit_err err) {}

void max_jit_tz_orvane_output_faces(t_max_jit_tz_orvane* x) {}
