// The IUnknown part shared by every object of the runtime: references go
// through the ledger, and QueryInterface answers IUnknown.
#pragma once

#include "ledger.h"
#include "tz_kinect.h"

namespace tzface {

template <class Interface>
class ComObject : public Interface, public LedgerEntry {
 public:
  explicit ComObject(const char* interface_name)
      : LedgerEntry(interface_name, static_cast<Interface*>(this)) {}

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

}  // namespace tzface
