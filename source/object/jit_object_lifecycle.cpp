// Creation and destruction of the Jitter object, and the setter that keeps
// read-only attributes read-only.
#include "frames/aligned_buffer.h"
#include "frames/world_transform.h"
#include "object/jit_output_setters.h"
#include "object/jit_tz_orvane.h"

namespace {

// The private animation node that composes the world transform, found again
// through the name it registered itself under. Null when any step fails;
// the node made here is freed then.
t_object* new_anim_node() {
  // Succeeds only when looking up the node's own registered name returns the very object made
  // here.
  void* made = jit_object_new(_jit_sym_jit_anim_node);
  if (!made) return nullptr;
  t_symbol* name = jit_attr_getsym(made, _jit_sym_name);
  void* node = name && name != _jit_sym_nothing ? jit_object_findregistered(name) : nullptr;
  if (node != made) {
    jit_object_free(made);
    return nullptr;
  }
  return static_cast<t_object*>(node);
}

void set3(t_host_float (&v)[3], t_host_float a, t_host_float b, t_host_float c) {
  v[0] = a;
  v[1] = b;
  v[2] = c;
}

void set4(t_host_float (&v)[4], t_host_float a, t_host_float b, t_host_float c, t_host_float d) {
  v[0] = a;
  v[1] = b;
  v[2] = c;
  v[3] = d;
}

}  // namespace

// Each failure after jit_object_alloc goes through jit_object_free, which calls the class's free
// method, jit_tz_orvane_free, on whatever fields have been set so far.
t_jit_tz_orvane* jit_tz_orvane_new(t_max_jit_tz_orvane* wrapper) {
  if (!wrapper) return nullptr;
  auto* x = static_cast<t_jit_tz_orvane*>(jit_object_alloc(_jit_tz_orvane_class));
  if (!x) return nullptr;

  // The host cleared every field after the header.
  x->maxwrapper = wrapper;
  // Resolution indices into the enum lists: 512x424 for depth and ir, 1920x1080 for color.
  x->depthmapres = 3;
  x->colormapres = 5;
  x->irmapres = 3;
  x->type = _jit_sym_long;
  x->irtype = _jit_sym_long;
  x->colortype = _jit_sym_char;
  x->distmeter = 1;
  // Comes after distmeter is set, so the unit factors follow the meters setting.
  jit_tz_orvane_set_unit_factors(x);
  x->depthvis = 50;
  x->irgamma = 1.0f;
  x->irexponent = 0.0;
  // accel starts at one gravity unit down the y axis, the same value open puts back.
  x->accel[1] = -1.0f;
  x->anim = _jit_sym_nothing;

  x->animnode = new_anim_node();
  if (!x->animnode) {
    jit_object_free(x);
    return nullptr;
  }
  x->updatenode = zgetfn(x->animnode, _jit_sym_update_node);
  if (!x->updatenode) {
    jit_object_free(x);
    return nullptr;
  }
  x->xform = transform_block_new();
  if (!x->xform) {
    jit_object_free(x);
    return nullptr;
  }

  set3(x->scale, 1, 1, 1);
  set3(x->parentscale, 1, 1, 1);
  // rotate is angle plus axis (a x y z), so 0 0 0 1 is a zero angle about z; 0 0 0 1 as a
  // quaternion (ijkw) is the identity.
  set4(x->rotate, 0, 0, 0, 1);
  set4(x->quat, 0, 0, 0, 1);
  set4(x->parentquat, 0, 0, 0, 1);
  set3(x->position, 0, 0, 0);
  set3(x->rotatexyz, 0, 0, 0);
  set3(x->parentpos, 0, 0, 0);
  // Runs only after every placement vector holds its default, so the first transform is built from
  // those values.
  jit_tz_orvane_update_transform(x);

  // Defaults for smoothing, correction, prediction, jitter radius and maximum deviation radius;
  // open passes them to each joint filter.
  const float smoothing[5] = {0.5f, 0.5f, 0.5f, 0.05f, 0.04f};
  for (int i = 0; i < 5; ++i) x->smoothing[i] = smoothing[i];
  return x;
}

void jit_tz_orvane_free(t_jit_tz_orvane* x) {
  if (!x) return;
  free_aligned_buffer(&x->depthpoints);
  free_aligned_buffer(&x->colorpoints);
  free_aligned_buffer(&x->depthincolor);
  free_aligned_buffer(&x->irgammatables);
  free_aligned_buffer(&x->rayplanes);
  for (void*& buffer : x->outbuffers) free_aligned_buffer(&buffer);
  // An anim of _jit_sym_nothing or null has nothing to detach from.
  if (x->anim && x->anim != _jit_sym_nothing) jit_object_detach(x->anim, x);
  if (x->animnode) {
    jit_object_free(x->animnode);
    x->animnode = nullptr;
  }
  transform_block_free(x->xform);
  x->xform = nullptr;
}

// Refuses every value, so read-only attributes change only when the object's own code writes their
// fields.
t_max_err jit_tz_orvane_readonly_set(void* x, t_object* attr, long argc, t_atom* argv) { return MAX_ERR_GENERIC; }
