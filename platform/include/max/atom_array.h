// Atom arrays: allocation, text, and reading or writing many numbers.
#pragma once

#include "max/core.h"

#define OBEX_UTIL_ATOM_GETTEXT_DEFAULT 0x00000000
#define OBEX_UTIL_ATOM_GETTEXT_NUM_HI_RES 0x00000010

extern "C" {

// Writes the atoms as text, words separated by one blank; numbers as the
// host prints them, floats with six significant digits (NUM_HI_RES: with
// seventeen). When *text is null the host allocates it (sysmem_newptr; free
// with sysmem_freeptr) and *textsize gets the allocated size; when it is
// given, *textsize is its size and the text is cut to fit.
t_max_err atom_gettext(long ac, t_atom* av, long* textsize, char** text, long flags);

// Makes sure *av holds at least `minsize` atoms: when *av is null, or *ac
// is smaller than minsize, a new zeroed array of minsize atoms is allocated
// (sysmem; the caller frees it) and *alloc is set to 1; otherwise the given
// array is kept and *alloc is 0. *ac gets the usable count.
t_max_err atom_alloc_array(long minsize, long* ac, t_atom** av, char* alloc);
// The same for one atom.
t_max_err atom_alloc(long* ac, t_atom** av, char* alloc);

// Read `count` numbers from the first min(ac, count) atoms (the rest of
// vals is left as it is). A null array with a non-zero count, or a count
// below 0, gives MAX_ERR_INVALID_PTR / MAX_ERR_GENERIC and reads nothing.
// Symbol atoms read as 0.
t_max_err atom_getlong_array(long ac, t_atom* av, long count, t_atom_long* vals);
t_max_err atom_getchar_array(long ac, t_atom* av, long count, unsigned char* vals);
t_max_err atom_getfloat_array(long ac, t_atom* av, long count, float* vals);
t_max_err atom_getdouble_array(long ac, t_atom* av, long count, double* vals);
t_max_err atom_getsym_array(long ac, t_atom* av, long count, t_symbol** vals);

// Write `count` values into the first min(ac, count) atoms.
t_max_err atom_setlong_array(long ac, t_atom* av, long count, t_atom_long* vals);
t_max_err atom_setchar_array(long ac, t_atom* av, long count, unsigned char* vals);
t_max_err atom_setfloat_array(long ac, t_atom* av, long count, float* vals);
t_max_err atom_setdouble_array(long ac, t_atom* av, long count, double* vals);
t_max_err atom_setsym_array(long ac, t_atom* av, long count, t_symbol** vals);

}  // extern "C"
