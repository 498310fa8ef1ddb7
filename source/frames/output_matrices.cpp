/*
 * Builds the Jitter object's output matrices from its attributes. output_shape reads the map,
 * resolution and type attributes into an OutputShape. output_matrix_info and output_buffer_size
 * turn that shape into matrix info and a byte count. jit_tz_orvane_rebuild_outputs swaps each mop
 * output's matrix for a data-referenced one over the matching entry of x->outbuffers. The rebuild
 * locks every output first, then replaces them in index order until one fails, then puts each
 * output's earlier lock state back on whatever matrix the output holds at the end.
 */
#include "frames/output_matrices.h"

#include <cstring>

#include "frames/aligned_buffer.h"
#include "object/max_jit_tz_orvane.h"

namespace {

// Swaps the matrix behind one mop output for a new one of `shape`. The old
// matrix is freed only once the output holds the new one, so that a failure
// leaves the output with a matrix that still exists.
HRESULT replace_output_matrix(t_jit_tz_orvane* x, void* mop, int index, const OutputShape& shape) {
  t_max_jit_tz_orvane* wrapper = x->maxwrapper;
  // Mop outputs are numbered from 1, so output index 0 is mop output 1.
  void* io = jit_object_method(mop, _jit_sym_getoutput, static_cast<long>(index + 1));
  if (!io) return E_FAIL;
  t_symbol* name = object_attr_getsym(io, _jit_sym_matrixname);
  if (!name || name == _jit_sym_nothing) return E_FAIL;
  // The wrapper is detached from the name before the old matrix is unregistered, which leaves the
  // name free for the new matrix to take.
  if (jit_object_detach(name, wrapper) != JIT_ERR_NONE) return E_FAIL;
  void* old = jit_object_method(io, _jit_sym_getmatrix);
  if (!old) return E_FAIL;
  if (jit_object_unregister(old) != JIT_ERR_NONE) return E_FAIL;

  t_jit_matrix_info info;
  output_matrix_info(shape, &info);
  void* fresh = jit_object_new(_jit_sym_jit_matrix, &info);
  bool installed = false;
  // The matrix counts as installed only when four steps succeed in order: it exists, registering
  // it under the old name returns the new matrix itself, the output takes the name, and the output
  // accepts the matrix.
  if (fresh && jit_object_register(fresh, name) == fresh && object_attr_setsym(io, _jit_sym_matrixname, name) == 0 &&
      reinterpret_cast<t_jit_err>(jit_object_method(io, _jit_sym_matrix, fresh)) == JIT_ERR_NONE) {
    installed = true;
  }
  if (!installed) {
    // Put the old matrix back under its name.
    if (fresh) jit_object_free(fresh);
    jit_object_register(old, name);
    jit_object_attach(name, wrapper);
    return E_FAIL;
  }
  jit_object_free(old);
  if (!jit_object_attach(name, wrapper)) return E_FAIL;

  void** buffer = &x->outbuffers[index];
  HRESULT hr = realloc_aligned_buffer(buffer, output_buffer_size(shape));
  if (FAILED(hr)) return hr;
  // The memset is skipped when the buffer pointer is null. The new matrix is data-referenced, so
  // it reads and writes this buffer, which the data message hands to it.
  if (*buffer) std::memset(*buffer, 0, output_buffer_size(shape));
  jit_object_method(fresh, _jit_sym_data, *buffer);
  return S_OK;
}

}  // namespace

long element_size(t_symbol* type) {
  if (type == _jit_sym_char) return 1;
  if (type == _jit_sym_long || type == _jit_sym_float32) return 4;
  if (type == _jit_sym_float64) return 8;
  return 0;
}

// Depth, infrared, player and point-cloud outputs share the depth geometry, which depthmapres
// switches to the colour dimensions; the colour output picks its own from colormapres.
OutputShape output_shape(const t_jit_tz_orvane* x, int index) {
  const bool depthFull = x->depthmapres == kDepthRes1920;
  const long depthW = depthFull ? kColorWidth : kDepthWidth;
  const long depthH = depthFull ? kColorHeight : kDepthHeight;
  switch (index) {
    case kOutputDepth:
      return {x->depthmap != 0, x->type, 1, depthW, depthH};
    case kOutputColor: {
      const bool colorFull = x->colormapres == kColorRes1920;
      long width = colorFull ? kColorWidth : kDepthWidth;
      if (x->colormap == 3) width /= 2;  // UYVY: two pixels per cell
      // colormap 4 gives 3 planes and every other colormap gives 4. With colormap 3 at full
      // resolution the width is kColorWidth / 2.
      return {x->colormap != 0, x->colortype, x->colormap == 4 ? 3L : 4L, width,
              colorFull ? kColorHeight : kDepthHeight};
    }
    case kOutputInfrared:
      return {x->irmap != 0, x->irtype, 1, depthW, depthH};
    case kOutputPlayer:
      return {x->playermap != 0, _jit_sym_long, 1, depthW, depthH};
    default:
      // Any other index takes the point-cloud shape: float32, with 3 planes when pointcloud is 1
      // and 4 otherwise.
      return {x->pointcloud != 0, _jit_sym_float32, x->pointcloud == 1 ? 3L : 4L, depthW, depthH};
  }
}

void output_matrix_info(const OutputShape& shape, t_jit_matrix_info* info) {
  jit_matrix_info_default(info);
  info->type = shape.type;
  info->flags = JIT_MATRIX_DATA_REFERENCE | JIT_MATRIX_DATA_FLAGS_USE;
  info->dimcount = 2;
  info->dim[0] = shape.width;
  info->dim[1] = shape.height;
  info->planecount = shape.planecount;
  // Packed strides, for example float32 with 4 planes over 512 x 424: dimstride 4 x 4 = 16, then
  // 16 x 512 = 8192, and size 8192 x 424 = 3473408.
  info->dimstride[0] = element_size(shape.type) * shape.planecount;
  info->dimstride[1] = info->dimstride[0] * shape.width;
  info->size = info->dimstride[1] * shape.height;
}

size_t output_buffer_size(const OutputShape& shape) {
  // Each factor is widened to size_t before the multiply, so the product is taken in size_t. An
  // unknown type gives 0 through element_size.
  if (!shape.enabled) return 0;
  return static_cast<size_t>(element_size(shape.type)) * static_cast<size_t>(shape.planecount) *
         static_cast<size_t>(shape.width) * static_cast<size_t>(shape.height);
}

bool jit_tz_orvane_rebuild_outputs(t_jit_tz_orvane* x) {
  if (!x || !x->maxwrapper) return false;
  t_max_jit_tz_orvane* wrapper = x->maxwrapper;
  // While pointcloud is 0 the last output index is skipped everywhere below.
  const int count = x->pointcloud ? kOutputCount : kOutputCount - 1;

  void* matrices[kOutputCount] = {};
  for (int i = 0; i < count; ++i) {
    matrices[i] = max_jit_mop_getoutput(wrapper, i + 1);
    if (!matrices[i]) return false;
  }
  void* mop = max_jit_obex_adornment_get(wrapper, _jit_sym_jit_mop);
  if (!mop) return false;

  t_ptr_int locks[kOutputCount] = {};
  for (int i = 0; i < count; ++i) {
    // The lock call returns the matrix's earlier lock state, which is saved so it can be put back
    // after the swap.
    locks[i] = reinterpret_cast<t_ptr_int>(jit_object_method(matrices[i], _jit_sym_lock, 1L));
  }

  OutputShape shapes[kOutputCount];
  // All shapes are read from the attributes before any output changes.
  for (int i = 0; i < count; ++i) shapes[i] = output_shape(x, i);

  HRESULT result = S_OK;
  for (int i = 0; i < count && SUCCEEDED(result); ++i) result = replace_output_matrix(x, mop, i, shapes[i]);

  for (int i = 0; i < count; ++i) {
    // The output is looked up again because a successful replacement leaves a different matrix
    // there, and the saved state goes onto that one.
    void* current = max_jit_mop_getoutput(wrapper, i + 1);
    if (current) jit_object_method(current, _jit_sym_lock, static_cast<long>(locks[i]));
  }
  return SUCCEEDED(result);
}
