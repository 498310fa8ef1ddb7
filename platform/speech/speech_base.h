// What every object of the speech platform shares: its place in the ledger,
// its reference count, and the gate each call passes (count, faults).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "speech/sapi.h"
#include "tz_windows.h"

namespace tzspeech {

class Tracked {
 public:
  explicit Tracked(const char* interface_name);
  virtual ~Tracked();
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;
  ULONG add_ref();
  ULONG release();
  // AddRef unless the object is already being destroyed.
  bool try_add_ref();
  std::string label() const;

 private:
  const char* name_;
  uint64_t id_;
  std::atomic<uint32_t> refs_{1};
};

// COM glue: QueryInterface answers IUnknown and the object's own interfaces.
#define TZSPEECH_UNKNOWN(PRIMARY)                                               \
  ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }               \
  ULONG STDMETHODCALLTYPE Release() override { return release(); }              \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {  \
    if (!ppv) return E_POINTER;                                                 \
    *ppv = nullptr;                                                             \
    if (riid != IID_IUnknown && !answers(riid)) return E_NOINTERFACE;           \
    add_ref();                                                                  \
    *ppv = static_cast<PRIMARY*>(this);                                         \
    return S_OK;                                                                \
  }

enum class Gate { Proceed, Fail, Null };
// Counts the call and applies its fault: Proceed, or Fail with `hr`, or
// Null (succeed with empty outputs).
Gate enter(const char* call, HRESULT& hr);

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
