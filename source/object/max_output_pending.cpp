// Face messages come with face tracking; until then `bang` calls this in
// its place and it sends nothing.
#include "object/max_jit_tz_orvane.h"

void max_jit_tz_orvane_output_faces(t_max_jit_tz_orvane* x) {}
