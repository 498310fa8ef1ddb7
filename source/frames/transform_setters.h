// Setters of the transform attributes of the Jitter object: placement,
// rotation in its three forms, the parent placement, the tilt correction
// and the attached animation object.
#pragma once

#include "object/jit_tz_orvane.h"

t_jit_err jit_tz_orvane_position_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
t_jit_err jit_tz_orvane_translate_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
t_jit_err jit_tz_orvane_rotate_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
t_jit_err jit_tz_orvane_quat_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
t_jit_err jit_tz_orvane_rotatexyz_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
t_jit_err jit_tz_orvane_scale_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
t_jit_err jit_tz_orvane_rotatemethod_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
t_jit_err jit_tz_orvane_parentquat_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
t_jit_err jit_tz_orvane_parentpos_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
t_jit_err jit_tz_orvane_parentscale_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
t_jit_err jit_tz_orvane_anim_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
