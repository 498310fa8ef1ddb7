// Named objects, attachments and notifications.
#include <algorithm>
#include <atomic>
#include <cstdio>

#include "host_internal.h"
#include "host_objects.h"

namespace tzhost_impl {

namespace {

// names maps each name to one object. The unique counter starts at 100000000, so the first
// generated name is "u100000001".
struct RegistryState {
  std::map<t_symbol*, t_object*> names;
  std::map<void*, std::vector<void*>> clients;  // object -> its clients, in the order attached
  std::atomic<unsigned long> unique{100000000};
};

RegistryState& registry_state() {
  static RegistryState* s = new RegistryState;
  return *s;
}

// Both objects must be live. Attaching the same client twice keeps one entry.
bool attach(void* client, void* target) {
  if (!is_live(client) || !is_live(target)) return false;
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  auto& list = registry_state().clients[target];
  if (std::find(list.begin(), list.end(), client) == list.end()) list.push_back(client);
  return true;
}

void detach(void* client, void* target) {
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  auto it = registry_state().clients.find(target);
  if (it == registry_state().clients.end()) return;
  auto& list = it->second;
  list.erase(std::remove(list.begin(), list.end(), client), list.end());
  // A target left with no clients is removed from the map.
  if (list.empty()) registry_state().clients.erase(it);
}

}  // namespace

void notify_clients(void* x, t_symbol* s, void* data) {
  std::vector<void*> clients;
  t_symbol* sender_name = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(model_lock());
    auto it = registry_state().clients.find(x);
    if (it == registry_state().clients.end()) return;
    // The list is copied and the lock released before notifying, so a client may attach or detach
    // while being notified.
    clients = it->second;
    ObjectData* d = data_of(x);
    sender_name = d ? d->registered_name : nullptr;
  }
  t_symbol* notify = gensym("notify");
  for (void* client : clients) {
    const MethodEntry* m = find_method(class_of(client), notify);
    // Clients whose class has no notify method are skipped.
    if (!m) continue;
    MethodEntry entry = *m;
    // Arguments go in this order: the sender's registered name, the message, the sender and the
    // data.
    void* words[4] = {sender_name, s, x, data};
    call_method_words(entry, client, notify, 4, words);
  }
}

void forget_object(t_object* x) {
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  ObjectData* d = data_of(x);
  if (d && d->registered_name) {
    auto it = registry_state().names.find(d->registered_name);
    // The name is removed only while it still maps to x. x is then dropped both as a target and
    // from every client list.
    if (it != registry_state().names.end() && it->second == x) registry_state().names.erase(it);
    d->registered_name = nullptr;
  }
  registry_state().clients.erase(x);
  for (auto it = registry_state().clients.begin(); it != registry_state().clients.end();) {
    auto& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), static_cast<void*>(x)), list.end());
    if (list.empty()) it = registry_state().clients.erase(it);
    else ++it;
  }
}

}  // namespace tzhost_impl

namespace tzhost_api {
size_t registered_object_count() {
  std::lock_guard<std::recursive_mutex> guard(tzhost_impl::model_lock());
  return tzhost_impl::registry_state().names.size();
}
}  // namespace tzhost_api

using namespace tzhost_impl;

extern "C" {

void* jit_object_register(void* x, t_symbol* s) {
  // A null or empty name returns null.
  if (!s || s == gensym("")) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  ObjectData* d = data_of(x);
  if (!d) return nullptr;
  auto it = registry_state().names.find(s);
  // A name that is already taken returns its holder, which may be x itself, and changes nothing.
  if (it != registry_state().names.end()) return it->second;
  // x's previous name is released, so an object holds at most one name.
  if (d->registered_name) registry_state().names.erase(d->registered_name);
  registry_state().names[s] = static_cast<t_object*>(x);
  d->registered_name = s;
  return x;
}

t_jit_err jit_object_unregister(void* x) {
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  ObjectData* d = data_of(x);
  if (!d) return JIT_ERR_INVALID_PTR;
  if (d->registered_name) {
    auto it = registry_state().names.find(d->registered_name);
    // The name is removed only if it still maps to x.
    if (it != registry_state().names.end() && it->second == x) registry_state().names.erase(it);
    d->registered_name = nullptr;
  }
  return JIT_ERR_NONE;
}

void* jit_object_findregistered(t_symbol* s) {
  if (!s) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  auto it = registry_state().names.find(s);
  return it == registry_state().names.end() ? nullptr : it->second;
}

t_symbol* jit_object_findregisteredbyptr(void* x) {
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  ObjectData* d = data_of(x);
  return d ? d->registered_name : nullptr;
}

void* jit_object_attach(t_symbol* s, void* x) {
  void* target = jit_object_findregistered(s);
  // Returns null when the name is not registered or either object is not live.
  if (!target || !attach(x, target)) return nullptr;
  return target;
}

t_jit_err jit_object_detach(t_symbol* s, void* x) {
  if (!s || !x) return JIT_ERR_INVALID_PTR;
  // An unregistered name still returns JIT_ERR_NONE.
  void* target = jit_object_findregistered(s);
  if (target) detach(x, target);
  return JIT_ERR_NONE;
}

t_jit_err jit_object_notify(void* x, t_symbol* s, void* data) {
  if (!is_live(x)) return JIT_ERR_INVALID_PTR;
  notify_clients(x, s, data);
  return JIT_ERR_NONE;
}

t_max_err object_notify(void* x, t_symbol* s, void* data) {
  if (!is_live(x)) return MAX_ERR_INVALID_PTR;
  notify_clients(x, s, data);
  return MAX_ERR_NONE;
}

t_max_err object_attach_byptr(void* client, void* x) { return attach(client, x) ? MAX_ERR_NONE : MAX_ERR_INVALID_PTR; }

t_max_err object_detach_byptr(void* client, void* x) {
  if (!client || !x) return MAX_ERR_INVALID_PTR;
  detach(client, x);
  return MAX_ERR_NONE;
}

t_symbol* jit_symbol_unique(void) {
  for (;;) {
    char buf[32];
    // Names run "u100000001", "u100000002" and so on. A name that is currently registered is
    // skipped.
    std::snprintf(buf, sizeof buf, "u%09lu", registry_state().unique.fetch_add(1) + 1);
    t_symbol* s = gensym(buf);
    if (!jit_object_findregistered(s)) return s;
  }
}

}  // extern "C"
