// Parallel per-row calculation over matrices.
//
// The host splits the rows (dimension 1) of a matrix of 2 or more dimensions
// into bands of whole rows and calls the function once per band:
//   fn(void* data, long dimcount, long* dim, long planecount,
//      t_jit_matrix_info* minfo1, char* bp1, ...,   // one pair per matrix
//      t_jit_parallel_ndim_worker* para)
// For a band, dim[1] is its row count and every data pointer points at the
// band's first row (data + offset[1] x dimstride[1]; a null pointer stays
// null); para->offset[1] is the band's first row. A 1-dimensional matrix is
// one band with offset 0.
//
// Bands: a matrix of fewer than 4096 cells (dim[0] x dim[1]) or fewer than 2
// rows is one band; otherwise the rows are split into n bands, 4 for each
// thread that takes part (at most one per row), band b holding rows
// [b x rows / n, (b + 1) x rows / n). The calling thread and up
// to 3 host worker threads (from a pool started once and shared by all
// callers) each claim bands one at a time until none is left, so the split
// does not depend on which thread wakes first; the call returns when every
// band is done. A worker waits awake for 200 us after a call before it
// sleeps, so calls that follow one another find it ready. Several threads
// may call at the same time. The flags are unused.
#pragma once

#include "jit/common.h"
#include "jit/matrix.h"

struct t_jit_parallel_ndim_worker {
  long workerid;                             // 0 .. band count - 1
  long workercount;
  long offset[JIT_MATRIX_MAX_DIMCOUNT];      // first cell of the band in each dimension
  long extent[JIT_MATRIX_MAX_DIMCOUNT];      // cells of the band in each dimension
};

extern "C" {

void jit_parallel_ndim_simplecalc1(method fn, void* data, long dimcount, long* dim, long planecount,
                                   t_jit_matrix_info* minfo1, char* bp1, long flags1);
void jit_parallel_ndim_simplecalc2(method fn, void* data, long dimcount, long* dim, long planecount,
                                   t_jit_matrix_info* minfo1, char* bp1, t_jit_matrix_info* minfo2, char* bp2,
                                   long flags1, long flags2);
void jit_parallel_ndim_simplecalc4(method fn, void* data, long dimcount, long* dim, long planecount,
                                   t_jit_matrix_info* minfo1, char* bp1, t_jit_matrix_info* minfo2, char* bp2,
                                   t_jit_matrix_info* minfo3, char* bp3, t_jit_matrix_info* minfo4, char* bp4,
                                   long flags1, long flags2, long flags3, long flags4);

}  // extern "C"
