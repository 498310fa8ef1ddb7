#include "frames/transform_setters.h"

#include <algorithm>
#include <cmath>

#include "frames/float_narrowing.h"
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

// Reads `count` numbers into a transform attribute's storage, all or none.
// The transform is held in float32, so a value that is no float32 number
// (an infinity, a NaN, or beyond the float range, which the 32-bit build
// reads as an infinity) is refused in both builds alike, and the storage
// keeps its old values.
t_max_err read_float32_values(long argc, t_atom* argv, long count, t_host_float* out) {
  t_host_float values[4] = {};
  if (count > 4) return MAX_ERR_GENERIC;
  t_max_err err = read_host_floats(argc, argv, count, values);
  if (err != MAX_ERR_NONE) return err;
  for (long i = 0; i < count; ++i)
    if (!std::isfinite(narrow_to_float(values[i]))) return MAX_ERR_GENERIC;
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

// Every value the world transform is computed from.
struct TransformValues {
  t_host_float scale[3];
  t_host_float position[3];
  t_host_float rotate[4];
  t_host_float quat[4];
  t_host_float rotatexyz[3];
  t_host_float parentscale[3];
  t_host_float parentpos[3];
  t_host_float parentquat[4];
  t_host_float rotationquat[4];
  int32_t rotatemethod;
};

template <int N>
void copy_values(const t_host_float (&from)[N], t_host_float (&to)[N]) {
  std::copy(from, from + N, to);
}

TransformValues capture(const t_jit_tz_orvane* x) {
  TransformValues v;
  copy_values(x->scale, v.scale);
  copy_values(x->position, v.position);
  copy_values(x->rotate, v.rotate);
  copy_values(x->quat, v.quat);
  copy_values(x->rotatexyz, v.rotatexyz);
  copy_values(x->parentscale, v.parentscale);
  copy_values(x->parentpos, v.parentpos);
  copy_values(x->parentquat, v.parentquat);
  copy_values(x->xform->rotationquat, v.rotationquat);
  v.rotatemethod = x->rotatemethod;
  return v;
}

// Puts the values back, in the node and in the box's view of the rotations
// too, and recomputes the transform from them.
void restore(t_jit_tz_orvane* x, const TransformValues& v) {
  copy_values(v.scale, x->scale);
  copy_values(v.position, x->position);
  copy_values(v.rotate, x->rotate);
  copy_values(v.quat, x->quat);
  copy_values(v.rotatexyz, x->rotatexyz);
  copy_values(v.parentscale, x->parentscale);
  copy_values(v.parentpos, x->parentpos);
  copy_values(v.parentquat, x->parentquat);
  copy_values(v.rotationquat, x->xform->rotationquat);
  x->rotatemethod = v.rotatemethod;
  push_to_node(x, _jit_sym_position, x->position, 3);
  push_to_node(x, g_sym_parentpos, x->parentpos, 3);
  push_to_node(x, g_sym_parentscale, x->parentscale, 3);
  push_to_node(x, g_sym_parentquat, x->parentquat, 4);
  notify_transform_wrapper(x, gensym("rotate"));
  notify_transform_wrapper(x, _jit_sym_quat);
  notify_transform_wrapper(x, gensym("rotatexyz"));
  jit_tz_orvane_update_transform(x);
}

// Runs `change`, which stores new values of the attribute `name`, and keeps
// them only when they are float32 numbers and the world transform carries
// them (world_transform.h); otherwise every transform value is put back and
// the refusal is posted.
template <class Change>
t_jit_err change_transform(t_jit_tz_orvane* x, const char* name, Change change) {
  if (!x->xform) return JIT_ERR_GENERIC;
  const TransformValues before = capture(x);
  if (change() == MAX_ERR_NONE && jit_tz_orvane_update_transform(x)) return JIT_ERR_NONE;
  restore(x, before);
  object_error(&x->ob, "@%s refused: the world transform must stay finite in float32", name);
  return JIT_ERR_GENERIC;
}

// Shared by `position` and its twin `translate`: one storage, and the box
// is told that the other name changed too.
t_jit_err set_position(t_jit_tz_orvane* x, long argc, t_atom* argv, const char* name, t_symbol* twin) {
  if (argc < 3) return JIT_ERR_GENERIC;
  t_jit_err err = change_transform(x, name, [&]() -> t_max_err {
    t_max_err read = read_float32_values(argc, argv, 3, x->position);
    if (read == MAX_ERR_NONE) push_to_node(x, _jit_sym_position, x->position, 3);
    return read;
  });
  if (err == JIT_ERR_NONE) notify_transform_wrapper(x, twin);
  return err;
}

// A rotation attribute of at least (or exactly) `count` values, converted to
// the other forms.
t_jit_err set_rotation(t_jit_tz_orvane* x, long argc, t_atom* argv, const char* name, t_host_float* field,
                       long count, bool exact, RotationSource which) {
  if (exact ? argc != count : argc < count) return -1;
  return change_transform(x, name, [&]() -> t_max_err {
    t_max_err read = read_float32_values(argc, argv, count, field);
    if (read == MAX_ERR_NONE) jit_tz_orvane_convert_rotation(x, which);
    return read;
  });
}

t_jit_err set_parent(t_jit_tz_orvane* x, long argc, t_atom* argv, t_host_float* field, long count,
                     t_symbol* name) {
  if (argc < count) return -1;
  return change_transform(x, name->s_name, [&]() -> t_max_err {
    t_max_err read = read_float32_values(argc, argv, count, field);
    if (read == MAX_ERR_NONE) push_to_node(x, name, field, count);
    return read;
  });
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
  return set_position(x, argc, argv, "position", g_sym_translate);
}

t_jit_err jit_tz_orvane_translate_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  return set_position(x, argc, argv, "translate", _jit_sym_position);
}

t_jit_err jit_tz_orvane_rotate_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  return set_rotation(x, argc, argv, "rotate", x->rotate, 4, false, kRotationFromRotate);
}

t_jit_err jit_tz_orvane_quat_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  return set_rotation(x, argc, argv, "quat", x->quat, 4, false, kRotationFromQuat);
}

t_jit_err jit_tz_orvane_rotatexyz_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  return set_rotation(x, argc, argv, "rotatexyz", x->rotatexyz, 3, true, kRotationFromEuler);
}

t_jit_err jit_tz_orvane_scale_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  if (argc != 1 && argc != 3) return -1;
  return change_transform(x, "scale", [&]() -> t_max_err {
    if (argc == 3) return read_float32_values(argc, argv, 3, x->scale);
    t_host_float s;
    t_max_err read = read_float32_values(argc, argv, 1, &s);
    if (read == MAX_ERR_NONE) std::fill(x->scale, x->scale + 3, s);
    return read;
  });
}

t_jit_err jit_tz_orvane_rotatemethod_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  if (argc < 1) return -1;
  return change_transform(x, "rotatemethod", [&]() -> t_max_err {
    x->rotatemethod = static_cast<int32_t>(atom_getlong(argv));
    return MAX_ERR_NONE;
  });
}

t_jit_err jit_tz_orvane_parentquat_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  if (argc < 4) return -1;
  return change_transform(x, "parentquat", [&]() -> t_max_err {
    t_max_err read = read_float32_values(argc, argv, 4, x->parentquat);
    if (read != MAX_ERR_NONE) return read;
    jit_tz_orvane_convert_rotation(x, kRotationFromParent);
    push_to_node(x, g_sym_parentquat, x->parentquat, 4);
    return MAX_ERR_NONE;
  });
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
