// What every object of the speech platform shares: its place in the ledger,
// its reference count, and the gate each call passes (count, faults).
#pragma once

#include <cstdint>
#include <string>

#include "speech/sapi.h"
#include "tz_windows.h"
#include "tzcom/runtime.h"

namespace tzspeech {

tzcom::Runtime& runtime();

// Every object's place in the platform's ledger (references, tombstone).
// Cleanup belongs in on_final_release: a freed object's memory stays as a
// tombstone, so a late call is reported instead of touching freed memory.
class Tracked : public tzcom::LedgerEntry {
 public:
  explicit Tracked(const char* interface_name) : LedgerEntry(tzspeech::runtime(), interface_name, this) {}
};

// COM glue: QueryInterface answers IUnknown and the object's own interfaces.
#define TZSPEECH_UNKNOWN(PRIMARY)                                               \
  ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }               \
  ULONG STDMETHODCALLTYPE Release() override { return release(); }              \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {  \
    if (!ppv) return E_POINTER;                                                 \
    *ppv = nullptr;                                                             \
    if (riid != IID_IUnknown && !answers(riid)) return E_NOINTERFACE;           \
    if (add_ref() == 0) return E_UNEXPECTED;                                    \
    *ppv = static_cast<PRIMARY*>(this);                                         \
    return S_OK;                                                                \
  }

enum class Gate { Proceed, Fail, Null };
// Counts the call and applies its fault: Proceed, or Fail with `hr`, or
// Null (succeed with empty outputs). With `self`, a call on a freed object
// is reported and fails with E_UNEXPECTED.
Gate enter(const Tracked* self, const char* call, HRESULT& hr);
inline Gate enter(const char* call, HRESULT& hr) { return enter(nullptr, call, hr); }

// Releases a held interface and clears the pointer.
template <class T>
void drop(T*& p) {
  if (!p) return;
  T* held = p;
  p = nullptr;
  held->Release();
}

std::string utf8(LPCWSTR text);
std::u16string utf16(const std::string& text);
// A copy from the task allocator.
LPWSTR task_string(const std::u16string& text);

}  // namespace tzspeech
