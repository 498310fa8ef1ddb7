// The floor, the sensor's acceleration vector, tilt, elevation and gravity
// rotation, all derived from the body frame's floor clip plane.
#pragma once

#include "object/jit_tz_orvane.h"

// Updates `floor`, `accel`, `tilt`, `elevation` and the gravity axis and
// angle from the plane (x, y, z, w); with `rotatemethod` on, the world
// transform follows. The floor goes out in world space, the rest stays in
// the sensor's own.
void jit_tz_orvane_update_floor(t_jit_tz_orvane* x, float px, float py, float pz, float pw);
