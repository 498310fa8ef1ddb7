// Boxes: objects a patch makes, and messages sent to them the way a patch
// sends them (methods by binding, attributes by their flags, the wrapped
// Jitter object's attributes and methods).
#include <cstring>

#include "host_internal.h"
#include "host_objects.h"

namespace tzhost_impl {

// Used only by box_inlet_count and by the fallback `clear` in box_message.
long mop_input_count(void* x);
void mop_clear_outputs(void* x);

namespace {

// Tag given to queue_call with each deferred call, one value per runner below (run_method,
// run_attr_set, run_attr_get).
enum QueueKind { kMethod = 1, kAttrSet = 2, kAttrGet = 3 };

using Fn = void (*)(void);
// Casts through a plain function-pointer type so a stored method can be called with any signature;
// the caller must choose the signature that matches the method's first registered type.
template <typename F>
F box_as(method m) {
  return reinterpret_cast<F>(reinterpret_cast<Fn>(m));
}

// Class and patcher of the box that box_new is building right now; allocate_object reads them
// through constructing_patcher_for so the new object gets its `#P` entry before its constructor
// returns.
struct Constructing {
  t_class* c = nullptr;
  t_object* patcher = nullptr;
};

// Heap-allocated and never freed so it outlives static destruction; read and written only under
// model_lock.
Constructing& constructing() {
  static Constructing* s = new Constructing;
  return *s;
}

// Runner for a queued method call: extra carries the method pointer as a data word. The liveness
// check matters because the object may be freed between queueing and running.
void run_method(void* x, t_symbol* s, long argc, t_atom* argv, void* extra) {
  if (!is_live(x)) return;
  call_gimme(reinterpret_cast<method>(reinterpret_cast<Fn>(extra)), x, s, argc, argv);
}

// Runner for a queued attribute set; extra carries the attribute object itself.
void run_attr_set(void* holder, t_symbol*, long argc, t_atom* argv, void* attr) {
  if (!is_live(holder)) return;
  attr_set(holder, static_cast<t_object*>(attr), argc, argv, Caller::Patch);
}

// Looks the attribute up again by name when it runs, so nothing happens if the name no longer
// resolves. The value goes out through dumpout under the attribute's name, and the buffer attr_get
// filled is freed whether or not the get succeeded.
void run_attr_get(void* box, t_symbol* name, long, t_atom*, void*) {
  void* holder = nullptr;
  t_object* attr = resolve_attr(box, name, &holder);
  if (!attr) return;
  long ac = 0;
  t_atom* av = nullptr;
  if (attr_get(holder, attr, &ac, &av, Caller::Patch) == MAX_ERR_NONE) max_jit_obex_dumpout(box, name, ac, av);
  if (av) sysmem_freeptr(av);
}

// Only the first type code decides, and an empty list counts as A_NOTHING and is callable. A_CANT
// and TZ_A_WORDS entries, such as those from add_words_method, can be reached from code but not by
// a patch message.
bool patch_callable(const MethodEntry& m) {
  short t = m.types.empty() ? static_cast<short>(A_NOTHING) : m.types[0];
  return t != A_CANT && t != TZ_A_WORDS;
}

// Typed methods get only the first atom. A missing atom becomes 0, 0.0 or the empty symbol, so a
// bare `int` message calls the method with 0.
void dispatch(void* box, void* target, const MethodEntry& m, t_symbol* s, long argc, t_atom* argv) {
  short t = m.types.empty() ? static_cast<short>(A_NOTHING) : m.types[0];
  void* fn_word = reinterpret_cast<void*>(reinterpret_cast<Fn>(m.fn));
  switch (t) {
    case A_NOTHING: box_as<void (*)(void*)>(m.fn)(target); return;
    case A_LONG:
    case A_DEFLONG: box_as<void (*)(void*, t_atom_long)>(m.fn)(target, argc > 0 ? atom_getlong(argv) : 0); return;
    case A_FLOAT:
    case A_DEFFLOAT: box_as<void (*)(void*, double)>(m.fn)(target, argc > 0 ? atom_getfloat(argv) : 0.0); return;
    case A_SYM:
    case A_DEFSYM: box_as<void (*)(void*, t_symbol*)>(m.fn)(target, argc > 0 ? atom_getsym(argv) : gensym("")); return;
    // The _LOW kinds are always queued, whatever thread this is; the USURP variant passes true as
    // the usurp flag.
    case A_DEFER_LOW: queue_call(run_method, target, s, argc, argv, fn_word, false, kMethod, box); return;
    case A_USURP_LOW: queue_call(run_method, target, s, argc, argv, fn_word, true, kMethod, box); return;
    // Plain DEFER and USURP queue only off the main thread; on the main thread they run at once.
    case A_DEFER:
    case A_USURP:
      if (!on_main_thread()) {
        queue_call(run_method, target, s, argc, argv, fn_word, t == A_USURP, kMethod, box);
        return;
      }
      call_gimme(m.fn, target, s, argc, argv);
      return;
    // A_GIMME and any other code gets the whole message.
    default: call_gimme(m.fn, target, s, argc, argv); return;
  }
}

// Opaque flags make a patch set a silent no-op. Low flags always queue, and plain defer or usurp
// queue only off the main thread; otherwise the set runs synchronously.
void patch_set(void* box, void* holder, t_object* attr, long argc, t_atom* argv) {
  long flags = attr_flags(attr);
  if (flags & (ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER)) return;
  t_symbol* name = attr_name(attr);
  bool usurp = (flags & (ATTR_SET_USURP_LOW | ATTR_SET_USURP)) != 0;
  bool low = (flags & (ATTR_SET_USURP_LOW | ATTR_SET_DEFER_LOW)) != 0;
  bool deferred = (flags & (ATTR_SET_USURP | ATTR_SET_DEFER)) != 0 && !on_main_thread();
  if (low || deferred) {
    queue_call(run_attr_set, holder, name, argc, argv, attr, usurp, kAttrSet, box);
    return;
  }
  attr_set(holder, attr, argc, argv, Caller::Patch);
}

void patch_get(void* box, void* holder, t_object* attr) {
  long flags = attr_flags(attr);
  if (flags & (ATTR_GET_OPAQUE | ATTR_GET_OPAQUE_USER)) return;
  t_symbol* name = attr_name(attr);
  bool usurp = (flags & (ATTR_GET_USURP_LOW | ATTR_GET_USURP)) != 0;
  bool low = (flags & (ATTR_GET_USURP_LOW | ATTR_GET_DEFER_LOW)) != 0;
  bool deferred = (flags & (ATTR_GET_USURP | ATTR_GET_DEFER)) != 0 && !on_main_thread();
  if (low || deferred) {
    // The box is the queued target and the holder goes in the trailing argument; run_attr_get
    // ignores its extra and resolves the attribute again when it runs.
    queue_call(run_attr_get, box, name, 0, nullptr, nullptr, usurp, kAttrGet, holder);
    return;
  }
  run_attr_get(box, name, 0, nullptr, nullptr);
}

}  // namespace

// box_new calls this with the class before running the constructor and with nulls afterwards.
void set_constructing_box(t_class* c, t_object* patcher) {
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  constructing().c = c;
  constructing().patcher = patcher;
}

// Only the class being constructed gets the patcher; an object of any other class allocated during
// the constructor gets nullptr.
t_object* constructing_patcher_for(t_class* c) {
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  return c && constructing().c == c ? constructing().patcher : nullptr;
}

}  // namespace tzhost_impl

using namespace tzhost_impl;

namespace tzhost_api {

// Sets unknown_class only when the class is missing or has no constructor. If the constructor
// returns nothing, or its first type isn't handled below, the result is nullptr with unknown_class
// still false. A GIMME constructor receives the class symbol as its message name.
t_object* box_new(const std::string& classname, long argc, t_atom* argv, bool* unknown_class) {
  if (unknown_class) *unknown_class = false;
  t_class* c = find_box_class(gensym(classname.c_str()));
  if (!c || !c->mnew) {
    if (unknown_class) *unknown_class = true;
    return nullptr;
  }
  t_object* patcher = current_top_patcher();
  set_constructing_box(c, patcher);
  void* x = nullptr;
  short t = c->ctor_types.empty() ? static_cast<short>(A_NOTHING) : c->ctor_types[0];
  // A negative count or a null argv is treated as no arguments.
  if (argc < 0 || !argv) argc = 0;
  switch (t) {
    case A_NOTHING: x = box_as<void* (*)()>(c->mnew)(); break;
    case A_GIMME: x = box_as<void* (*)(t_symbol*, long, t_atom*)>(c->mnew)(c->sym, argc, argc ? argv : nullptr); break;
    case A_LONG:
    case A_DEFLONG: x = box_as<void* (*)(t_atom_long)>(c->mnew)(argc ? atom_getlong(argv) : 0); break;
    case A_SYM:
    case A_DEFSYM: x = box_as<void* (*)(t_symbol*)>(c->mnew)(argc ? atom_getsym(argv) : gensym("")); break;
    default: x = nullptr; break;
  }
  // Cleared before the liveness check, so a failed construction leaves no stale class behind.
  set_constructing_box(nullptr, nullptr);
  // Rejects any pointer the constructor returned that allocate_object did not register.
  if (!is_live(x)) return nullptr;
  t_object* p = nullptr;
  // Stores `#P` only when the lookup fails; allocate_object has normally set it already through
  // constructing_patcher_for.
  if (patcher && object_obex_lookup(x, gensym("#P"), &p) != MAX_ERR_NONE) object_obex_store(x, gensym("#P"), patcher);
  return static_cast<t_object*>(x);
}

// Resolution order: the box's own callable method, then an attribute on the box or its Jitter
// object, then `get<name>`, then the Jitter object's callable method, then the default mop
// `clear`, else an error. For example, `getdim` with no method of that name resolves `dim` and
// reads it.
void box_message(t_object* box, t_symbol* s, long argc, t_atom* argv) {
  t_class* c = class_of(box);
  if (!c || !s) return;
  if (argc < 0 || !argv) argc = 0;
  if (const MethodEntry* m = find_method(c, s)) {
    if (patch_callable(*m)) {
      // The entry is copied so the call doesn't depend on the class table staying unchanged while
      // it runs.
      MethodEntry entry = *m;
      dispatch(box, box, entry, s, argc, argv);
      return;
    }
  }
  void* holder = nullptr;
  if (t_object* attr = resolve_attr(box, s, &holder)) {
    patch_set(box, holder, attr, argc, argv);
    return;
  }
  // Requires a fourth character, so a bare `get` never counts as a getter.
  if (std::strncmp(s->s_name, "get", 3) == 0 && s->s_name[3]) {
    if (t_object* attr = resolve_attr(box, gensym(s->s_name + 3), &holder)) {
      patch_get(box, holder, attr);
      return;
    }
  }
  ObjectData* d = data_of(box);
  if (d && d->jitob && d->jitob != box) {
    if (const MethodEntry* m = find_method(class_of(d->jitob), s)) {
      if (patch_callable(*m)) {
        MethodEntry entry = *m;
        dispatch(box, d->jitob, entry, s, argc, argv);
        return;
      }
    }
  }
  // MOP-wrapped classes get a default `clear` unless their flags say they handle it themselves.
  if (c->mop_wrapped && s == gensym("clear") && !(c->mop_flags & MAX_JIT_MOP_FLAGS_OWN_CLEAR)) {
    mop_clear_outputs(box);
    return;
  }
  object_error(box, "doesn't understand \"%s\"", s->s_name);
}

void box_free(t_object* box) { free_object(box, true); }

// A box has at least one inlet: a MOP input count of 0 or 1 gives 1, and 3 gives 3.
long box_inlet_count(t_object* box) {
  if (!is_live(box)) return 0;
  long inputs = mop_input_count(box);
  return inputs > 1 ? inputs : 1;
}

// Calls the class's assist method with four words (null, direction, index, text buffer). The
// buffer is zeroed and terminated at ASSIST_TEXT_MAX, so overlong text is cut. With no assist
// method the result is empty.
std::string box_assist(t_object* box, long direction, long index) {
  const MethodEntry* m = find_method(class_of(box), gensym("assist"));
  if (!m) return std::string();
  char text[ASSIST_TEXT_MAX + 1];
  std::memset(text, 0, sizeof text);
  MethodEntry entry = *m;
  void* words[4] = {nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(direction)),
                    reinterpret_cast<void*>(static_cast<intptr_t>(index)), text};
  call_method_words(entry, box, gensym("assist"), 4, words);
  text[ASSIST_TEXT_MAX] = '\0';
  return text;
}

// Each attribute appears twice, as `name` and `getname`; names shared by the box and Jitter
// classes are not de-duplicated.
std::vector<std::string> box_message_names(t_object* box) {
  std::vector<std::string> names;
  t_class* c = class_of(box);
  if (!c) return names;
  ObjectData* d = data_of(box);
  t_class* jit = d && d->jitob && d->jitob != box ? class_of(d->jitob) : nullptr;
  for (t_class* k : {c, jit}) {
    if (!k) continue;
    for (const auto& m : k->methods) {
      if (patch_callable(m.second)) names.push_back(m.first->s_name);
    }
    for (t_object* attr : k->attrs) {
      names.push_back(attr_name(attr)->s_name);
      names.push_back(std::string("get") + attr_name(attr)->s_name);
    }
  }
  return names;
}

// Unlike box_message_names, this lists uncallable methods too, flagged, along with whether each
// comes from the Jitter class.
std::vector<BoxMethod> box_methods(t_object* box) {
  std::vector<BoxMethod> out;
  t_class* c = class_of(box);
  if (!c) return out;
  ObjectData* d = data_of(box);
  t_class* jit = d && d->jitob && d->jitob != box ? class_of(d->jitob) : nullptr;
  for (t_class* k : {c, jit}) {
    if (!k) continue;
    for (const auto& m : k->methods) out.push_back({m.first->s_name, k == jit, patch_callable(m.second)});
  }
  return out;
}

}  // namespace tzhost_api
