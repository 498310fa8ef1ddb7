// The face-model buffers of an open object: one registered matrix per body
// slot (and the shared "indices" matrix) for the matrix forms of the model,
// the per-slot index bookkeeping, and the atom buffer of the face messages.
#include <algorithm>
#include <cstdint>

#include "object/jit_tz_orvane.h"
#include "object/max_jit_tz_orvane.h"
#include "object/max_open_steps.h"

namespace {

// Host memory takes sizes as a 32-bit count of bytes, and matrices count
// their cells in a 32-bit long.
constexpr uint64_t kLargest = INT32_MAX;

int32_t body_slots(const t_max_jit_tz_orvane* x) { return x->jitob ? x->jitob->bodycount : 0; }

void* new_cleared_model(uint64_t count, size_t size) {
  const uint64_t bytes = count * size;
  if (count == 0 || bytes > kLargest) return nullptr;
  return sysmem_newptrclear(static_cast<long>(bytes));
}

// A registered matrix of one dimension of `cells` cells, tightly packed.
HRESULT new_model_matrix(t_symbol* type, long planes, uint64_t cells, void** matrix, t_symbol** name, void** data) {
  // More cells than a matrix can count: the host could not make it.
  if (cells > kLargest) return E_NOINTERFACE;
  t_jit_matrix_info info;
  jit_matrix_info_default(&info);
  info.type = type;
  info.planecount = planes;
  info.dimcount = 1;
  info.dim[0] = static_cast<long>(cells);
  return new_registered_matrix(&info, matrix, name, data);
}

}  // namespace

HRESULT max_jit_tz_orvane_open_face_model(t_max_jit_tz_orvane* x) {
  if (x->face3dmodel < 3) return S_OK;
  const int32_t slots = body_slots(x);
  if (slots < 1) return E_OUTOFMEMORY;
  const uint64_t vertices = x->facevertexcount;
  const uint64_t triangleCorners = 3ull * x->facetrianglecount;
  const bool matrices = x->face3dmodel == 7 || x->face3dmodel == 8;

  if (matrices) {
    x->facematrices = static_cast<void**>(new_cleared_model(slots, sizeof(void*)));
    if (!x->facematrices) return E_OUTOFMEMORY;
    x->facematrixnames = static_cast<t_symbol**>(new_cleared_model(slots, sizeof(t_symbol*)));
    if (!x->facematrixnames) return E_OUTOFMEMORY;
    x->facematrixdata = static_cast<void**>(new_cleared_model(slots, sizeof(void*)));
    if (!x->facematrixdata) return E_OUTOFMEMORY;
  }
  if (x->face3dmodel == 8) {
    HRESULT hr =
        new_model_matrix(_jit_sym_long, 1, triangleCorners, &x->indicesmatrix, &x->indicesname, &x->indicesdata);
    if (FAILED(hr)) return hr;
  }
  if (matrices) {
    // Vertices and indices (8) or one vertex per triangle corner (7).
    const uint64_t cells = x->face3dmodel == 8 ? vertices : triangleCorners;
    for (int32_t i = 0; i < slots; ++i) {
      HRESULT hr = new_model_matrix(_jit_sym_float32, 3, cells, &x->facematrices[i], &x->facematrixnames[i],
                                    &x->facematrixdata[i]);
      if (FAILED(hr)) return hr;
    }
  }

  x->faceindicesflip = static_cast<int32_t*>(new_cleared_model(slots, sizeof(int32_t)));
  if (!x->faceindicesflip) return E_OUTOFMEMORY;
  std::fill(x->faceindicesflip, x->faceindicesflip + slots, -1);
  x->faceindicesid = static_cast<uint64_t*>(new_cleared_model(slots, sizeof(uint64_t)));
  if (!x->faceindicesid) return E_OUTOFMEMORY;
  return S_OK;
}

HRESULT max_jit_tz_orvane_open_face_atoms(t_max_jit_tz_orvane* x) {
  const uint64_t triangles = x->facetrianglecount;
  const uint64_t vertices = x->facevertexcount;
  const uint64_t count = std::max({uint64_t{98}, 9 * triangles + 2, 3 * triangles + 2, 3 * vertices + 2});
  x->atoms = static_cast<t_atom*>(new_cleared_model(count, sizeof(t_atom)));
  return x->atoms ? S_OK : E_OUTOFMEMORY;
}
