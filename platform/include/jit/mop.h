// The matrix operator ("jit_mop") and the Max wrapper of a Jitter class
// (max_jit_*).
//
// A Jitter class gets a matrix-operator adornment with
//   jit_class_addadornment(c, jit_object_new(gensym("jit_mop"), inputs, outputs));
// (-1 for a variable count that each wrapper object sets). The wrapper
// object then makes its inputs and outputs:
//   max_jit_mop_setup(x); max_jit_mop_inputs(x);
//   max_jit_mop_variable_addoutputs(x, n); max_jit_mop_outputs(x);
// max_jit_mop_outputs makes one outlet per output, from the last output to
// the first (outlets made later go to the left), so output 1 is the leftmost
// matrix outlet. Each output starts with a registered 1 x 1, 4-plane char matrix
// under a unique name, and the wrapper is attached to that name.
//
// Methods of the wrapper's adornment (max_jit_obex_adornment_get(x,
// gensym("jit_mop"))), through jit_object_method:
//   "getoutput" (long index, from 1) -> the output (a mop io object) or null
//   "getinput" (long index, from 1)  -> the input or null
//   "getoutputlist" / "getinputlist" -> a list object whose "getindex"
//        (long index, from 0) gives the output's (input's) current matrix and
//        whose "getsize" gives the count
// Methods and attributes of a mop io object:
//   "getmatrix" -> its matrix;  "matrix" (void* matrix) -> t_jit_err, takes
//   that matrix (the io frees the matrix it holds when the wrapper is freed);
//   attribute "matrixname" (symbol, settable from code);
//   "lock", "getinfo", "getdata", "data", "clear" are passed to its matrix.
//
// The wrapped class's standard messages (those not owned through the flags
// of max_jit_class_mop_wrap) are: "jit_matrix", "bang", "outputmatrix",
// "name", "dim", "planecount", "adapt", "outputmode", "clear". A Jitter
// attribute or method of the same name takes precedence, so that for
// example a Jitter attribute "type" gets the message "type".
#pragma once

#include "jit/common.h"
#include "jit/object.h"
#include "max/object.h"

#define MAX_JIT_MOP_FLAGS_NONE 0x00000000
#define MAX_JIT_MOP_FLAGS_OWN_ALL 0x0FFFFFFF
#define MAX_JIT_MOP_FLAGS_OWN_JIT_MATRIX 0x00000001
#define MAX_JIT_MOP_FLAGS_OWN_BANG 0x00000002
#define MAX_JIT_MOP_FLAGS_OWN_OUTPUTMATRIX 0x00000004
#define MAX_JIT_MOP_FLAGS_OWN_NAME 0x00000008
#define MAX_JIT_MOP_FLAGS_OWN_TYPE 0x00000010
#define MAX_JIT_MOP_FLAGS_OWN_DIM 0x00000020
#define MAX_JIT_MOP_FLAGS_OWN_PLANECOUNT 0x00000040
#define MAX_JIT_MOP_FLAGS_OWN_CLEAR 0x00000080
#define MAX_JIT_MOP_FLAGS_OWN_NOTIFY 0x00000100
#define MAX_JIT_MOP_FLAGS_OWN_ADAPT 0x00000200
#define MAX_JIT_MOP_FLAGS_OWN_OUTPUTMODE 0x00000400

extern "C" {

// --- Max class set-up ---------------------------------------------------------
// The Max record keeps the host's obex pointer at byte `oboffset`.
t_jit_err max_jit_class_obex_setup(t_class* mclass, long oboffset);
// Adds a Max attribute (attr_offset_new on the Max record) to the Max class.
t_jit_err max_jit_class_addattr(t_class* mclass, t_object* attr);
// Makes the Max class a matrix operator over the Jitter class; `flags`
// names the standard messages the Max class handles itself.
t_jit_err max_jit_class_mop_wrap(t_class* mclass, void* jclass, long flags);
// Exposes the Jitter class's attributes and public methods as messages of
// the Max class ("NAME values" sets, "getNAME" answers "NAME values" on
// dumpout).
t_jit_err max_jit_class_wrap_standard(t_class* mclass, void* jclass, long flags);

// --- Max object -------------------------------------------------------------
// Allocates the Max object (everything after the header zero) with its obex;
// `jitter_classname` names the wrapped Jitter class.
void* max_jit_object_alloc(t_class* mclass, t_symbol* jitter_classname);
// Releases the obex, outlets and attachments of the Max object. Called from
// the class's free method, the host releases the object's memory after that
// method returns; called anywhere else (a constructor giving up), it releases
// the memory too.
void max_jit_object_free(void* x);
void* max_jit_obex_jitob_get(void* x);
t_jit_err max_jit_obex_jitob_set(void* x, void* jitob);
void* max_jit_obex_dumpout_get(void* x);
t_jit_err max_jit_obex_dumpout_set(void* x, void* outlet);
// outlet_anything on the dumpout outlet (nothing without one).
void max_jit_obex_dumpout(void* x, t_symbol* s, long argc, t_atom* argv);
// The object's adornment of that class ("jit_mop"), or null.
void* max_jit_obex_adornment_get(void* x, t_symbol* classname);

// Index of the first attribute argument ("@name"), or ac when there is none.
long max_jit_attr_args_offset(long ac, t_atom* av);
// Applies "@name values..." arguments at once, in order, to the Max object's
// attributes and its Jitter object's attributes (the setters and clip
// filters run as for messages). An unknown name posts
// "doesn't understand "@NAME"" with the object.
void max_jit_attr_args(void* x, long ac, t_atom* av);

// --- Matrix operator of the Max object ----------------------------------------
t_jit_err max_jit_mop_setup(void* x);
t_jit_err max_jit_mop_inputs(void* x);
t_jit_err max_jit_mop_outputs(void* x);
t_jit_err max_jit_mop_variable_addinputs(void* x, long count);
t_jit_err max_jit_mop_variable_addoutputs(void* x, long count);
// setup, inputs, outputs and the attribute arguments in one call.
t_jit_err max_jit_mop_setup_simple(void* x, void* jitob, long argc, t_atom* argv);
// Frees the outputs and inputs and their matrices.
void max_jit_mop_free(void* x);
// The current matrix of output `index` (from 1), or null.
void* max_jit_mop_getoutput(void* x, long index);
void* max_jit_mop_getinput(void* x, long index);
// The outlet of a mop io object, or null.
void* max_jit_mop_io_getoutlet(void* mop_io);

// Marks output `index` (from 1) of a mop as not linked to the inputs: it
// keeps its own type, plane count and size.
t_jit_err jit_mop_output_nolink(void* mop, long index);

}  // extern "C"
