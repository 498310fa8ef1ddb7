// The COM base interface and the task allocator.
#pragma once

#include "win/types.h"

extern "C" const IID IID_IUnknown;

struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
  // Interfaces are released, never deleted through the base.
 protected:
  ~IUnknown() = default;
};

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106)

extern "C" {
void* CoTaskMemAlloc(size_t cb);
void CoTaskMemFree(void* pv);
HRESULT CoInitializeEx(void* reserved, DWORD coinit);
void CoUninitialize(void);
}
