// The IUnknown part shared by the runtimes' objects: references go through
// the ledger of the runtime `owner()` names, and QueryInterface answers
// IUnknown. A runtime names its own as
//   template <class I> using ComObject = tzcom::ComObject<I, runtime>;
#pragma once

#include "tzcom/runtime.h"

namespace tzcom {

template <class Interface, Runtime& (*owner)()>
class ComObject : public Interface, public LedgerEntry {
 public:
  explicit ComObject(const char* interface_name)
      : LedgerEntry(owner(), interface_name, static_cast<Interface*>(this)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(riid == IID_IUnknown)) return E_NOINTERFACE;
    if (add_ref() == 0) return E_UNEXPECTED;
    *object = static_cast<IUnknown*>(static_cast<Interface*>(this));
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }
};

}  // namespace tzcom
