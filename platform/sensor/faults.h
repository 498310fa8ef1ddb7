// The fault table and the gate every simulated call passes first.
#pragma once

#include <string>
#include <vector>

#include "ledger.h"
#include "tz_windows.h"

namespace tzsensor {

// What a call does after passing the gate: its normal work, fail with an
// HRESULT, or succeed with cleared outputs.
class Gate {
 public:
  enum class Mode { Proceed, Fail, Null };
  Gate(Mode mode, HRESULT hr) : mode_(mode), hr_(hr) {}
  bool proceed() const { return mode_ == Mode::Proceed; }
  // The result to return when not proceeding: the injected failure, or
  // S_OK for a null answer.
  HRESULT result() const { return mode_ == Mode::Fail ? hr_ : S_OK; }

 private:
  Mode mode_;
  HRESULT hr_;
};

// Counts the call, refuses a call on a freed object (reported, E_UNEXPECTED)
// and applies the fault set for `call`, if any. `self` is null for the
// runtime's free functions.
Gate enter(const LedgerEntry* self, const char* call);

void reset_faults_and_counts();

// The audio beam's calls, listed with the sensor's own.
const std::vector<std::string>& audio_call_names();

// A call that hands out a new object: `make` returns it with the caller's
// reference, or null when out of memory.
template <class Object, class Make>
HRESULT hand_out(const LedgerEntry* self, const char* call, Object** out, Make make) {
  Gate gate = enter(self, call);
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
template <class Object, class Make>
HRESULT hand_out_or_none(const LedgerEntry* self, const char* call, Object** out, bool available, Make make) {
  Gate gate = enter(self, call);
  if (out) *out = nullptr;
  if (!gate.proceed()) return gate.result();
  if (!out) return E_POINTER;
  if (!available) return S_OK;
  Object* made = make();
  if (!made) return E_OUTOFMEMORY;
  *out = made;
  return S_OK;
}

// A call that answers one value.
template <class T, class Value>
HRESULT answer(const LedgerEntry* self, const char* call, T* out, Value value) {
  Gate gate = enter(self, call);
  if (out) *out = T{};
  if (!gate.proceed()) return gate.result();
  if (!out) return E_POINTER;
  *out = value();
  return S_OK;
}

}  // namespace tzsensor
