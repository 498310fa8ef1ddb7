// Jitter classes and objects, the error-code post and Jitter's symbols.
#include <cstdarg>

#include "host_internal.h"
#include "host_objects.h"

using namespace tzhost_impl;

namespace {

using Fn = void (*)(void);
// Casts a stored method back to its real signature through a plain function pointer type.
template <typename F>
F jit_as(method m) {
  return reinterpret_cast<F>(reinterpret_cast<Fn>(m));
}

// Dispatches on the first constructor type. TZ_A_WORDS passes (argc, w) unchanged. A_GIMME reads
// w[0] as the atom count and w[1] as the atoms; for example, argc 2 with w = {3, atoms} calls
// mnew(classname, 3, atoms). Fewer than two words, a negative count or null atoms give zero atoms.
// A_NOTHING calls mnew with no arguments.
void* construct(t_class* c, t_symbol* classname, long argc, void** w) {
  if (!c->mnew) return nullptr;
  short first = c->ctor_types.empty() ? static_cast<short>(A_NOTHING) : c->ctor_types[0];
  if (first == TZ_A_WORDS) return jit_as<void* (*)(long, void**)>(c->mnew)(argc, w);
  if (first == A_GIMME) {
    long ac = argc >= 2 ? static_cast<long>(reinterpret_cast<intptr_t>(w[0])) : 0;
    t_atom* av = argc >= 2 ? static_cast<t_atom*>(w[1]) : nullptr;
    if (ac < 0 || !av) ac = 0;
    return jit_as<void* (*)(t_symbol*, long, t_atom*)>(c->mnew)(classname, ac, av);
  }
  if (first == A_NOTHING) return jit_as<void* (*)()>(c->mnew)();
  // A_OBJ, A_CANT, A_LONG, ...: pointer-sized words as given.
  switch (argc) {
    // With no words, one null argument is still passed.
    case 0: return jit_as<void* (*)(void*)>(c->mnew)(nullptr);
    case 1: return jit_as<void* (*)(void*)>(c->mnew)(w[0]);
    case 2: return jit_as<void* (*)(void*, void*)>(c->mnew)(w[0], w[1]);
    case 3: return jit_as<void* (*)(void*, void*, void*)>(c->mnew)(w[0], w[1], w[2]);
    // More than four words: only the first four are passed.
    default: return jit_as<void* (*)(void*, void*, void*, void*)>(c->mnew)(w[0], w[1], w[2], w[3]);
  }
}

// Returns null for any code not listed, including JIT_ERR_NONE, so jit_error_code posts those
// codes in hex.
const char* error_text(t_jit_err v) {
  switch (v) {
    case JIT_ERR_GENERIC: return "generic error";
    case JIT_ERR_INVALID_OBJECT: return "invalid object";
    case JIT_ERR_OBJECT_BUSY: return "object busy";
    case JIT_ERR_OUT_OF_MEM: return "out of memory";
    case JIT_ERR_INVALID_PTR: return "invalid pointer";
    case JIT_ERR_DUPLICATE: return "duplicate";
    case JIT_ERR_OUT_OF_BOUNDS: return "out of range";
    case JIT_ERR_INVALID_INPUT: return "invalid input";
    case JIT_ERR_INVALID_OUTPUT: return "invalid output";
    case JIT_ERR_MISMATCH_TYPE: return "type mismatch";
    case JIT_ERR_MISMATCH_PLANE: return "plane count mismatch";
    case JIT_ERR_MISMATCH_DIM: return "dimension mismatch";
    case JIT_ERR_MATRIX_UNKNOWN: return "matrix unknown";
    case JIT_ERR_SUPPRESS_OUTPUT: return "output suppressed";
    case JIT_ERR_DATA_UNAVAILABLE: return "data unavailable";
    case JIT_ERR_HW_UNAVAILABLE: return "hardware unavailable";
    default: return nullptr;
  }
}

}  // namespace

extern "C" {

// The class is made with jitter set, but lookups do not find it until jit_class_register is
// called. The variadic arguments are the 0-terminated constructor type list that construct
// dispatches on.
t_class* jit_class_new(const char* name, method mnew, method mfree, long size, ...) {
  if (!name) return nullptr;
  t_class* c = builtin_class(name, size, mfree, true);
  c->mnew = mnew;
  va_list args;
  va_start(args, size);
  c->ctor_types = read_types(args);
  va_end(args);
  return c;
}

// A method with the same name replaces the existing one.
t_jit_err jit_class_addmethod(void* c, method m, const char* name, ...) {
  if (!c || !m || !name) return JIT_ERR_INVALID_PTR;
  va_list args;
  va_start(args, name);
  add_method(static_cast<t_class*>(c), m, name, args);
  va_end(args);
  return JIT_ERR_NONE;
}

t_jit_err jit_class_addadornment(void* c, t_jit_object* o) {
  // The adornment must be a live host object. The class's adornment list is changed only under the
  // model lock.
  if (!c || !is_live(o)) return JIT_ERR_INVALID_PTR;
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  static_cast<t_class*>(c)->adornments.push_back(o);
  return JIT_ERR_NONE;
}

void* jit_class_adornment_get(void* c, t_symbol* classname) {
  if (!c) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  // Returns the first adornment whose class symbol matches, or null when none does.
  for (t_object* o : static_cast<t_class*>(c)->adornments)
    if (class_of(o) && class_of(o)->sym == classname) return o;
  return nullptr;
}

t_jit_err jit_class_register(void* c) {
  if (!c) return JIT_ERR_INVALID_PTR;
  register_jitter_class(static_cast<t_class*>(c));
  return JIT_ERR_NONE;
}

void* jit_class_findbyname(t_symbol* classname) { return find_jitter_class(classname); }

t_symbol* jit_class_nameget(void* c) { return c ? static_cast<t_class*>(c)->sym : nullptr; }

void* jit_object_alloc(void* c) { return allocate_object(static_cast<t_class*>(c)); }

// Any failure from free_object, such as a pointer that is not a live object, is reported as
// JIT_ERR_INVALID_PTR.
t_jit_err jit_object_free(void* x) { return free_object(x, true) == MAX_ERR_NONE ? JIT_ERR_NONE : JIT_ERR_INVALID_PTR; }

t_symbol* jit_object_classname(void* x) { return object_classname(x); }

method jit_object_getmethod(void* x, t_symbol* s) { return zgetfn(static_cast<t_object*>(x), s); }

void* tzhost_jit_object_new_v(t_symbol* classname, long argc, void** argv) {
  t_class* c = find_jitter_class(classname);
  if (!c) return nullptr;
  // A negative word count is treated as zero. An unknown class name gives null.
  return construct(c, classname, argc < 0 ? 0 : argc, argv);
}

void jit_error_code(void* x, t_jit_err v) {
  const char* text = error_text(v);
  // A pointer that is not a live object is posted without a class prefix.
  auto* ob = is_live(x) ? static_cast<t_object*>(x) : nullptr;
  if (text) object_error(ob, "%s", text);
  else object_error(ob, "unknown error code 0x%08x", static_cast<unsigned>(static_cast<uint32_t>(v)));
}

void jit_error_sym(void* x, t_symbol* s) {
  auto* ob = is_live(x) ? static_cast<t_object*>(x) : nullptr;
  object_error(ob, "%s", s ? s->s_name : "");
}

t_jit_common_symbols* jit_common_symbols_gettable(void) {
  // Built once on first use; C++ static initialisation keeps that to a single thread. The table is
  // never freed.
  static t_jit_common_symbols* table = [] {
    auto* t = new t_jit_common_symbols;
    t->s_nothing = gensym("");
    t->s_char = gensym("char");
    t->s_long = gensym("long");
    t->s_float32 = gensym("float32");
    t->s_float64 = gensym("float64");
    t->s_symbol = gensym("symbol");
    t->s_atom = gensym("atom");
    t->s_atom_long = gensym("atom_long");
    t->s_object = gensym("object");
    t->s_jit_matrix = gensym("jit_matrix");
    t->s_jit_mop = gensym("jit_mop");
    t->s_jit_anim_node = gensym("jit_anim_node");
    t->s_lock = gensym("lock");
    t->s_getdata = gensym("getdata");
    t->s_data = gensym("data");
    t->s_getinfo = gensym("getinfo");
    t->s_setinfo = gensym("setinfo");
    t->s_setinfo_ex = gensym("setinfo_ex");
    t->s_clear = gensym("clear");
    t->s_getindex = gensym("getindex");
    t->s_getsize = gensym("getsize");
    t->s_getinput = gensym("getinput");
    t->s_getoutput = gensym("getoutput");
    t->s_getinputlist = gensym("getinputlist");
    t->s_getoutputlist = gensym("getoutputlist");
    t->s_getmatrix = gensym("getmatrix");
    t->s_matrix = gensym("matrix");
    t->s_matrixname = gensym("matrixname");
    t->s_matrix_calc = gensym("matrix_calc");
    t->s_name = gensym("name");
    t->s_getname = gensym("getname");
    t->s_gettype = gensym("gettype");
    t->s_type = gensym("type");
    t->s_dim = gensym("dim");
    t->s_planecount = gensym("planecount");
    t->s_attr_modified = gensym("attr_modified");
    t->s_modified = gensym("modified");
    t->s_free = gensym("free");
    t->s_notify = gensym("notify");
    t->s_update_node = gensym("update_node");
    t->s_worldtransform = gensym("worldtransform");
    t->s_position = gensym("position");
    t->s_quat = gensym("quat");
    t->s_scale = gensym("scale");
    t->s_parentpos = gensym("parentpos");
    t->s_parentquat = gensym("parentquat");
    t->s_parentscale = gensym("parentscale");
    return t;
  }();
  return table;
}

}  // extern "C"
