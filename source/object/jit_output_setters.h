// Setters of the Jitter attributes that choose what the object outputs and
// how: the matrices, their types, the player filter, the unit, mirroring,
// joint smoothing and the infrared gamma. 0 accepted, -1 refused.
#pragma once

#include "object/jit_tz_orvane.h"

t_jit_err jit_tz_orvane_depthonlyplayers_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
t_jit_err jit_tz_orvane_type_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
t_jit_err jit_tz_orvane_irtype_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
t_jit_err jit_tz_orvane_colortype_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
t_jit_err jit_tz_orvane_colormap_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
// One setter for `depthmap`, `irmap` and `playermap`.
t_jit_err jit_tz_orvane_map_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
t_jit_err jit_tz_orvane_pointcloud_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
t_jit_err jit_tz_orvane_distmeter_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
t_jit_err jit_tz_orvane_flipx_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
t_jit_err jit_tz_orvane_smoothing_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
t_jit_err jit_tz_orvane_irgamma_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);

// The unit factors that go with a `distmeter` value.
void jit_tz_orvane_set_unit_factors(t_jit_tz_orvane* x);
