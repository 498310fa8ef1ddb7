/*
 * Implements IUnknown for RefCounted: QueryInterface hands out only the IUnknown pointer with a
 * new reference, and Release deletes the object once its own decrement reaches zero.
 */
#include "common/refcounted.h"

HRESULT STDMETHODCALLTYPE RefCounted::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (riid != IID_IUnknown) return E_NOINTERFACE;
  AddRef();
  *ppv = static_cast<IUnknown*>(this);
  return S_OK;
}

ULONG STDMETHODCALLTYPE RefCounted::AddRef() { return refcount_.Increment(); }

ULONG STDMETHODCALLTYPE RefCounted::Release() {
  const ULONG left = refcount_.Decrement();
  if (left == 0) delete this;
  return left;
}
