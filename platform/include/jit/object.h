// Jitter classes and objects: creation, methods by name, the registry of
// named objects and attaching to named objects for their notifications.
//
// Jitter classes are host classes (t_class): class_addattr, getfn and the
// attribute calls of max/attr.h work on them and their objects too.
//
// Constructor argument types (the list given to jit_class_new, ending with
// 0): none: ctor(); A_OBJ or A_CANT: ctor(void* ...) with the pointer-sized
// words given to jit_object_new; A_GIMME: ctor(t_symbol* classname, long
// argc, t_atom* argv).
//
// Method types as in max/object.h. Public methods (A_GIMME, A_DEFER_LOW,
// A_USURP_LOW, ...) are exposed as messages of a Max class that wraps the
// Jitter class (max_jit_class_wrap_standard); A_CANT methods stay private.
#pragma once

#include "jit/common.h"
#include "max/object.h"

extern "C" {

t_class* jit_class_new(const char* name, method mnew, method mfree, long size, ...);
t_jit_err jit_class_addmethod(void* c, method m, const char* name, ...);
t_jit_err jit_class_addattr(void* c, t_jit_object* attr);
// Adds an adornment (for example a "jit_mop" made with jit_object_new) to the
// class; the class owns it from then on.
t_jit_err jit_class_addadornment(void* c, t_jit_object* o);
void* jit_class_adornment_get(void* c, t_symbol* classname);
t_jit_err jit_class_register(void* c);
// A registered Jitter class by name (host classes "jit_matrix", "jit_mop",
// "jit_anim_node" are always there), or null.
void* jit_class_findbyname(t_symbol* classname);
t_symbol* jit_class_nameget(void* c);

// Allocates an object of the class: header set, everything after it zero.
void* jit_object_alloc(void* c);
// Runs the class's free method, unregisters the object, drops its
// attachments, then releases it. Returns JIT_ERR_NONE, or
// JIT_ERR_INVALID_PTR for null.
t_jit_err jit_object_free(void* x);
t_symbol* jit_object_classname(void* x);
method jit_object_getmethod(void* x, t_symbol* s);

// Registers `x` under the name `s` and returns the object registered under
// it: `x`, or the object that already holds that name (then `x` stays
// unregistered). Null `x` or `s`, or the empty symbol: null. An object holds
// one name; registering it anew moves it.
void* jit_object_register(void* x, t_symbol* s);
t_jit_err jit_object_unregister(void* x);
void* jit_object_findregistered(t_symbol* s);
t_symbol* jit_object_findregisteredbyptr(void* x);
// Makes `x` a client of the object registered as `s`: `x`'s "notify" method
// gets every notification of it. Returns the registered object, or null
// when no object has that name. Attaching twice keeps one attachment.
void* jit_object_attach(t_symbol* s, void* x);
// Ends that attachment (nothing to end is no error). JIT_ERR_INVALID_PTR for
// a null name or object.
t_jit_err jit_object_detach(t_symbol* s, void* x);
// Sends the clients of `x` the notification `s` with `data`.
t_jit_err jit_object_notify(void* x, t_symbol* s, void* data);

// A fresh name, never handed out before in this process ("u123000001").
t_symbol* jit_symbol_unique(void);

// Back end of jit_object_new below.
void* tzhost_jit_object_new_v(t_symbol* classname, long argc, void** argv);

// Jitter attribute conveniences (same rules as object_attr_* in max/attr.h).
t_atom_long jit_attr_getlong(void* x, t_symbol* s);
t_jit_err jit_attr_setlong(void* x, t_symbol* s, t_atom_long c);
t_atom_float jit_attr_getfloat(void* x, t_symbol* s);
t_jit_err jit_attr_setfloat(void* x, t_symbol* s, t_atom_float c);
t_symbol* jit_attr_getsym(void* x, t_symbol* s);
t_jit_err jit_attr_setsym(void* x, t_symbol* s, t_symbol* c);
long jit_attr_getlong_array(void* x, t_symbol* s, long max, t_atom_long* vals);
t_jit_err jit_attr_setlong_array(void* x, t_symbol* s, long count, t_atom_long* vals);
long jit_attr_getfloat_array(void* x, t_symbol* s, long max, float* vals);
t_jit_err jit_attr_setfloat_array(void* x, t_symbol* s, long count, float* vals);
long jit_attr_getdouble_array(void* x, t_symbol* s, long max, double* vals);
t_jit_err jit_attr_setdouble_array(void* x, t_symbol* s, long count, double* vals);

// Attribute objects for Jitter classes (the same objects as attr_offset_new
// and attr_offset_array_new make; the JIT_ATTR_* flags equal the ATTR_* ones).
t_jit_object* jit_attr_offset_new(const char* name, t_symbol* type, long flags, method mget, method mset,
                                  long offset);
t_jit_object* jit_attr_offset_array_new(const char* name, t_symbol* type, long size, long flags, method mget,
                                        method mset, long offsetcount, long offset);

}  // extern "C"

#define JIT_ATTR_GET_OPAQUE 0x00000001
#define JIT_ATTR_SET_OPAQUE 0x00000002
#define JIT_ATTR_GET_OPAQUE_USER 0x00000100
#define JIT_ATTR_SET_OPAQUE_USER 0x00000200
#define JIT_ATTR_GET_DEFER 0x00010000
#define JIT_ATTR_GET_USURP 0x00020000
#define JIT_ATTR_GET_DEFER_LOW 0x00040000
#define JIT_ATTR_GET_USURP_LOW 0x00080000
#define JIT_ATTR_SET_DEFER 0x01000000
#define JIT_ATTR_SET_USURP 0x02000000
#define JIT_ATTR_SET_DEFER_LOW 0x04000000
#define JIT_ATTR_SET_USURP_LOW 0x08000000

// Creates an object of a registered Jitter class; the arguments are
// pointer-sized words read by the class's constructor types:
//   jit_object_new(gensym("jit_matrix"), &info)
//   jit_object_new(gensym("jit_mop"), 0, -1)     // inputs, outputs (-1: variable)
//   jit_object_new(gensym("jit_anim_node"))
//   jit_object_new(gensym("tz_orvane"), wrapper) // A_OBJ
// Null when the class is unknown or its constructor gives no object.
template <typename... A>
inline void* jit_object_new(t_symbol* classname, A... args) {
  void* words[sizeof...(A) + 1] = {tzhost_detail::method_word(args)..., nullptr};
  return tzhost_jit_object_new_v(classname, static_cast<long>(sizeof...(A)), words);
}

// Calls a method by name with pointer or integer arguments (see
// object_method); built-in methods are listed in jit/matrix.h and jit/mop.h.
template <typename... A>
inline void* jit_object_method(void* x, t_symbol* s, A... args) {
  void* words[sizeof...(A) + 1] = {tzhost_detail::method_word(args)..., nullptr};
  return tzhost_object_method_v(x, s, static_cast<long>(sizeof...(A)), words);
}
