// The host's core API: symbols, atoms, objects, console, mutexes, memory.
// Host floats are doubles in 64-bit builds and floats in 32-bit builds.
#pragma once

#include <cstddef>
#include <cstdint>

#if UINTPTR_MAX > 0xFFFFFFFFu
// The width test is on pointers, not on C long, so a 64-bit build gets 64-bit atom integers even
// where long stays 32 bits.
#define TZ_HOST_64 1
typedef int64_t t_atom_long;
typedef double t_atom_float;
#else
#define TZ_HOST_64 0
typedef int32_t t_atom_long;
typedef float t_atom_float;
#endif

typedef long t_int;  // pointer-sized integer on the host
typedef void* t_ptr;
typedef intptr_t t_ptr_int;
typedef int32_t t_max_err;
typedef unsigned char t_uint8;
typedef uint32_t t_uint32;
// The untyped entry point that class_new, class_addmethod and defer take; functions of other
// signatures are cast to it and called with the arguments their binding declares.
typedef void* (*method)(void*, ...);
typedef void* t_systhread_mutex;

#define MAX_ERR_NONE 0
#define MAX_ERR_GENERIC (-1)
#define MAX_ERR_INVALID_PTR (-2)
#define MAX_ERR_OUT_OF_MEM (-4)

struct t_symbol {
  const char* s_name;
  struct t_object* s_thing;
};

// A_NOTHING (0) ends the type lists of class_new and class_addmethod; the deferred bindings start
// at 0x41, clear of the sequential values A_LONG (1) through A_GIMMEBACK (14).
enum e_max_atomtypes { A_NOTHING = 0, A_LONG, A_FLOAT, A_SYM, A_OBJ, A_DEFLONG, A_DEFFLOAT, A_DEFSYM, A_GIMME, A_CANT, A_SEMI, A_COMMA, A_DOLLAR, A_DOLLSYM, A_GIMMEBACK, A_DEFER = 0x41, A_USURP = 0x42, A_DEFER_LOW = 0x43, A_USURP_LOW = 0x44 };

// Only the member matching the owning atom's a_type is meaningful; w_long and w_float change width
// with TZ_HOST_64.
union word {
  t_atom_long w_long;
  t_atom_float w_float;
  t_symbol* w_sym;
  struct t_object* w_obj;
};

struct t_atom {
  short a_type;
  union word a_w;
};

struct t_messlist;
struct t_class;

// Every host object begins with this header.
struct t_object {
  // Because this header comes first, a pointer to any class struct can be used as a t_object*;
  // class_new's size counts the header, and object_alloc sets it and zeroes what follows.
  t_class* o_class;   // the object's class (its name prefixes console posts)
  void* o_host;       // host bookkeeping (outlets, attributes, registration)
  t_ptr_int o_magic;
};

struct t_symbol_table_common;  // forward, see common_symbols.h

extern "C" {
t_symbol* gensym(const char* s);

// fmt is printf-style; the object_ variants put the object's class name before the text.
void post(const char* fmt, ...);
void error(const char* fmt, ...);
void object_post(t_object* x, const char* fmt, ...);
void object_warn(t_object* x, const char* fmt, ...);
void object_error(t_object* x, const char* fmt, ...);
void object_error_obtrusive(t_object* x, const char* fmt, ...);

t_max_err atom_setlong(t_atom* a, t_atom_long b);
// The double is stored as t_atom_float, so a 32-bit build narrows it: 0.1 comes back from
// atom_getfloat as the float nearest 0.1.
t_max_err atom_setfloat(t_atom* a, double b);
t_max_err atom_setsym(t_atom* a, t_symbol* b);
t_max_err atom_setobj(t_atom* a, void* b);
t_atom_long atom_getlong(const t_atom* a);
t_atom_float atom_getfloat(const t_atom* a);
t_symbol* atom_getsym(const t_atom* a);
void* atom_getobj(const t_atom* a);
long atom_gettype(const t_atom* a);

long systhread_mutex_new(t_systhread_mutex* pmutex, long flags);
long systhread_mutex_free(t_systhread_mutex pmutex);
long systhread_mutex_lock(t_systhread_mutex pmutex);
long systhread_mutex_unlock(t_systhread_mutex pmutex);
long systhread_mutex_trylock(t_systhread_mutex pmutex);
#define SYSTHREAD_MUTEX_NORMAL 0x00000000
#define SYSTHREAD_MUTEX_ERRORCHECK 0x00000001
#define SYSTHREAD_MUTEX_RECURSIVE 0x00000002

// Sizes are in bytes; newptrclear zero-fills the block, and each block goes back through
// sysmem_freeptr.
void* sysmem_newptr(long size);
void* sysmem_newptrclear(long size);
void* sysmem_resizeptr(void* ptr, long newsize);
void* sysmem_resizeptrclear(void* ptr, long newsize);
long sysmem_ptrsize(void* ptr);
void sysmem_freeptr(void* ptr);
void sysmem_copyptr(const void* src, void* dst, long bytes);

short maxversion(void);
}
