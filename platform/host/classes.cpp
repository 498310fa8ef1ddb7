// Host classes and objects: registration, allocation, freeing and calling
// methods by name.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "host_internal.h"
#include "host_objects.h"

namespace tzhost_impl {

namespace {

// live backs is_live; box classes are keyed by (name space, name) and Jitter classes by name
// alone. classes owns every t_class from builtin_class, so class pointers stay valid.
struct Registry {
  std::unordered_set<void*> live;
  std::map<std::pair<t_symbol*, t_symbol*>, t_class*> box_classes;  // (name space, name)
  std::map<t_symbol*, t_class*> jitter_classes;
  std::vector<std::unique_ptr<t_class>> classes;
};

// Deliberately leaked so it survives static destruction.
Registry& registry() {
  static Registry* r = new Registry;  // classes live for the process
  return *r;
}

using Fn = void (*)(void);
template <typename F>
F class_as(method m) {
  return reinterpret_cast<F>(reinterpret_cast<Fn>(m));
}

}  // namespace

// Type codes arrive promoted to int and end at a 0. At most 16 are read, so a longer list silently
// stops at 16, and a list without a terminator reads past its end.
std::vector<short> read_types(va_list args) {
  std::vector<short> types;
  for (int i = 0; i < 16; ++i) {
    int t = va_arg(args, int);
    if (t == 0) break;
    types.push_back(static_cast<short>(t));
  }
  return types;
}

// A second method with the same name replaces the first.
void add_method(t_class* c, method m, const char* name, va_list types) {
  MethodEntry entry;
  entry.fn = m;
  entry.types = read_types(types);
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  c->methods[gensym(name)] = entry;
}

// Recursive because locked paths call other locking functions; find_jitter_class, for one, calls
// ensure_builtin_classes, which also locks.
std::recursive_mutex& model_lock() {
  static std::recursive_mutex* m = new std::recursive_mutex;
  return *m;
}

// Checks membership in the live set, so freed or foreign pointers give false instead of being
// dereferenced.
bool is_live(void* x) {
  if (!x) return false;
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  return registry().live.count(x) != 0;
}

// o_host holds the ObjectData that allocate_object attached.
ObjectData* data_of(void* x) {
  if (!is_live(x)) return nullptr;
  return static_cast<ObjectData*>(static_cast<t_object*>(x)->o_host);
}

t_class* class_of(void* x) {
  if (!is_live(x)) return nullptr;
  return static_cast<t_object*>(x)->o_class;
}

// Creates and owns the class but does not make it findable; class_register or
// register_jitter_class must do that.
t_class* builtin_class(const char* name, long size, method mfree, bool jitter) {
  auto c = std::make_unique<t_class>();
  c->name = name;
  c->sym = gensym(name);
  c->size = size;
  c->mfree = mfree;
  c->jitter = jitter;
  t_class* result = c.get();
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  registry().classes.push_back(std::move(c));
  return result;
}

// The single TZ_A_WORDS type hides the method from patch messages; call_method_words passes argc
// and the word array straight to it.
void add_words_method(t_class* c, const char* name, void* (*fn)(t_object*, long, void**)) {
  MethodEntry m;
  m.fn = reinterpret_cast<method>(reinterpret_cast<Fn>(fn));
  m.types = {TZ_A_WORDS};
  c->methods[gensym(name)] = m;
}

// A later class with the same symbol replaces an earlier one.
void register_jitter_class(t_class* c) {
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  registry().jitter_classes[c->sym] = c;
}

// The builtins are made first so host classes can be found on the first lookup.
t_class* find_jitter_class(t_symbol* name) {
  ensure_builtin_classes();
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  auto it = registry().jitter_classes.find(name);
  return it == registry().jitter_classes.end() ? nullptr : it->second;
}

// Looks only in the CLASS_BOX name space.
t_class* find_box_class(t_symbol* name) {
  ensure_builtin_classes();
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  auto it = registry().box_classes.find({CLASS_BOX, name});
  return it == registry().box_classes.end() ? nullptr : it->second;
}

// The block is at least a t_object even if the class size is smaller, and calloc zeroes it. The
// obex pointer is written only if the slot lies past the header and fits in the block: with size
// 64 and 8-byte pointers, offset 56 fits (56 + 8 = 64) and offset 60 doesn't.
t_object* allocate_object(t_class* c) {
  if (!c) return nullptr;
  size_t size = static_cast<size_t>(c->size) < sizeof(t_object) ? sizeof(t_object) : static_cast<size_t>(c->size);
  auto* x = static_cast<t_object*>(std::calloc(1, size));
  if (!x) return nullptr;
  auto* d = new ObjectData;
  x->o_class = c;
  x->o_host = d;
  x->o_magic = kObjectMagic;
  if (c->obex_offset >= static_cast<long>(sizeof(t_object)) &&
      static_cast<size_t>(c->obex_offset) + sizeof(void*) <= size) {
    void* obex = d;
    std::memcpy(reinterpret_cast<char*>(x) + c->obex_offset, &obex, sizeof obex);
  }
  if (t_object* patcher = constructing_patcher_for(c)) d->obex[gensym("#P")] = patcher;
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  // Registered as live last, so is_live stays false until setup is complete.
  registry().live.insert(x);
  return x;
}

namespace {

// Queued calls are dropped first so none can run against an object being torn down.
void release_resources(t_object* x, ObjectData* d) {
  drop_queued_for(x);
  free_mop_of(x);
  forget_object(x);
  free_outlets(d);
}

// The object leaves the live set before its memory is freed, and the magic is zeroed before the
// free.
void release_memory(t_object* x, ObjectData* d) {
  {
    std::lock_guard<std::recursive_mutex> guard(model_lock());
    registry().live.erase(x);
  }
  delete d;
  x->o_magic = 0;
  std::free(x);
}

}  // namespace

// While free_object is running the object's own free method (freeing is set), only resources are
// released; free_object frees the memory afterwards.
void release_object(t_object* x) {
  ObjectData* d = data_of(x);
  if (!d) return;
  release_resources(x, d);
  if (!d->freeing) release_memory(x, d);
}

// The freeing flag turns a re-entrant free into a no-op. Queued calls are dropped before the class
// free method runs, and run_free false skips that method. Returns MAX_ERR_INVALID_PTR for anything
// not live.
t_max_err free_object(void* xv, bool run_free) {
  ObjectData* d = data_of(xv);
  if (!d) return MAX_ERR_INVALID_PTR;
  if (d->freeing) return MAX_ERR_NONE;  // freed again from its own free method
  auto* x = static_cast<t_object*>(xv);
  d->freeing = true;
  drop_queued_for(x);
  if (run_free && x->o_class && x->o_class->mfree) class_as<void (*)(void*)>(x->o_class->mfree)(x);
  release_resources(x, d);
  release_memory(x, d);
  return MAX_ERR_NONE;
}

// The pointer refers into the class table; callers copy the entry before calling it.
const MethodEntry* find_method(t_class* c, t_symbol* s) {
  if (!c || !s) return nullptr;
  auto it = c->methods.find(s);
  return it == c->methods.end() ? nullptr : &it->second;
}

// argv is passed as null whenever argc is zero or less.
void call_gimme(method fn, void* x, t_symbol* s, long argc, t_atom* argv) {
  class_as<void (*)(void*, t_symbol*, long, t_atom*)>(fn)(x, s, argc, argc > 0 ? argv : nullptr);
}

// Turns a call given as a word array into a typed call chosen by the first type code. For a long,
// w[0] is read as an integer.
void* call_method_words(const MethodEntry& m, void* x, t_symbol* s, long argc, void** w) {
  short first = m.types.empty() ? static_cast<short>(A_NOTHING) : m.types[0];
  switch (first) {
    case TZ_A_WORDS:
      return class_as<void* (*)(t_object*, long, void**)>(m.fn)(static_cast<t_object*>(x), argc, w);
    case A_NOTHING:
      return class_as<void* (*)(void*)>(m.fn)(x);
    case A_LONG:
    case A_DEFLONG:
      return class_as<void* (*)(void*, t_atom_long)>(m.fn)(x, argc > 0 ? static_cast<t_atom_long>(reinterpret_cast<intptr_t>(w[0])) : 0);
    case A_SYM:
    case A_DEFSYM:
      return class_as<void* (*)(void*, t_symbol*)>(m.fn)(x, argc > 0 ? static_cast<t_symbol*>(w[0]) : gensym(""));
    case A_FLOAT:
    case A_DEFFLOAT:
      return class_as<void* (*)(void*, double)>(m.fn)(x, 0.0);
    case A_GIMME:
    case A_DEFER:
    case A_USURP:
    case A_DEFER_LOW:
    case A_USURP_LOW: {
      // From code: object_method(x, s, argc, argv) runs at once.
      long ac = argc >= 2 ? static_cast<long>(reinterpret_cast<intptr_t>(w[0])) : 0;
      t_atom* av = argc >= 2 ? static_cast<t_atom*>(w[1]) : nullptr;
      if (ac < 0 || !av) ac = 0;
      call_gimme(m.fn, x, s, ac, av);
      return nullptr;
    }
    default:  // A_CANT and anything else: the words as they are
      break;
  }
  // Words are passed positionally after the object; with eight or more, exactly the first eight
  // are passed.
  switch (argc) {
    case 0: return class_as<void* (*)(void*)>(m.fn)(x);
    case 1: return class_as<void* (*)(void*, void*)>(m.fn)(x, w[0]);
    case 2: return class_as<void* (*)(void*, void*, void*)>(m.fn)(x, w[0], w[1]);
    case 3: return class_as<void* (*)(void*, void*, void*, void*)>(m.fn)(x, w[0], w[1], w[2]);
    case 4: return class_as<void* (*)(void*, void*, void*, void*, void*)>(m.fn)(x, w[0], w[1], w[2], w[3]);
    case 5: return class_as<void* (*)(void*, void*, void*, void*, void*, void*)>(m.fn)(x, w[0], w[1], w[2], w[3], w[4]);
    case 6:
      return class_as<void* (*)(void*, void*, void*, void*, void*, void*, void*)>(m.fn)(x, w[0], w[1], w[2], w[3], w[4],
                                                                                  w[5]);
    case 7:
      return class_as<void* (*)(void*, void*, void*, void*, void*, void*, void*, void*)>(m.fn)(x, w[0], w[1], w[2], w[3],
                                                                                         w[4], w[5], w[6]);
    default:
      return class_as<void* (*)(void*, void*, void*, void*, void*, void*, void*, void*, void*)>(m.fn)(
          x, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
  }
}

// Empty for a null, dead or classless object.
std::string class_name_of(t_object* x) {
  if (!x || !is_live(x) || !x->o_class) return std::string();
  return x->o_class->name;
}

}  // namespace tzhost_impl

using namespace tzhost_impl;

extern "C" {

// The constructor's type list is type followed by zero-terminated varargs; type 0 leaves it empty,
// so box_new calls the constructor with no arguments. The class is found only after
// class_register.
t_class* class_new(const char* name, method mnew, method mfree, long size, method mmenu, short type, ...) {
  if (!name) return nullptr;
  t_class* c = builtin_class(name, size, mfree, false);
  c->mnew = mnew;
  if (type != 0) {
    c->ctor_types.push_back(type);
    va_list args;
    // The host's published signature ends its named parameters with a
    // short; both targets' calling conventions pass it as an int, as the
    // host itself relies on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wvarargs"
    va_start(args, type);
#pragma GCC diagnostic pop
    std::vector<short> rest = read_types(args);
    va_end(args);
    c->ctor_types.insert(c->ctor_types.end(), rest.begin(), rest.end());
  }
  return c;
}

// Argument types follow name as varargs and end at 0.
t_max_err class_addmethod(t_class* c, method m, const char* name, ...) {
  if (!c || !m || !name) return MAX_ERR_INVALID_PTR;
  va_list args;
  va_start(args, name);
  add_method(c, m, name, args);
  va_end(args);
  return MAX_ERR_NONE;
}

// Records the name space on the class; a later class with the same name space and name replaces
// the earlier one.
t_max_err class_register(t_symbol* name_space, t_class* c) {
  if (!c || !name_space) return MAX_ERR_INVALID_PTR;
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  c->name_space = name_space;
  registry().box_classes[{name_space, c->sym}] = c;
  return MAX_ERR_NONE;
}

t_class* class_findbyname(t_symbol* name_space, t_symbol* classname) {
  ensure_builtin_classes();
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  auto it = registry().box_classes.find({name_space, classname});
  return it == registry().box_classes.end() ? nullptr : it->second;
}

t_symbol* class_nameget(t_class* c) { return c ? c->sym : nullptr; }

t_max_err class_sticky(t_class* c, t_symbol* stickyname, t_symbol* s) {
  if (!c || !stickyname) return MAX_ERR_INVALID_PTR;
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  c->sticky[stickyname] = s;
  return MAX_ERR_NONE;
}

// A null stickyname clears every sticky value of the class.
t_max_err class_sticky_clear(t_class* c, t_symbol* stickyname, t_symbol* s) {
  if (!c) return MAX_ERR_INVALID_PTR;
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  if (stickyname) c->sticky.erase(stickyname);
  else c->sticky.clear();
  return MAX_ERR_NONE;
}

void* object_alloc(t_class* c) { return allocate_object(c); }

t_max_err object_free(void* x) { return free_object(x, true); }

t_symbol* object_classname(void* x) {
  t_class* c = class_of(x);
  return c ? c->sym : nullptr;
}

// Silent on a miss; getfn below reports the miss, but only for a live object.
method zgetfn(t_object* x, t_symbol* s) {
  const MethodEntry* m = find_method(class_of(x), s);
  return m ? m->fn : nullptr;
}

method getfn(t_object* x, t_symbol* s) {
  method m = zgetfn(x, s);
  if (!m && is_live(x)) object_error(x, "doesn't understand \"%s\"", s ? s->s_name : "");
  return m;
}

// Returns nullptr when the object has no class, the name is null or no method matches; a negative
// argc becomes 0.
void* tzhost_object_method_v(void* x, t_symbol* s, long argc, void** argv) {
  t_class* c = class_of(x);
  if (!c || !s) return nullptr;
  const MethodEntry* m = find_method(c, s);
  if (!m) return nullptr;
  MethodEntry entry = *m;
  return call_method_words(entry, x, s, argc < 0 ? 0 : argc, argv);
}

}  // extern "C"

namespace tzhost_api {

// Counts objects allocated and not yet freed.
size_t live_object_count() {
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  return registry().live.size();
}

}  // namespace tzhost_api
