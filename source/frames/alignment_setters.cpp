#include "frames/alignment_setters.h"

#include <cmath>

#include "frames/aligned_buffer.h"
#include "frames/flip_offsets.h"
#include "frames/output_matrices.h"
#include "object/max_jit_tz_orvane.h"

namespace {

const char* const kAlignRebuildFailed = "Jitter matrix operator internally failed. tz.orvane is now unstable.";

// The read-only resolutions that go with an `align` value.
void set_resolutions(t_jit_tz_orvane* x, int64_t align) {
  x->depthmapres = align == 2 ? kDepthRes1920 : kDepthRes512;
  x->irmapres = align == 2 ? kDepthRes1920 : kDepthRes512;
  x->colormapres = align == 1 ? kColorRes512 : kColorRes1920;
}

void notify_resolutions(t_jit_tz_orvane* x) {
  if (!x->maxwrapper) return;
  notify_attr_modified(x->maxwrapper, g_sym_colormapres);
  notify_attr_modified(x->maxwrapper, g_sym_depthmapres);
  notify_attr_modified(x->maxwrapper, g_sym_irmapres);
}

// A colour pixel without a depth-sensor pixel: what the coordinate messages
// find until the first frame fills the map.
void mark_depth_points_unmapped(DepthSpacePoint* points) {
  if (!points) return;
  for (size_t i = 0; i < kDepthPointsBytes / sizeof(DepthSpacePoint); ++i) points[i] = {-INFINITY, -INFINITY};
}

void free_alignment_buffers(t_jit_tz_orvane* x) {
  free_aligned_buffer(&x->colorpoints);
  free_aligned_buffer(&x->depthincolor);
  free_aligned_buffer(&x->depthpoints);
}

// Back to no alignment: offsets, buffers and resolutions. The outputs are
// rebuilt when their shapes were made for another alignment, because the
// kernels walk the output dimensions over frames of fixed size. False when
// that rebuild failed.
bool fall_back_to_no_alignment(t_jit_tz_orvane* x, bool outputs_need_rebuild) {
  x->align = 0;
  jit_tz_orvane_update_flip_offsets(x, x->flipx, 0);
  free_alignment_buffers(x);
  set_resolutions(x, 0);
  return !outputs_need_rebuild || jit_tz_orvane_rebuild_outputs(x);
}

}  // namespace

t_jit_err jit_tz_orvane_align_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  if (argc != 1) return JIT_ERR_GENERIC;
  const t_atom_long v = atom_getlong(argv);
  if (v == x->align) return JIT_ERR_NONE;
  if (v < 0 || v > 2) return JIT_ERR_GENERIC;  // the clip filter keeps messages in range
  const char old = x->align;

  if (FAILED(realloc_aligned_buffer(&x->colorpoints, v == 1 ? kColorPointsBytes : 0)) ||
      FAILED(realloc_aligned_buffer(&x->depthincolor, v == 1 && x->depthvis != 0 ? kDepthInColorBytes : 0)) ||
      FAILED(realloc_aligned_buffer(&x->depthpoints, v == 2 ? kDepthPointsBytes : 0))) {
    if (!fall_back_to_no_alignment(x, old != 0)) {
      // The outputs may now have mixed sizes: closed, like after the rebuild
      // failure below, the object cannot run a frame step over them.
      object_error(reinterpret_cast<t_object*>(x->maxwrapper), kAlignRebuildFailed);
      if (x->maxwrapper) max_jit_tz_orvane_close(x->maxwrapper);
    }
    if (old != 0) notify_resolutions(x);
    return JIT_ERR_OUT_OF_MEM;
  }

  if (v == 2) mark_depth_points_unmapped(x->depthpoints);
  set_resolutions(x, v);
  if (jit_tz_orvane_rebuild_outputs(x)) {
    x->align = static_cast<char>(v);
    jit_tz_orvane_update_flip_offsets(x, x->flipx, v);
    notify_resolutions(x);
    return JIT_ERR_NONE;
  }

  object_error(reinterpret_cast<t_object*>(x->maxwrapper), kAlignRebuildFailed);
  // Some outputs may already have the new shapes: try to make them agree
  // with no alignment before the object can be opened again.
  fall_back_to_no_alignment(x, true);
  if (x->maxwrapper) max_jit_tz_orvane_close(x->maxwrapper);
  notify_resolutions(x);
  return JIT_ERR_GENERIC;
}

t_jit_err jit_tz_orvane_depthvis_set(t_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  if (argc != 1) return JIT_ERR_GENERIC;
  const t_atom_long v = atom_getlong(argv);
  if (v == x->depthvis) return JIT_ERR_NONE;
  if (FAILED(realloc_aligned_buffer(&x->depthincolor, v != 0 && x->align == 1 ? kDepthInColorBytes : 0))) {
    free_aligned_buffer(&x->depthincolor);
    x->depthvis = 0;
    return JIT_ERR_OUT_OF_MEM;
  }
  x->depthvis = static_cast<int32_t>(v);
  return JIT_ERR_NONE;
}
