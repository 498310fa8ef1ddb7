// Small routines the sensor side uses: named matrices for the face model
// and attribute-change notices for the box's inspector.
#include "object/max_jit_tz_orvane.h"

HRESULT new_registered_matrix(t_jit_matrix_info* info, void** matrix, t_symbol** name, void** data) {
  if (!info || !matrix || !name || !data) return E_POINTER;
  void* m = jit_object_new(_jit_sym_jit_matrix, info);
  if (!m) return E_NOINTERFACE;

  t_symbol* unique = jit_symbol_unique();
  void* registered = unique ? jit_object_register(m, unique) : nullptr;
  if (!registered || registered != m) {
    // Another object already holds the name: ours was never registered.
    jit_object_free(m);
    return E_FAIL;
  }
  if (jit_attr_setsym(m, _jit_sym_matrixname, unique) != JIT_ERR_NONE) {
    jit_object_unregister(m);
    jit_object_free(m);
    return E_FAIL;
  }
  void* bytes = nullptr;
  jit_object_method(m, _jit_sym_getdata, &bytes);
  if (!bytes) {
    jit_object_unregister(m);
    jit_object_free(m);
    return E_POINTER;
  }
  *matrix = m;
  *name = unique;
  *data = bytes;
  return S_OK;
}

t_max_err notify_attr_modified(void* x, t_symbol* name) {
  if (!x || !name) return MAX_ERR_INVALID_PTR;
  t_object* attr = object_attr_get(x, name);
  if (!attr) return MAX_ERR_INVALID_PTR;
  return object_notify(x, _sym_attr_modified, attr);
}
