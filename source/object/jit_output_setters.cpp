/*
 * Setters for the Jitter attributes that choose the object's outputs, their matrix types, the
 * player filter, the unit, mirroring, joint smoothing and the infrared gamma. Settings that shape
 * the output matrices store the value and call jit_tz_orvane_rebuild_outputs; those tied to frames
 * chosen at open are refused while isopen is set. colormap, the map fields and pointcloud put the
 * old value back when the rebuild fails, while the type setters and depthonlyplayers keep the new
 * one. distmeter, flipx, smoothing and irgamma rebuild nothing and instead recompute transforms,
 * factors, filters or tables in place.
 */
#include "object/jit_output_setters.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>

#include "frames/aligned_buffer.h"
#include "frames/depth_kernel.h"
#include "frames/flip_offsets.h"
#include "frames/float_narrowing.h"
#include "frames/output_matrices.h"
#include "frames/world_transform.h"
#include "object/max_jit_tz_orvane.h"
#include "tracking/holt_common.h"
#include "tracking/holt_joint_filter.h"

namespace {

const char* const kRebuildFailed = "Jitter matrix operator internally failed. tz.orvane is now unstable.";
const char* const kUyvyNeedsChar = "colormap=UYVY requires colortype=char";
constexpr t_atom_long kColormapUyvy = 3;

t_object* as_object(t_jit_tz_orvane* x) { return reinterpret_cast<t_object*>(x); }

// maxwrapper may be null, in which case the warnings about refusing a change while open are never
// posted.
bool verbose(const t_jit_tz_orvane* x) { return x->maxwrapper && x->maxwrapper->verbose != 0; }

// Rebuilds the outputs; a failure is posted and refuses the setting.
t_jit_err rebuild_or_post(t_jit_tz_orvane* x) {
  if (jit_tz_orvane_rebuild_outputs(x)) return JIT_ERR_NONE;
  object_error(as_object(x), kRebuildFailed);
  return -1;
}

// Stores an output-choosing value and rebuilds; a failed rebuild puts the old
// value back.
t_jit_err store_and_rebuild_or_restore(t_jit_tz_orvane* x, t_atom_long* field, t_atom_long value) {
  const t_atom_long old = *field;
  *field = value;
  if (jit_tz_orvane_rebuild_outputs(x)) return JIT_ERR_NONE;
  object_error(as_object(x), kRebuildFailed);
  *field = old;
  return -1;
}

// A matrix type symbol: accepted when it is one of `allowed`, stored and
// rebuilt (a failed rebuild keeps the new type).
t_jit_err set_matrix_type(t_jit_tz_orvane* x, t_symbol** field, long argc, t_atom* argv,
                          std::initializer_list<t_symbol*> allowed) {
  if (argc < 1) return -1;
  t_symbol* s = atom_getsym(argv);
  // Setting the value already held succeeds without a rebuild.
  if (s == *field) return JIT_ERR_NONE;
  bool known = false;
  // Once a match sets known, it stays true for the rest of the list.
  for (t_symbol* a : allowed) known = known || s == a;
  if (!known) return -1;
  *field = s;
  return rebuild_or_post(x);
}

}  // namespace

void jit_tz_orvane_set_unit_factors(t_jit_tz_orvane* x) {
  const bool metres = x->distmeter != 0;
  // With distmeter 1 a depth of 1500 mm becomes 1500 × 0.001 = 1.5 units and unittometer is 1;
  // with 0 the unit is the millimetre and unittometer is 0.001.
  x->mmtounit = metres ? 0.001f : 1.0f;
  x->unittomm = metres ? 1000.0f : 1.0f;
  x->unittometer = metres ? 1.0f : 0.001f;
}

t_jit_err jit_tz_orvane_depthonlyplayers_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  if (argc < 1) return -1;
  const t_atom_long v = atom_getlong(argv);
  if (v == x->depthonlyplayers) return JIT_ERR_NONE;
  // The player-index frames are chosen at open: they cannot appear or vanish.
  if (x->isopen && ((v == 0) != (x->depthonlyplayers == 0))) {
    object_error(as_object(x), "Can't on/off @depthonlyplayers while Kinect is open");
    return -1;
  }
  x->depthonlyplayers = v;
  return rebuild_or_post(x);
}

t_jit_err jit_tz_orvane_type_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  return set_matrix_type(x, &x->type, argc, argv, {_jit_sym_long, _jit_sym_float32, _jit_sym_float64});
}

t_jit_err jit_tz_orvane_irtype_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  return set_matrix_type(x, &x->irtype, argc, argv,
                         {_jit_sym_char, _jit_sym_long, _jit_sym_float32, _jit_sym_float64});
}

t_jit_err jit_tz_orvane_colortype_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  if (argc < 1) return -1;
  t_symbol* s = atom_getsym(argv);
  if (s == x->colortype) return JIT_ERR_NONE;
  if (s != _jit_sym_char && s != _jit_sym_float32) return -1;
  // The type is checked against char and float32 first, so an unknown type is refused silently and
  // only float32 under UYVY posts the error.
  if (x->colormap == kColormapUyvy && s != _jit_sym_char) {
    object_error(as_object(x), kUyvyNeedsChar);
    return -1;
  }
  x->colortype = s;
  return rebuild_or_post(x);
}

t_jit_err jit_tz_orvane_colormap_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  if (argc < 1) return -1;
  const t_atom_long v = atom_getlong(argv);
  if (v == x->colormap) return JIT_ERR_NONE;
  if (x->isopen) {
    if (verbose(x)) object_warn(as_object(x), "Can't change @colormap while Kinect is open");
    return -1;
  }
  // This mirrors the check in the colortype setter, so neither order of setting the two attributes
  // can pair UYVY with float32.
  if (x->colortype != _jit_sym_char && v == kColormapUyvy) {
    object_error(as_object(x), kUyvyNeedsChar);
    return -1;
  }
  return store_and_rebuild_or_restore(x, &x->colormap, v);
}

t_jit_err jit_tz_orvane_map_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  if (argc < 1) return -1;
  const t_atom_long v = atom_getlong(argv);
  t_symbol* name = static_cast<t_symbol*>(object_method(attr, _jit_sym_getname));
  // The attribute's field offset tells which of the map fields this call is for.
  const t_ptr_int offset = reinterpret_cast<t_ptr_int>(object_method(attr, gensym("getoffset")));
  // Only the three map fields are ever registered on this setter.
  t_atom_long* field = nullptr;
  if (offset == static_cast<t_ptr_int>(offsetof(t_jit_tz_orvane, depthmap))) field = &x->depthmap;
  if (offset == static_cast<t_ptr_int>(offsetof(t_jit_tz_orvane, irmap))) field = &x->irmap;
  if (offset == static_cast<t_ptr_int>(offsetof(t_jit_tz_orvane, playermap))) field = &x->playermap;
  // An attribute at any other offset is refused.
  if (!field) return -1;
  if (v == *field) return JIT_ERR_NONE;
  if (x->isopen) {
    if (verbose(x)) object_warn(as_object(x), "Can't change @%s while Kinect is open", name ? name->s_name : "");
    return -1;
  }
  return store_and_rebuild_or_restore(x, field, v);
}

t_jit_err jit_tz_orvane_pointcloud_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  // Without a wrapper that has gldepth, pointcloud cannot be set at all; unlike the other setters,
  // an unchanged value still rebuilds.
  if (argc < 1 || !x->maxwrapper || !x->maxwrapper->gldepth) return -1;
  if (x->isopen) {
    if (verbose(x)) object_warn(as_object(x), "Can't change @pointcloud while Kinect is open");
    return -1;
  }
  return store_and_rebuild_or_restore(x, &x->pointcloud, atom_getlong(argv));
}

t_jit_err jit_tz_orvane_distmeter_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  if (argc < 1) return -1;
  // Neither an open-state check nor a rebuild is needed: only the transform and the unit factors
  // depend on the unit.
  x->distmeter = static_cast<int32_t>(atom_getlong(argv));
  jit_tz_orvane_update_transform(x);
  jit_tz_orvane_set_unit_factors(x);
  return JIT_ERR_NONE;
}

t_jit_err jit_tz_orvane_flipx_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  if (argc < 1) return -1;
  x->flipx = static_cast<int32_t>(atom_getlong(argv));
  // The flip offsets depend on both the mirroring and the current align mode.
  jit_tz_orvane_update_flip_offsets(x, x->flipx, x->align);
  return JIT_ERR_NONE;
}

t_jit_err jit_tz_orvane_smoothing_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  // Exactly five numbers are required; an error from reading them is returned as it is.
  if (argc != 5) return -1;
  float values[5] = {};
  const t_max_err err = atom_getfloat_array(argc, argv, 5, values);
  if (err != MAX_ERR_NONE) return err;
  if (!HoltParametersFinite(values)) {
    object_error(as_object(x), "@smoothing needs five finite numbers");
    return -1;
  }
  for (int i = 0; i < 5; ++i) x->smoothing[i] = values[i];
  if (!x->jointfilters) return JIT_ERR_NONE;  // the next open makes its filters from these
  // Each body slot's filter that exists is reinitialised with the new parameters.
  for (int32_t i = x->bodycount - 1; i >= 0; --i) {
    HoltDoubleExpFilterJoints* filter = x->jointfilters[i];
    if (filter) filter->Init(x->smoothing[0], x->smoothing[1], x->smoothing[2], x->smoothing[3], x->smoothing[4]);
  }
  return JIT_ERR_NONE;
}

t_jit_err jit_tz_orvane_irgamma_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  if (argc < 1) return -1;
  const t_atom_float v = atom_getfloat(argv);
  // A gamma of NaN or infinity would poison every infrared pixel.
  if (v == 0 || !std::isfinite(v)) return -1;
  // A gamma of 1 gives exponent 0, meaning no correction and no table; a gamma of 2 gives exponent
  // 0.5.
  const double exponent = v == 1 ? 0.0 : 1.0 / static_cast<double>(v);
  // The kernel looks gamma up in a table made here, never while it runs.
  if (exponent != 0.0 && exponent != x->irexponent) {
    // On allocation failure irexponent and irgamma keep their previous values.
    if (FAILED(realloc_aligned_buffer(&x->irgammatables, sizeof(IrGammaTables)))) return JIT_ERR_OUT_OF_MEM;
    fill_ir_gamma_tables(x->irgammatables, exponent);
  }
  x->irexponent = exponent;
  x->irgamma = narrow_to_float(v);
  return JIT_ERR_NONE;
}
