// The Max wrapper of a Jitter class: class set-up, the obex, dumpout and
// the attribute arguments of a new object.
#include "host_internal.h"
#include "host_objects.h"

using namespace tzhost_impl;

extern "C" {

// The offset records where the obex sits inside each instance. A null class, or an offset smaller
// than sizeof(t_object), is rejected because the obex would then overlap the object header.
t_jit_err max_jit_class_obex_setup(t_class* mclass, long oboffset) {
  if (!mclass || oboffset < static_cast<long>(sizeof(t_object))) return JIT_ERR_INVALID_PTR;
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  mclass->obex_offset = oboffset;
  return JIT_ERR_NONE;
}

// Links the class to its Jitter class, keeps the flags and marks the class as mop-wrapped.
t_jit_err max_jit_class_mop_wrap(t_class* mclass, void* jclass, long flags) {
  if (!mclass || !jclass) return JIT_ERR_INVALID_PTR;
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  mclass->wrapped = static_cast<t_class*>(jclass);
  mclass->mop_flags = flags;
  mclass->mop_wrapped = true;
  return JIT_ERR_NONE;
}

// Only the wrapped class is recorded here. The flags are ignored and the mop fields are left as
// they were.
t_jit_err max_jit_class_wrap_standard(t_class* mclass, void* jclass, long flags) {
  if (!mclass || !jclass) return JIT_ERR_INVALID_PTR;
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  mclass->wrapped = static_cast<t_class*>(jclass);
  return JIT_ERR_NONE;
}

void* max_jit_object_alloc(t_class* mclass, t_symbol* jitter_classname) {
  if (!mclass) return nullptr;
  // The Jitter class is looked up by name only when none is wrapped yet. The lookup runs before
  // the lock is taken, and whatever it returns is stored.
  if (!mclass->wrapped && jitter_classname) {
    t_class* jc = find_jitter_class(jitter_classname);
    std::lock_guard<std::recursive_mutex> guard(model_lock());
    mclass->wrapped = jc;
  }
  return allocate_object(mclass);
}

void max_jit_object_free(void* x) {
  // Only objects that is_live accepts are released, so an unknown pointer does nothing here.
  if (is_live(x)) release_object(static_cast<t_object*>(x));
}

void* max_jit_obex_jitob_get(void* x) {
  ObjectData* d = data_of(x);
  return d ? d->jitob : nullptr;
}

t_jit_err max_jit_obex_jitob_set(void* x, void* jitob) {
  ObjectData* d = data_of(x);
  if (!d) return JIT_ERR_INVALID_PTR;
  d->jitob = jitob;
  return JIT_ERR_NONE;
}

void* max_jit_obex_dumpout_get(void* x) {
  ObjectData* d = data_of(x);
  return d ? d->dumpout : nullptr;
}

t_jit_err max_jit_obex_dumpout_set(void* x, void* outlet) {
  ObjectData* d = data_of(x);
  if (!d) return JIT_ERR_INVALID_PTR;
  d->dumpout = outlet;
  return JIT_ERR_NONE;
}

void max_jit_obex_dumpout(void* x, t_symbol* s, long argc, t_atom* argv) {
  ObjectData* d = data_of(x);
  // Sends nothing when the object has no data or no dumpout outlet has been set.
  if (d && d->dumpout) outlet_anything(d->dumpout, s, argc, argv);
}

void* max_jit_obex_adornment_get(void* x, t_symbol* classname) {
  ObjectData* d = data_of(x);
  if (!d) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  auto it = d->adornments.find(classname);
  return it == d->adornments.end() ? nullptr : it->second;
}

t_max_err object_obex_lookup(void* x, t_symbol* key, t_object** val) {
  // *val is cleared first, so the caller sees null on every failure. A missing key returns
  // MAX_ERR_GENERIC, and a bad pointer returns MAX_ERR_INVALID_PTR.
  if (val) *val = nullptr;
  ObjectData* d = data_of(x);
  if (!d || !key || !val) return MAX_ERR_INVALID_PTR;
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  auto it = d->obex.find(key);
  if (it == d->obex.end()) return MAX_ERR_GENERIC;
  *val = it->second;
  return MAX_ERR_NONE;
}

t_max_err object_obex_store(void* x, t_symbol* key, t_object* val) {
  ObjectData* d = data_of(x);
  if (!d || !key) return MAX_ERR_INVALID_PTR;
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  // A second store under the same key replaces the first value.
  d->obex[key] = val;
  return MAX_ERR_NONE;
}

// Returns the index of the first symbol atom that begins with '@', or ac when there is none. For
// example, [5 2.5 @dim 4] gives 2, so the first two atoms are plain arguments.
long max_jit_attr_args_offset(long ac, t_atom* av) {
  if (ac <= 0 || !av) return 0;
  for (long i = 0; i < ac; ++i)
    if (av[i].a_type == A_SYM && av[i].a_w.w_sym && av[i].a_w.w_sym->s_name[0] == '@') return i;
  return ac;
}

// Parses '@' groups: each '@name' symbol starts a group that runs up to the next '@' symbol or the
// end, and the atoms between are that attribute's values. Atoms before the first '@' are skipped
// here. A dead object, a count of zero or less, or a null array does nothing.
void max_jit_attr_args(void* x, long ac, t_atom* av) {
  if (!is_live(x) || ac <= 0 || !av) return;
  long i = max_jit_attr_args_offset(ac, av);
  while (i < ac) {
    t_symbol* key = av[i].a_w.w_sym;
    long start = i + 1, end = start;
    while (end < ac && !(av[end].a_type == A_SYM && av[end].a_w.w_sym && av[end].a_w.w_sym->s_name[0] == '@')) ++end;
    // The '@' is skipped to get the attribute name.
    t_symbol* name = gensym(key->s_name + 1);
    void* holder = nullptr;
    t_object* attr = resolve_attr(x, name, &holder);
    // An unknown attribute is reported, and parsing goes on with the next group.
    if (!attr) object_error(static_cast<t_object*>(x), "doesn't understand \"%s\"", key->s_name);
    else attr_set(holder, attr, end - start, av + start, Caller::Patch);
    i = end;
  }
}

}  // extern "C"
