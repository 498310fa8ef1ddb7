// Jitter matrices: class "jit_matrix".
//
// Created with jit_object_new(gensym("jit_matrix"), &info). Without
// JIT_MATRIX_DATA_REFERENCE the matrix allocates and owns zeroed data of
// info.size bytes (computed from the dimensions when JIT_MATRIX_DATA_FLAGS_USE
// is clear: packed strides, dimstride[0] = element size x planecount);
// with it the matrix has no data until the "data" method gives it some, and
// never frees data it was given.
//
// Methods (jit_object_method):
//   "getinfo" (t_jit_matrix_info* out)        -> t_jit_err
//   "setinfo" / "setinfo_ex" (const t_jit_matrix_info* in) -> t_jit_err
//        the new shape; an owning matrix reallocates (zeroed) data
//   "getdata" (void** out)                    -> t_jit_err; *out may be null
//   "data" (void* data)                       -> t_jit_err; reference
//        matrices only (JIT_ERR_GENERIC otherwise)
//   "lock" (long state)                       -> the previous state (0 or 1)
//        as a pointer-sized integer; a state of -1 only reads it
//   "clear"                                   -> t_jit_err; zeroes the data
// Attributes: "matrixname" (symbol; the name the matrix is known by),
// "type" (symbol), "planecount" (long), "dim" (long array), read-only
// except "matrixname".
#pragma once

#include "jit/common.h"

#define JIT_MATRIX_MAX_DIMCOUNT 32
#define JIT_MATRIX_MAX_PLANECOUNT 32

#define JIT_MATRIX_DATA_HANDLE 0x00000002
#define JIT_MATRIX_DATA_REFERENCE 0x00000004    // the matrix does not own its data
#define JIT_MATRIX_DATA_PACK_TIGHT 0x00000008
#define JIT_MATRIX_DATA_FLAGS_USE 0x00008000    // use the given dimstride and size

struct t_jit_matrix_info {
  long size;                                // bytes of data
  t_symbol* type;                           // "char", "long", "float32", "float64"
  long flags;                               // JIT_MATRIX_DATA_*
  long dimcount;
  long dim[JIT_MATRIX_MAX_DIMCOUNT];        // dim[0] width, dim[1] height, ...
  long dimstride[JIT_MATRIX_MAX_DIMCOUNT];  // bytes per step of each dimension
  long planecount;
};

extern "C" {

// A zeroed info with dimcount 1, dim[0] 1, planecount 1, type "char".
void jit_matrix_info_default(t_jit_matrix_info* info);

}  // extern "C"
