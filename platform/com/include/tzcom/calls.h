// The shapes of a simulated call after its gate. `caller` is the object
// whose method this is, or the runtime for its free functions.
#pragma once

#include "tzcom/runtime.h"

namespace tzcom {

inline Gate enter(const LedgerEntry* self, const char* call) { return self->runtime().enter(self, call); }
inline Gate enter(Runtime& runtime, const char* call) { return runtime.enter(nullptr, call); }

// A call that hands out a new object: `make` returns it with the caller's
// reference, or null when out of memory.
template <class Caller, class Object, class Make>
HRESULT hand_out(Caller&& caller, const char* call, Object** out, Make make) {
  Gate gate = enter(caller, call);
  if (out) *out = nullptr;
  if (!gate.proceed()) return gate.result();
  if (!out) return E_POINTER;
  Object* made = make();
  if (!made) return E_OUTOFMEMORY;
  *out = made;
  return S_OK;
}

// A call that hands out a new object when `available`, else a null
// pointer with S_OK.
template <class Caller, class Object, class Make>
HRESULT hand_out_or_none(Caller&& caller, const char* call, Object** out, bool available, Make make) {
  if (available) return hand_out(caller, call, out, make);
  Gate gate = enter(caller, call);
  if (out) *out = nullptr;
  if (!gate.proceed()) return gate.result();
  return out ? S_OK : E_POINTER;
}

// A call that answers one value.
template <class Caller, class T, class Value>
HRESULT answer(Caller&& caller, const char* call, T* out, Value value) {
  Gate gate = enter(caller, call);
  if (out) *out = T{};
  if (!gate.proceed()) return gate.result();
  if (!out) return E_POINTER;
  *out = value();
  return S_OK;
}

}  // namespace tzcom
