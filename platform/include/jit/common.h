// Jitter basics: the object header, error codes, the error-code post and the
// predefined Jitter symbols.
#pragma once

#include "max/core.h"

// Jitter objects share the host object header.
typedef t_object t_jit_object;

// Jitter results are pointer-sized, so that methods returning them can be
// called through jit_object_method. 0 is success; errors are four-character
// codes ('EROR' = 0x45524F52).
typedef t_atom_long t_jit_err;

// JIT_ERR_NONE is the only success value. Every other code is nonzero, with its first character in
// the high byte, so callers should compare against JIT_ERR_NONE rather than test for one
// particular error.
#define JIT_ERR_NONE 0
// A matrix that owns its data returns this from the "data" method, because only reference matrices
// accept data from outside.
#define JIT_ERR_GENERIC 0x45524F52           // 'EROR'
#define JIT_ERR_INVALID_OBJECT 0x494E4F42    // 'INOB'
#define JIT_ERR_OBJECT_BUSY 0x4F425359       // 'OBSY'
#define JIT_ERR_OUT_OF_MEM 0x4F4D454D        // 'OMEM'
// jit_object_free returns this for a null object, and jit_object_detach returns it for a null name
// or object.
#define JIT_ERR_INVALID_PTR 0x494E5650       // 'INVP'
#define JIT_ERR_DUPLICATE 0x4455504C         // 'DUPL'
#define JIT_ERR_OUT_OF_BOUNDS 0x4F424E44     // 'OBND'
#define JIT_ERR_INVALID_INPUT 0x494E5649     // 'INVI'
#define JIT_ERR_INVALID_OUTPUT 0x494E564F    // 'INVO'
#define JIT_ERR_MISMATCH_TYPE 0x4D535450     // 'MSTP'
#define JIT_ERR_MISMATCH_PLANE 0x4D53504C    // 'MSPL'
#define JIT_ERR_MISMATCH_DIM 0x4D53444D      // 'MSDM'
#define JIT_ERR_MATRIX_UNKNOWN 0x4D545855    // 'MTXU'
#define JIT_ERR_SUPPRESS_OUTPUT 0x53505253   // 'SPRS'
#define JIT_ERR_DATA_UNAVAILABLE 0x4455564C  // 'DUVL'
#define JIT_ERR_HW_UNAVAILABLE 0x4855564C    // 'HUVL'

// Jitter's predefined symbols.
struct t_jit_common_symbols {
  // jit_object_register returns null when given this symbol, so an object can never be registered
  // under it.
  t_symbol* s_nothing;  // the empty symbol
  t_symbol* s_char;
  t_symbol* s_long;
  t_symbol* s_float32;
  t_symbol* s_float64;
  t_symbol* s_symbol;
  t_symbol* s_atom;
  t_symbol* s_atom_long;
  t_symbol* s_object;
  // This is the class name passed to jit_object_new with a t_jit_matrix_info pointer to create a
  // matrix.
  t_symbol* s_jit_matrix;
  t_symbol* s_jit_mop;
  // jit_class_findbyname always finds a host class under this name.
  t_symbol* s_jit_anim_node;
  // This is the name of the matrix "lock" method. It returns the previous state (0 or 1), and a
  // state of -1 only reads that state without changing it.
  t_symbol* s_lock;
  t_symbol* s_getdata;
  t_symbol* s_data;
  t_symbol* s_getinfo;
  t_symbol* s_setinfo;
  // A matrix handles "setinfo_ex" exactly as it handles "setinfo": an owning matrix reallocates
  // zeroed data for the new shape.
  t_symbol* s_setinfo_ex;
  t_symbol* s_clear;
  t_symbol* s_getindex;
  t_symbol* s_getsize;
  t_symbol* s_getinput;
  t_symbol* s_getoutput;
  t_symbol* s_getinputlist;
  t_symbol* s_getoutputlist;
  t_symbol* s_getmatrix;
  t_symbol* s_matrix;
  t_symbol* s_matrixname;
  t_symbol* s_matrix_calc;
  t_symbol* s_name;
  t_symbol* s_getname;
  t_symbol* s_gettype;
  t_symbol* s_type;
  t_symbol* s_dim;
  t_symbol* s_planecount;
  // An animation node sends this notification to its clients on every attribute change, with the
  // attribute object as the data.
  t_symbol* s_attr_modified;
  t_symbol* s_modified;
  t_symbol* s_free;
  // An object attached with jit_object_attach receives each notification of the registered object
  // through its method of this name.
  t_symbol* s_notify;
  // This method takes no arguments and recomputes "worldtransform" from the six placement
  // attributes listed below.
  t_symbol* s_update_node;
  // This attribute is read-only and holds 16 values in column-major order (row r, column c at
  // index 4c + r). It reflects only the last "update_node", not later attribute changes.
  t_symbol* s_worldtransform;
  t_symbol* s_position;
  // The node's own rotation is x y z w and defaults to 0 0 0 1. It is normalised only for the
  // product, and a zero quaternion counts as no rotation.
  t_symbol* s_quat;
  t_symbol* s_scale;
  // The parent's translation, rotation and scale (this field and the next two) are applied after
  // the node's own placement, each in translation, rotation, scale order.
  t_symbol* s_parentpos;
  t_symbol* s_parentquat;
  t_symbol* s_parentscale;
};

extern "C" {

// The _jit_sym_* macros below read their symbol through this function on every use instead of
// keeping a copy.
t_jit_common_symbols* jit_common_symbols_gettable(void);

// Posts the text of a Jitter error code as a console error of `x` (for
// example 'HUVL': "hardware unavailable"); an unknown code posts
// "unknown error code 0x%08x".
void jit_error_code(void* x, t_jit_err v);
// Posts "s" as a console error of `x`.
void jit_error_sym(void* x, t_symbol* s);

}  // extern "C"

// Each macro is an expression evaluated where it is used, and its suffix matches the field name
// after "s_".
#define _jit_sym_nothing (jit_common_symbols_gettable()->s_nothing)
#define _jit_sym_char (jit_common_symbols_gettable()->s_char)
#define _jit_sym_long (jit_common_symbols_gettable()->s_long)
#define _jit_sym_float32 (jit_common_symbols_gettable()->s_float32)
#define _jit_sym_float64 (jit_common_symbols_gettable()->s_float64)
#define _jit_sym_symbol (jit_common_symbols_gettable()->s_symbol)
#define _jit_sym_atom (jit_common_symbols_gettable()->s_atom)
#define _jit_sym_atom_long (jit_common_symbols_gettable()->s_atom_long)
#define _jit_sym_object (jit_common_symbols_gettable()->s_object)
#define _jit_sym_jit_matrix (jit_common_symbols_gettable()->s_jit_matrix)
#define _jit_sym_jit_mop (jit_common_symbols_gettable()->s_jit_mop)
#define _jit_sym_jit_anim_node (jit_common_symbols_gettable()->s_jit_anim_node)
#define _jit_sym_lock (jit_common_symbols_gettable()->s_lock)
#define _jit_sym_getdata (jit_common_symbols_gettable()->s_getdata)
#define _jit_sym_data (jit_common_symbols_gettable()->s_data)
#define _jit_sym_getinfo (jit_common_symbols_gettable()->s_getinfo)
#define _jit_sym_setinfo (jit_common_symbols_gettable()->s_setinfo)
#define _jit_sym_setinfo_ex (jit_common_symbols_gettable()->s_setinfo_ex)
#define _jit_sym_clear (jit_common_symbols_gettable()->s_clear)
#define _jit_sym_getindex (jit_common_symbols_gettable()->s_getindex)
#define _jit_sym_getsize (jit_common_symbols_gettable()->s_getsize)
#define _jit_sym_getinput (jit_common_symbols_gettable()->s_getinput)
#define _jit_sym_getoutput (jit_common_symbols_gettable()->s_getoutput)
#define _jit_sym_getinputlist (jit_common_symbols_gettable()->s_getinputlist)
#define _jit_sym_getoutputlist (jit_common_symbols_gettable()->s_getoutputlist)
#define _jit_sym_getmatrix (jit_common_symbols_gettable()->s_getmatrix)
#define _jit_sym_matrix (jit_common_symbols_gettable()->s_matrix)
#define _jit_sym_matrixname (jit_common_symbols_gettable()->s_matrixname)
#define _jit_sym_matrix_calc (jit_common_symbols_gettable()->s_matrix_calc)
#define _jit_sym_name (jit_common_symbols_gettable()->s_name)
#define _jit_sym_getname (jit_common_symbols_gettable()->s_getname)
#define _jit_sym_gettype (jit_common_symbols_gettable()->s_gettype)
#define _jit_sym_type (jit_common_symbols_gettable()->s_type)
#define _jit_sym_dim (jit_common_symbols_gettable()->s_dim)
#define _jit_sym_planecount (jit_common_symbols_gettable()->s_planecount)
#define _jit_sym_attr_modified (jit_common_symbols_gettable()->s_attr_modified)
#define _jit_sym_modified (jit_common_symbols_gettable()->s_modified)
#define _jit_sym_free (jit_common_symbols_gettable()->s_free)
#define _jit_sym_notify (jit_common_symbols_gettable()->s_notify)
// This expands to the symbol for the "update_node" method, which is sent with jit_object_method
// and no further arguments.
#define _jit_sym_update_node (jit_common_symbols_gettable()->s_update_node)
#define _jit_sym_worldtransform (jit_common_symbols_gettable()->s_worldtransform)
#define _jit_sym_position (jit_common_symbols_gettable()->s_position)
#define _jit_sym_quat (jit_common_symbols_gettable()->s_quat)
#define _jit_sym_scale (jit_common_symbols_gettable()->s_scale)
#define _jit_sym_parentpos (jit_common_symbols_gettable()->s_parentpos)
#define _jit_sym_parentquat (jit_common_symbols_gettable()->s_parentquat)
// "parentscale" is 3 values, defaulting to 1 1 1, which leaves the node's size unchanged.
#define _jit_sym_parentscale (jit_common_symbols_gettable()->s_parentscale)
