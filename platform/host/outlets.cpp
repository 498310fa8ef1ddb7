// Outlets. An outlet made later sits to the left of those made before it;
// every outlet call goes to the sink with its index counted from the left.
#include <unordered_set>

#include "host_internal.h"
#include "host_objects.h"

namespace tzhost_impl {

// creation_index is the outlet's position in its owner's outlet vector when it was made, so the
// first outlet made has 0.
struct Outlet {
  t_object* owner;
  long creation_index;
};

namespace {

// live holds every outlet not yet freed, so emit can reject stale pointers. The one sink is shared
// by all outlets.
struct OutletState {
  std::mutex lock;
  std::unordered_set<Outlet*> live;
  tzhost_api::OutletSink sink;
};

OutletState& outlet_state() {
  // The state is allocated once and never deleted, so it stays usable however late it is reached.
  static OutletState* s = new OutletState;
  return *s;
}

void* emit(void* o, t_symbol* s, long argc, const t_atom* argv) {
  auto* outlet = static_cast<Outlet*>(o);
  tzhost_api::OutletSink sink;
  long index = 0;
  t_object* owner = nullptr;
  {
    std::lock_guard<std::mutex> guard(outlet_state().lock);
    // Both a freed outlet and an unknown outlet are turned away here, under the outlet lock.
    if (!outlet || !outlet_state().live.count(outlet)) return nullptr;
    owner = outlet->owner;
    // The sink is copied so it can be called after both locks are released.
    sink = outlet_state().sink;
  }
  ObjectData* d = data_of(owner);
  if (!d) return nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(model_lock());
    // The index is counted from the left. With 3 outlets, the first one made (creation_index 0)
    // gets index 2, and the last one made gets index 0.
    index = static_cast<long>(d->outlets.size()) - 1 - outlet->creation_index;
  }
  // A negative count is passed on as 0, and argv is passed as null when there are no atoms.
  if (sink) sink(owner, index, s, argc < 0 ? 0 : argc, argc > 0 ? argv : nullptr);
  return nullptr;
}

}  // namespace

void free_outlets(ObjectData* d) {
  if (!d) return;
  std::vector<Outlet*> outlets;
  {
    std::lock_guard<std::recursive_mutex> guard(model_lock());
    // The vector is swapped out so the object's outlet list empties at once. Each outlet then
    // leaves live before it is deleted, so a later emit on it returns without sending.
    outlets.swap(d->outlets);
  }
  std::lock_guard<std::mutex> guard(outlet_state().lock);
  for (Outlet* o : outlets) {
    outlet_state().live.erase(o);
    delete o;
  }
}

}  // namespace tzhost_impl

using namespace tzhost_impl;

extern "C" {

void* outlet_new(void* x, const char* type) {
  ObjectData* d = data_of(x);
  if (!d) return nullptr;
  auto* o = new Outlet{static_cast<t_object*>(x), 0};
  {
    std::lock_guard<std::recursive_mutex> guard(model_lock());
    o->creation_index = static_cast<long>(d->outlets.size());
    d->outlets.push_back(o);
  }
  std::lock_guard<std::mutex> guard(outlet_state().lock);
  outlet_state().live.insert(o);
  return o;
}

void* outlet_bang(void* o) { return emit(o, gensym("bang"), 0, nullptr); }

void* outlet_int(void* o, t_atom_long n) {
  t_atom a{};
  atom_setlong(&a, n);
  return emit(o, gensym("int"), 1, &a);
}

void* outlet_float(void* o, double f) {
  t_atom a{};
  atom_setfloat(&a, f);
  return emit(o, gensym("float"), 1, &a);
}

void* outlet_list(void* o, t_symbol* s, long ac, t_atom* av) { return emit(o, gensym("list"), ac, av); }

// A null selector is sent as the empty symbol.
void* outlet_anything(void* o, t_symbol* s, long ac, t_atom* av) { return emit(o, s ? s : gensym(""), ac, av); }

}  // extern "C"

namespace tzhost_api {

void set_outlet_sink(OutletSink sink) {
  std::lock_guard<std::mutex> guard(outlet_state().lock);
  outlet_state().sink = std::move(sink);
}

long box_outlet_count(t_object* box) {
  ObjectData* d = data_of(box);
  if (!d) return 0;
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  return static_cast<long>(d->outlets.size());
}

}  // namespace tzhost_api
