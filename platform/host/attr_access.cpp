// Getting and setting attributes by name: the attribute a message reaches,
// its clip filter, setter and getter, and the typed calls over them.
#include <cmath>

#include "attr_record.h"

namespace tzhost_impl {

// Looks the name up first on x's own class, then on the class of the object stored as x's jitob,
// when there is one distinct from x. *holder is set to whichever object owns the match, and
// attr_get and attr_set act on that holder. The model lock is held only for each map lookup, not
// while data_of runs.
t_object* resolve_attr(void* x, t_symbol* name, void** holder) {
  t_class* c = class_of(x);
  if (!c || !name) return nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(model_lock());
    auto it = c->attr_by_name.find(name);
    if (it != c->attr_by_name.end()) {
      if (holder) *holder = x;
      return it->second;
    }
  }
  ObjectData* d = data_of(x);
  if (d && d->jitob && d->jitob != x) {
    t_class* jc = class_of(d->jitob);
    if (jc) {
      std::lock_guard<std::recursive_mutex> guard(model_lock());
      auto it = jc->attr_by_name.find(name);
      if (it != jc->attr_by_name.end()) {
        if (holder) *holder = d->jitob;
        return it->second;
      }
    }
  }
  return nullptr;
}

// Returns a copy of the atoms, clipped to the record's min and max only when a clip flag is on and
// the attribute's type is numeric; otherwise the copy is returned as given.
std::vector<t_atom> attr_filter(t_object* attr, long argc, const t_atom* argv) {
  std::vector<t_atom> out;
  if (argc > 0 && argv) out.assign(argv, argv + argc);
  AttrRecord* r = attr_record(attr);
  if (!r || (!r->clipmin && !r->clipmax)) return out;
  Kind k = kind_of(r->type);
  if (!is_number_kind(k)) return out;
  for (t_atom& a : out) {
    // The clip works on numbers: anything else is converted first, the way
    // the setter would read it (a symbol reads as 0).
    if (a.a_type != A_LONG && a.a_type != A_FLOAT) {
      if (is_float_kind(k))
        atom_setfloat(&a, atom_getfloat(&a));
      else
        atom_setlong(&a, atom_getlong(&a));
    }
    // Integer attributes clip to the bound truncated toward zero and read back through
    // atom_getlong. So a min of 2.7 lifts 1 to 2, and a max of 1e30 clamps to the host's largest
    // long.
    if (a.a_type == A_LONG && !is_float_kind(k)) {
      t_atom_long v = a.a_w.w_long;
      double dv = static_cast<double>(v);
      if (r->clipmin && dv < r->min) {
        t_atom lo{};
        atom_setfloat(&lo, std::trunc(r->min));
        v = atom_getlong(&lo);
      }
      if (r->clipmax && dv > r->max) {
        t_atom hi{};
        atom_setfloat(&hi, std::trunc(r->max));
        v = atom_getlong(&hi);
      }
      atom_setlong(&a, v);
      continue;
    }
    // A float atom sent to an integer attribute skips the integer branch and is clipped and kept
    // as a float.
    double v = atom_getfloat(&a);
    if (!std::isnan(v)) {
      if (r->clipmin && v < r->min) v = r->min;
      if (r->clipmax && v > r->max) v = r->max;
    }
    atom_setfloat(&a, v);
  }
  return out;
}

t_max_err attr_set(void* holder, t_object* attr, long argc, t_atom* argv, Caller caller) {
  AttrRecord* r = attr_record(attr);
  if (!r || !is_live(holder)) return MAX_ERR_INVALID_PTR;
  // A patch is refused by either the opaque or the opaque-user flag, while code is refused only by
  // the opaque flag.
  long closed = caller == Caller::Patch ? (ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER) : ATTR_SET_OPAQUE;
  if (r->flags & closed) return MAX_ERR_GENERIC;
  // The default setter reads a number even from an empty list (as 0); the
  // clip then applies to that value like to any other.
  t_atom zero{};
  // Only the default setter gets this substitute; a custom setter receives the empty list.
  if ((argc <= 0 || !argv) && !r->set && is_number_kind(kind_of(r->type))) {
    atom_setlong(&zero, 0);
    argc = 1;
    argv = &zero;
  }
  std::vector<t_atom> atoms = attr_filter(attr, argc, argv);
  // An empty result reaches the setter as a null array with count 0.
  t_atom* av = atoms.empty() ? nullptr : atoms.data();
  long ac = static_cast<long>(atoms.size());
  t_max_err err;
  if (r->set) err = attr_method<t_max_err (*)(void*, t_object*, long, t_atom*)>(r->set)(holder, attr, ac, av);
  else err = default_set(holder, r, ac, av);
  // attr_modified goes out only on success, and only if the holder is still live after its setter
  // ran.
  if (err == MAX_ERR_NONE && is_live(holder)) notify_clients(holder, gensym("attr_modified"), attr);
  return err;
}

t_max_err attr_get(void* holder, t_object* attr, long* argc, t_atom** argv, Caller caller) {
  AttrRecord* r = attr_record(attr);
  if (!r || !is_live(holder) || !argc || !argv) return MAX_ERR_INVALID_PTR;
  // Uses the same opaque rule as attr_set, with the get flags; a custom getter replaces
  // default_get entirely.
  long closed = caller == Caller::Patch ? (ATTR_GET_OPAQUE | ATTR_GET_OPAQUE_USER) : ATTR_GET_OPAQUE;
  if (r->flags & closed) return MAX_ERR_GENERIC;
  if (r->get) return attr_method<t_max_err (*)(void*, t_object*, long*, t_atom**)>(r->get)(holder, attr, argc, argv);
  return default_get(holder, r, argc, argv);
}

}  // namespace tzhost_impl

using namespace tzhost_impl;

namespace {

// Reads an attribute into at most `max` values of one C type.
template <typename T, typename Convert>
long get_attr_array(void* x, t_symbol* s, long max, T* vals, Convert convert) {
  long ac = 0;
  t_atom* av = nullptr;
  // Null vals, max <= 0 or a failed read return 0 with vals untouched. Otherwise the first min(ac,
  // max) values are converted and the host-allocated array is freed.
  if (!vals || max <= 0 || object_attr_getvalueof(x, s, &ac, &av) != MAX_ERR_NONE) return 0;
  long n = ac < max ? ac : max;
  convert(n, av, n, vals);
  sysmem_freeptr(av);
  return n;
}

// Sets an attribute from `count` values of one C type.
template <typename T, typename Store>
t_max_err set_attr_array(void* x, t_symbol* s, long count, const T* vals, Store store) {
  // Each value becomes one atom through `store`, and the list is set in one call, so the clip and
  // the attr_modified notice happen once for the whole array.
  if (count < 0 || (count > 0 && !vals)) return MAX_ERR_INVALID_PTR;
  std::vector<t_atom> atoms(static_cast<size_t>(count));
  for (long i = 0; i < count; ++i) store(&atoms[static_cast<size_t>(i)], vals[i]);
  // A count of 0 still sets: a numeric attribute with the default setter then receives 0.
  return object_attr_setvalueof(x, s, count, atoms.data());
}

// The attribute's first value read by `read`, or `none` when the attribute
// is unknown or empty.
template <typename T, typename Read>
T first_attr_value(void* x, t_symbol* s, T none, Read read) {
  long ac = 0;
  t_atom* av = nullptr;
  if (object_attr_getvalueof(x, s, &ac, &av) != MAX_ERR_NONE) return none;
  // An empty value list gives `none`, the same as an unknown attribute.
  T v = ac > 0 ? read(av) : none;
  sysmem_freeptr(av);
  return v;
}

}  // namespace

extern "C" {

t_object* object_attr_get(void* x, t_symbol* attrname) { return resolve_attr(x, attrname, nullptr); }

t_max_err object_attr_getvalueof(void* x, t_symbol* s, long* argc, t_atom** argv) {
  // With *argv null, the getter's array is handed over for the caller to free with sysmem_freeptr.
  // With *argv set, at most *argc atoms are copied into it and *argc becomes the number copied.
  if (!argc || !argv) return MAX_ERR_INVALID_PTR;
  void* holder = nullptr;
  t_object* attr = resolve_attr(x, s, &holder);
  if (!attr) return MAX_ERR_GENERIC;
  long got = 0;
  t_atom* atoms = nullptr;
  t_max_err err = attr_get(holder, attr, &got, &atoms, Caller::Code);
  if (err != MAX_ERR_NONE) {
    // A getter that fails may still have allocated atoms; they are freed unless they are the
    // caller's own array.
    if (atoms && atoms != *argv) sysmem_freeptr(atoms);
    return err;
  }
  if (!*argv) {
    *argv = atoms;
    *argc = got;
    return MAX_ERR_NONE;
  }
  // The caller's array: copy what fits.
  long n = got < *argc ? got : *argc;
  for (long i = 0; i < n; ++i) (*argv)[i] = atoms[i];
  *argc = n;
  if (atoms) sysmem_freeptr(atoms);
  return MAX_ERR_NONE;
}

t_max_err object_attr_setvalueof(void* x, t_symbol* s, long argc, t_atom* argv) {
  void* holder = nullptr;
  t_object* attr = resolve_attr(x, s, &holder);
  // An unknown name returns MAX_ERR_GENERIC before any clipping or setter runs.
  if (!attr) return MAX_ERR_GENERIC;
  return attr_set(holder, attr, argc, argv, Caller::Code);
}

t_atom_long object_attr_getlong(void* x, t_symbol* s) {
  // Only the first value is read; an unknown or empty attribute gives 0.
  return first_attr_value<t_atom_long>(x, s, 0, [](t_atom* a) { return atom_getlong(a); });
}

t_max_err object_attr_setlong(void* x, t_symbol* s, t_atom_long c) {
  t_atom a{};
  atom_setlong(&a, c);
  return object_attr_setvalueof(x, s, 1, &a);
}

t_atom_float object_attr_getfloat(void* x, t_symbol* s) {
  return first_attr_value<t_atom_float>(x, s, 0, [](t_atom* a) { return atom_getfloat(a); });
}

t_max_err object_attr_setfloat(void* x, t_symbol* s, t_atom_float c) {
  t_atom a{};
  atom_setfloat(&a, c);
  return object_attr_setvalueof(x, s, 1, &a);
}

// An unknown or empty attribute reads as gensym("").
t_symbol* object_attr_getsym(void* x, t_symbol* s) {
  return first_attr_value<t_symbol*>(x, s, gensym(""), [](t_atom* a) { return atom_getsym(a); });
}

t_max_err object_attr_setsym(void* x, t_symbol* s, t_symbol* c) {
  t_atom a{};
  atom_setsym(&a, c);
  return object_attr_setvalueof(x, s, 1, &a);
}

t_object* object_attr_getobj(void* x, t_symbol* s) {
  // A non-object first value gives null.
  return first_attr_value<t_object*>(x, s, nullptr, [](t_atom* a) { return static_cast<t_object*>(atom_getobj(a)); });
}

t_max_err object_attr_setobj(void* x, t_symbol* s, t_object* o) {
  t_atom a{};
  atom_setobj(&a, o);
  return object_attr_setvalueof(x, s, 1, &a);
}

long object_attr_getlong_array(void* x, t_symbol* s, long max, t_atom_long* vals) {
  return get_attr_array(x, s, max, vals, atom_getlong_array);
}

t_max_err object_attr_setlong_array(void* x, t_symbol* s, long count, t_atom_long* vals) {
  return set_attr_array(x, s, count, vals, atom_setlong);
}

long object_attr_getfloat_array(void* x, t_symbol* s, long max, float* vals) {
  return get_attr_array(x, s, max, vals, atom_getfloat_array);
}

t_max_err object_attr_setfloat_array(void* x, t_symbol* s, long count, float* vals) {
  return set_attr_array(x, s, count, vals, atom_setfloat);
}

long object_attr_getdouble_array(void* x, t_symbol* s, long max, double* vals) {
  return get_attr_array(x, s, max, vals, atom_getdouble_array);
}

t_max_err object_attr_setdouble_array(void* x, t_symbol* s, long count, double* vals) {
  // Doubles are stored through atom_setfloat, the same as the float array.
  return set_attr_array(x, s, count, vals, atom_setfloat);
}

// The jit_attr calls forward unchanged to the object_attr ones, so jitob lookup, clipping and the
// opaque rules behave the same.
t_atom_long jit_attr_getlong(void* x, t_symbol* s) { return object_attr_getlong(x, s); }
t_jit_err jit_attr_setlong(void* x, t_symbol* s, t_atom_long c) { return object_attr_setlong(x, s, c); }
t_atom_float jit_attr_getfloat(void* x, t_symbol* s) { return object_attr_getfloat(x, s); }
t_jit_err jit_attr_setfloat(void* x, t_symbol* s, t_atom_float c) { return object_attr_setfloat(x, s, c); }
t_symbol* jit_attr_getsym(void* x, t_symbol* s) { return object_attr_getsym(x, s); }
t_jit_err jit_attr_setsym(void* x, t_symbol* s, t_symbol* c) { return object_attr_setsym(x, s, c); }
long jit_attr_getlong_array(void* x, t_symbol* s, long max, t_atom_long* vals) {
  return object_attr_getlong_array(x, s, max, vals);
}
t_jit_err jit_attr_setlong_array(void* x, t_symbol* s, long count, t_atom_long* vals) {
  return object_attr_setlong_array(x, s, count, vals);
}
long jit_attr_getfloat_array(void* x, t_symbol* s, long max, float* vals) {
  return object_attr_getfloat_array(x, s, max, vals);
}
t_jit_err jit_attr_setfloat_array(void* x, t_symbol* s, long count, float* vals) {
  return object_attr_setfloat_array(x, s, count, vals);
}
long jit_attr_getdouble_array(void* x, t_symbol* s, long max, double* vals) {
  return object_attr_getdouble_array(x, s, max, vals);
}
t_jit_err jit_attr_setdouble_array(void* x, t_symbol* s, long count, double* vals) {
  return object_attr_setdouble_array(x, s, count, vals);
}

}  // extern "C"
