// The animation node ("jit_anim_node"), and the box class "animnode" that
// puts one in a patch.
//
// World transform: W = T(parentpos) R(parentquat) S(parentscale)
//                      T(position) R(quat) S(scale), column-major.
#include <cmath>
#include <cstring>

#include "host_internal.h"
#include "host_objects.h"

namespace tzhost_impl {

namespace {

// t_object comes first, so an object pointer can be cast straight to the record (anim_rec). Both
// classes allocate sizeof(AnimRecord) and reach the fields through offsetof-based attributes.
struct AnimRecord {
  t_object ob;
  double position[3];
  double quat[4];
  double scale[3];
  double parentpos[3];
  double parentquat[4];
  double parentscale[3];
  double worldtransform[16];
  t_symbol* name;
};

using Mat = double[16];  // column-major: row r, column c at 4c + r

// i % 5 == 0 picks indices 0, 5, 10 and 15, the diagonal of a 4x4 matrix.
void identity(Mat m) {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

// out = a * b. The product is built in a temporary first, so out may be the same array as a or b.
void multiply(const Mat a, const Mat b, Mat out) {
  double r[16];
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[4 * k + row] * b[4 * c + k];
      r[4 * c + row] = sum;
    }
  std::memcpy(out, r, sizeof r);
}

// T . R . S for a translation, a quaternion (x y z w) and a scale.
void trs(const double* t, const double* q, const double* s, Mat out) {
  double x = q[0], y = q[1], z = q[2], w = q[3];
  double n = x * x + y * y + z * z + w * w;
  // A zero, NaN or infinite squared length falls back to the identity rotation. Otherwise the
  // quaternion is normalised; for example, 0 0 0 2 becomes 0 0 0 1.
  if (!(n > 0) || !std::isfinite(n)) {
    x = y = z = 0;
    w = 1;
  } else {
    double inv = 1.0 / std::sqrt(n);
    x *= inv;
    y *= inv;
    z *= inv;
    w *= inv;
  }
  // Each group of three is one column of the rotation built from the unit quaternion.
  double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                 2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                 2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};  // column-major 3x3
  identity(out);
  // Column c of the rotation is multiplied by s[c], which gives R * S: scale is applied before
  // rotation.
  for (int c = 0; c < 3; ++c)
    for (int row = 0; row < 3; ++row) out[4 * c + row] = r[3 * c + row] * s[c];
  // The translation goes in the fourth column (indices 12 to 14), giving T * R * S.
  out[12] = t[0];
  out[13] = t[1];
  out[14] = t[2];
}

AnimRecord* anim_rec(void* x) { return static_cast<AnimRecord*>(x); }

// The allocation is zeroed, so positions and the x, y, z parts of the quaternions are already 0.
// Only w and the scales need 1, which makes every transform start as the identity.
void set_defaults(AnimRecord* r) {
  r->quat[3] = r->parentquat[3] = 1;
  for (int i = 0; i < 3; ++i) r->scale[i] = r->parentscale[i] = 1;
  identity(r->worldtransform);
}

// worldtransform changes only here, not when position or the other attributes are set. The box
// calls this once when it is made and again on each bang.
void* update_node(void* x) {
  AnimRecord* r = anim_rec(x);
  double parent[16], own[16];
  trs(r->parentpos, r->parentquat, r->parentscale, parent);
  trs(r->position, r->quat, r->scale, own);
  multiply(parent, own, r->worldtransform);
  return nullptr;
}

// Rejects a missing or empty symbol. jit_object_register returns the object that holds the name,
// so a name already held by another object is refused and the current name stays.
t_max_err set_name(void* x, t_object*, long argc, t_atom* argv) {
  if (argc < 1 || !argv) return MAX_ERR_GENERIC;
  t_symbol* s = atom_getsym(argv);
  if (s == gensym("")) return MAX_ERR_GENERIC;
  if (jit_object_register(x, s) != x) return MAX_ERR_GENERIC;  // the name belongs to another object
  anim_rec(x)->name = s;
  return MAX_ERR_NONE;
}

// Each node and box gets a generated unique name at creation. If that fails, the constructor frees
// the object and returns null.
bool register_unique(AnimRecord* r) {
  t_symbol* s = jit_symbol_unique();
  if (jit_object_register(r, s) != r) return false;
  r->name = s;
  return true;
}

// Constructor with the words binding; it ignores its arguments.
void* node_new(long, void**) {
  auto* x = static_cast<AnimRecord*>(jit_object_alloc(jit_class_findbyname(gensym("jit_anim_node"))));
  if (!x) return nullptr;
  set_defaults(x);
  if (!register_unique(x)) {
    jit_object_free(x);
    return nullptr;
  }
  return x;
}

t_class*& box_class() {
  static t_class* c = nullptr;
  return c;
}

// The dumpout outlet is set before max_jit_attr_args applies the box's attribute arguments. The
// following update_node makes worldtransform reflect them.
void* box_new(t_symbol*, long argc, t_atom* argv) {
  auto* x = static_cast<AnimRecord*>(object_alloc(box_class()));
  if (!x) return nullptr;
  set_defaults(x);
  if (!register_unique(x)) {
    object_free(x);
    return nullptr;
  }
  max_jit_obex_dumpout_set(x, outlet_new(x, nullptr));
  max_jit_attr_args(x, argc, argv);
  update_node(x);
  return x;
}

void box_assist(void*, void*, long direction, long index, char* text) {
  if (!text) return;
  if (direction == ASSIST_INLET) std::strcpy(text, "(message) placement attributes, bang");
  else if (direction == ASSIST_OUTLET && index == 0) std::strcpy(text, "(message) dumpout");
}

void box_bang(void* x) { update_node(x); }

using Fn = void (*)(void);
// Casts through a plain function pointer type so that any function signature can be stored as a
// method. The method must still be called with its real signature.
template <typename F>
method anim_method(F f) {
  return reinterpret_cast<method>(reinterpret_cast<Fn>(f));
}

// Both the Jitter class and the box class get the same attributes at the same offsets.
void add_members(t_class* c) {
  struct Field {
    const char* name;
    long size;
    long offset;
  };
  const Field fields[] = {
      {"position", 3, static_cast<long>(offsetof(AnimRecord, position))},
      {"quat", 4, static_cast<long>(offsetof(AnimRecord, quat))},
      {"scale", 3, static_cast<long>(offsetof(AnimRecord, scale))},
      {"parentpos", 3, static_cast<long>(offsetof(AnimRecord, parentpos))},
      {"parentquat", 4, static_cast<long>(offsetof(AnimRecord, parentquat))},
      {"parentscale", 3, static_cast<long>(offsetof(AnimRecord, parentscale))},
  };
  for (const Field& f : fields)
    class_addattr(c, attr_offset_array_new(f.name, gensym("float64"), f.size, 0, nullptr, nullptr, 0, f.offset));
  // worldtransform is written by update_node. ATTR_SET_OPAQUE closes its set side wherever
  // attr_set applies opaque flags.
  class_addattr(c, attr_offset_array_new("worldtransform", gensym("float64"), 16, ATTR_SET_OPAQUE, nullptr, nullptr, 0,
                                         static_cast<long>(offsetof(AnimRecord, worldtransform))));
  class_addattr(c, attr_offset_new("name", gensym("symbol"), 0, nullptr, anim_method(set_name),
                                   static_cast<long>(offsetof(AnimRecord, name))));
  // Bound as A_CANT, so update_node is reached through direct method calls on the object.
  class_addmethod(c, anim_method(update_node), "update_node", A_CANT, 0);
}

}  // namespace

void make_anim_classes() {
  // The node class is registered as a Jitter class, which lets node_new find it again with
  // jit_class_findbyname.
  t_class* node = jit_class_new("jit_anim_node", anim_method(node_new), nullptr, sizeof(AnimRecord), TZ_A_WORDS, 0);
  add_members(node);
  register_jitter_class(node);

  t_class* box = class_new("animnode", anim_method(box_new), nullptr, sizeof(AnimRecord), nullptr, A_GIMME, 0);
  add_members(box);
  class_addmethod(box, anim_method(box_bang), "bang", 0);
  class_addmethod(box, anim_method(box_assist), "assist", A_CANT, 0);
  // box_class() must be set before boxes are made, because box_new allocates from it.
  box_class() = box;
  class_register(CLASS_BOX, box);
}

}  // namespace tzhost_impl
