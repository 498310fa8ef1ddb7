// The host's table of predefined symbols.
#pragma once

#include "max/core.h"

// The host fills one instance and hands out its address through common_symbols_gettable, so the
// field order here must match the host's own layout; inserting or reordering a field would make
// every later name read a different symbol.
struct t_common_symbols_table {
  t_symbol* s__preset;
  t_symbol* s_atom;
  t_symbol* s_attr_modified;
  t_symbol* s_bang;
  t_symbol* s_char;
  t_symbol* s_close;
  t_symbol* s_error;
  t_symbol* s_float;
  t_symbol* s_float32;
  t_symbol* s_float64;
  t_symbol* s_int;
  t_symbol* s_list;
  t_symbol* s_long;
  t_symbol* s_nothing;  // the empty symbol
  t_symbol* s_obj;
  t_symbol* s_object;
  t_symbol* s_open;
  t_symbol* s_pointer;
  t_symbol* s_read;
  t_symbol* s_symbol;
  t_symbol* s_getname;
  t_symbol* s_free;
  t_symbol* s_jit_matrix;
  t_symbol* s_jit_attr_offset;
  t_symbol* s_jit_attr_offset_array;
  t_symbol* s_jit_mop;
  t_symbol* s_getmatrix;
  t_symbol* s_dumpout;
  t_symbol* s_patcher;
  t_symbol* s_name;
  t_symbol* s_value;
  t_symbol* s_attributes;
  t_symbol* s_notify;
  t_symbol* s_set;
  t_symbol* s_get;
};

// Each _sym_ macro below calls this on every use and then reads one field, so nothing is cached on
// this side; a hot loop can call it once and keep the pointer.
extern "C" t_common_symbols_table* common_symbols_gettable(void);

// Only 26 of the 35 fields have a macro; the others, such as s_set, s_get and s_patcher, are read
// directly as common_symbols_gettable()->s_set.
#define _sym_attr_modified (common_symbols_gettable()->s_attr_modified)
#define _sym_nothing (common_symbols_gettable()->s_nothing)
#define _sym_long (common_symbols_gettable()->s_long)
#define _sym_char (common_symbols_gettable()->s_char)
#define _sym_float32 (common_symbols_gettable()->s_float32)
#define _sym_float64 (common_symbols_gettable()->s_float64)
#define _sym_symbol (common_symbols_gettable()->s_symbol)
#define _sym_atom (common_symbols_gettable()->s_atom)
#define _sym_open (common_symbols_gettable()->s_open)
#define _sym_close (common_symbols_gettable()->s_close)
#define _sym_read (common_symbols_gettable()->s_read)
#define _sym_error (common_symbols_gettable()->s_error)
#define _sym_bang (common_symbols_gettable()->s_bang)
#define _sym_list (common_symbols_gettable()->s_list)
#define _sym_float (common_symbols_gettable()->s_float)
#define _sym_int (common_symbols_gettable()->s_int)
#define _sym_jit_matrix (common_symbols_gettable()->s_jit_matrix)
#define _sym_getname (common_symbols_gettable()->s_getname)
#define _sym_free (common_symbols_gettable()->s_free)
#define _sym_name (common_symbols_gettable()->s_name)
#define _sym_notify (common_symbols_gettable()->s_notify)
#define _sym_dumpout (common_symbols_gettable()->s_dumpout)
#define _sym_object (common_symbols_gettable()->s_object)
#define _sym_value (common_symbols_gettable()->s_value)
#define _sym_getmatrix (common_symbols_gettable()->s_getmatrix)
#define _sym_jit_mop (common_symbols_gettable()->s_jit_mop)
