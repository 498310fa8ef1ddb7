#include "frames/transform_setters.h"

#include <algorithm>
#include <cmath>

#include "frames/world_transform.h"
#include "object/max_jit_tz_orvane.h"

namespace {

// Reads `count` numbers straight into a transform attribute's storage.
t_max_err read_host_floats(long argc, t_atom* argv, long count, t_host_float* out) {
#if TZ_HOST_64
  return atom_getdouble_array(argc, argv, count, out);
#else
  return atom_getfloat_array(argc, argv, count, out);
#endif
}

// Reads `count` numbers into a transform attribute's storage, all or none:
// an infinity or NaN would turn every matrix and derived rotation into NaN,
// so such a value is refused and the storage keeps its old values.
t_max_err read_finite_floats(long argc, t_atom* argv, long count, t_host_float* out) {
  t_host_float values[4] = {};
  if (count > 4) return MAX_ERR_GENERIC;
  t_max_err err = read_host_floats(argc, argv, count, values);
  if (err != MAX_ERR_NONE) return err;
  for (long i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return MAX_ERR_GENERIC;
  std::copy(values, values + count, out);
  return MAX_ERR_NONE;
}

// Sets the node's attribute `name` to the stored values.
void push_to_node(t_jit_tz_orvane* x, t_symbol* name, const t_host_float* values, long count) {
  if (!x->animnode) return;
  double doubles[4];
  for (long i = 0; i < count; ++i) doubles[i] = values[i];
  object_attr_setdouble_array(x->animnode, name, count, doubles);
}

void notify_transform_wrapper(t_jit_tz_orvane* x, t_symbol* name) {
  if (x->maxwrapper) notify_attr_modified(x->maxwrapper, name);
}

// Shared by `position` and its twin `translate`: one storage, and the box
// is told that the other name changed too.
t_jit_err set_position(t_jit_tz_orvane* x, long argc, t_atom* argv, t_symbol* twin) {
  if (argc < 3) return JIT_ERR_GENERIC;
  if (read_finite_floats(argc, argv, 3, x->position) != MAX_ERR_NONE) return JIT_ERR_GENERIC;
  push_to_node(x, _jit_sym_position, x->position, 3);
  notify_transform_wrapper(x, twin);
  jit_tz_orvane_update_transform(x);
  return JIT_ERR_NONE;
}

// A rotation attribute of at least (or exactly) `count` values, converted to
// the other forms.
t_jit_err set_rotation(t_jit_tz_orvane* x, long argc, t_atom* argv, t_host_float* field, long count, bool exact,
                       RotationSource which) {
  if (exact ? argc != count : argc < count) return -1;
  if (read_finite_floats(argc, argv, count, field) != MAX_ERR_NONE) return JIT_ERR_GENERIC;
  jit_tz_orvane_convert_rotation(x, which);
  jit_tz_orvane_update_transform(x);
  return JIT_ERR_NONE;
}

t_jit_err set_parent(t_jit_tz_orvane* x, long argc, t_atom* argv, t_host_float* field, long count,
                     t_symbol* name) {
  if (argc < count) return -1;
  if (read_finite_floats(argc, argv, count, field) != MAX_ERR_NONE) return JIT_ERR_GENERIC;
  push_to_node(x, name, field, count);
  jit_tz_orvane_update_transform(x);
  return JIT_ERR_NONE;
}

// Copies `count` values of the named object's attribute onto this object's
// attribute of the same name, through its setter. An attribute the object
// does not have in full is left alone.
void copy_placement(t_jit_tz_orvane* x, void* source, t_symbol* name, long count) {
  double values[4];
  if (object_attr_getdouble_array(source, name, count, values) != count) return;
  object_attr_setdouble_array(x, name, count, values);
}

}  // namespace

t_jit_err jit_tz_orvane_position_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  return set_position(x, argc, argv, g_sym_translate);
}

t_jit_err jit_tz_orvane_translate_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  return set_position(x, argc, argv, _jit_sym_position);
}

t_jit_err jit_tz_orvane_rotate_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  return set_rotation(x, argc, argv, x->rotate, 4, false, kRotationFromRotate);
}

t_jit_err jit_tz_orvane_quat_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  return set_rotation(x, argc, argv, x->quat, 4, false, kRotationFromQuat);
}

t_jit_err jit_tz_orvane_rotatexyz_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  return set_rotation(x, argc, argv, x->rotatexyz, 3, true, kRotationFromEuler);
}

t_jit_err jit_tz_orvane_scale_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  if (argc == 1) {
    t_host_float s;
    if (read_finite_floats(argc, argv, 1, &s) != MAX_ERR_NONE) return JIT_ERR_GENERIC;
    x->scale[0] = s;
    x->scale[1] = s;
    x->scale[2] = s;
  } else if (argc == 3) {
    if (read_finite_floats(argc, argv, 3, x->scale) != MAX_ERR_NONE) return JIT_ERR_GENERIC;
  } else {
    return -1;
  }
  jit_tz_orvane_update_transform(x);
  return JIT_ERR_NONE;
}

t_jit_err jit_tz_orvane_rotatemethod_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  if (argc < 1) return -1;
  x->rotatemethod = static_cast<int32_t>(atom_getlong(argv));
  jit_tz_orvane_update_transform(x);
  return JIT_ERR_NONE;
}

t_jit_err jit_tz_orvane_parentquat_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  if (argc < 4) return -1;
  if (read_finite_floats(argc, argv, 4, x->parentquat) != MAX_ERR_NONE) return JIT_ERR_GENERIC;
  jit_tz_orvane_convert_rotation(x, kRotationFromParent);
  push_to_node(x, g_sym_parentquat, x->parentquat, 4);
  jit_tz_orvane_update_transform(x);
  return JIT_ERR_NONE;
}

t_jit_err jit_tz_orvane_parentpos_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  return set_parent(x, argc, argv, x->parentpos, 3, g_sym_parentpos);
}

t_jit_err jit_tz_orvane_parentscale_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  return set_parent(x, argc, argv, x->parentscale, 3, g_sym_parentscale);
}

t_jit_err jit_tz_orvane_anim_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  t_symbol* nothing = _jit_sym_nothing;
  t_symbol* name = argc > 0 ? atom_getsym(argv) : nothing;
  if (!name) name = nothing;

  if (x->anim && x->anim != nothing) {
    jit_object_detach(x->anim, x);
    x->anim = nothing;
    for (int i = 0; i < 3; ++i) {
      x->parentscale[i] = 1;
      x->parentpos[i] = 0;
      x->parentquat[i] = 0;
    }
    x->parentquat[3] = 1;
    push_to_node(x, g_sym_parentscale, x->parentscale, 3);
    push_to_node(x, g_sym_parentpos, x->parentpos, 3);
    push_to_node(x, g_sym_parentquat, x->parentquat, 4);
    jit_tz_orvane_update_transform(x);
  }
  if (name == nothing) return JIT_ERR_NONE;

  void* source = jit_object_attach(name, x);
  if (!source) return JIT_ERR_INVALID_OBJECT;
  object_method(source, _jit_sym_update_node);
  copy_placement(x, source, _jit_sym_position, 3);
  copy_placement(x, source, _jit_sym_quat, 4);
  copy_placement(x, source, _jit_sym_scale, 3);
  x->anim = name;
  return JIT_ERR_NONE;
}
