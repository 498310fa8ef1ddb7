// Host classes, objects, methods, messages, outlets and the low-priority
// queue.
//
// Method binding (the argument types given to class_addmethod):
//   (none)        fn(x)                                 runs at once
//   A_LONG        fn(x, t_atom_long)                    one typed argument
//   A_FLOAT       fn(x, double)
//   A_SYM         fn(x, t_symbol*)
//   A_GIMME       fn(x, t_symbol* s, long argc, t_atom* argv)   runs at once
//   A_CANT        fn(x, ...)   private: only code calls it, through
//                 object_method with the arguments it wants
//   A_DEFER, A_DEFER_LOW   like A_GIMME, but a message from a patch is queued
//                 and run later on the main thread (A_DEFER runs at once when
//                 it already is on the main thread)
//   A_USURP, A_USURP_LOW   like A_DEFER / A_DEFER_LOW, and a call still
//                 pending for the same object and selector takes the newer
//                 arguments instead of queuing a second call
// A class's "assist" method (A_CANT) is called as
//   fn(x, void* box, long direction, long index, char* text)
// with direction ASSIST_INLET or ASSIST_OUTLET and a 512-byte text buffer.
// A class's "notify" method (A_CANT) is called as
//   fn(x, t_symbol* sender_name, t_symbol* message, void* sender, void* data)
// for every notification of an object it is attached to; sender_name is the
// sender's registered name, or null when it has none. Setting an attribute
// (by message or from code) notifies "attr_modified" with the attribute
// object as data when its setter succeeds.
//
// Methods called through object_method / jit_object_method must return a
// pointer-sized value (void*, t_ptr_int, t_jit_err) or nothing.
#pragma once

#include <cstdint>
#include <type_traits>

#include "max/core.h"

#define CLASS_BOX gensym("box")
#define CLASS_NOBOX gensym("nobox")

#define ASSIST_INLET 1
#define ASSIST_OUTLET 2
#define ASSIST_TEXT_MAX 512

extern "C" {

// A class for objects of `size` bytes (the t_object header included).
// `mnew` gets the creation arguments as the type list says (A_GIMME:
// mnew(t_symbol* classname, long argc, t_atom* argv)); `mfree(x)` runs when
// the object is freed, before the host releases its memory. `mmenu` is
// unused (pass 0). The type list ends with 0.
t_class* class_new(const char* name, method mnew, method mfree, long size, method mmenu, short type, ...);
// Adds a message: the argument types follow the name and end with 0.
t_max_err class_addmethod(t_class* c, method m, const char* name, ...);
// Makes a class creatable under its name in a name space (CLASS_BOX for
// boxes a patch creates, CLASS_NOBOX for objects made from code).
t_max_err class_register(t_symbol* name_space, t_class* c);
t_class* class_findbyname(t_symbol* name_space, t_symbol* classname);
t_symbol* class_nameget(t_class* c);
// Adds an attribute object (attr_offset_new, attr_offset_array_new) to the
// class; the class owns it from then on.
t_max_err class_addattr(t_class* c, t_object* attr);
// Sticky class settings: while a sticky "category" is set, every attribute
// added to the class gets that category.
t_max_err class_sticky(t_class* c, t_symbol* stickyname, t_symbol* s);
t_max_err class_sticky_clear(t_class* c, t_symbol* stickyname, t_symbol* s);

// Allocates an object of the class: the header is set, everything after it
// is zero. No constructor runs.
void* object_alloc(t_class* c);
// Runs the class's free method, then releases the object.
t_max_err object_free(void* x);
t_symbol* object_classname(void* x);

// A method of the object's class by name, or null. getfn posts the error
// "doesn't understand "NAME"" (with the object) when there is none, zgetfn
// is silent.
method getfn(t_object* x, t_symbol* s);
method zgetfn(t_object* x, t_symbol* s);

// The obex: a host dictionary of each object made by a class set up with an
// obex (max_jit_class_obex_setup). Keys used by the host: "#P" (the patcher
// that holds the box, an object; absent for objects made from code).
t_max_err object_obex_lookup(void* x, t_symbol* key, t_object** val);
t_max_err object_obex_store(void* x, t_symbol* key, t_object* val);

// Sends every client attached to `x` (jit_object_attach, object_attach_byptr)
// the notification `s` with `data`, through the client's "notify" method.
t_max_err object_notify(void* x, t_symbol* s, void* data);
// Attaches `client` to `x` (by pointer) / detaches it. Attaching twice keeps
// one attachment.
t_max_err object_attach_byptr(void* client, void* x);
t_max_err object_detach_byptr(void* client, void* x);

// Outlets. An outlet made later is placed to the LEFT of those made before
// it. `type` is ignored (untyped outlets take any message).
void* outlet_new(void* x, const char* type);
void* outlet_bang(void* o);
void* outlet_int(void* o, t_atom_long n);
void* outlet_float(void* o, double f);
void* outlet_list(void* o, t_symbol* s, long ac, t_atom* av);
void* outlet_anything(void* o, t_symbol* s, long ac, t_atom* av);

// Calls fn(ob, sym, argc, argv) later on the main thread: defer_low always
// queues (the atoms are copied); defer runs at once when called on the main
// thread and queues otherwise.
void defer_low(void* ob, method fn, t_symbol* sym, long argc, t_atom* argv);
void defer(void* ob, method fn, t_symbol* sym, long argc, t_atom* argv);

// A queue element: qelem_set schedules fn(ob) on the main thread's
// low-priority queue once, however often it is set before it runs.
typedef struct t_qelem_impl* t_qelem;
t_qelem qelem_new(void* ob, method fn);
void qelem_set(t_qelem q);
void qelem_unset(t_qelem q);
void qelem_free(t_qelem q);

// True on the host's main thread (the thread that runs the low-priority
// queue).
long systhread_ismainthread(void);

// Back end of object_method / jit_object_method below: calls the method
// `s` of `x` with `argc` pointer-sized words. Host built-in methods read
// the words as documented with their classes.
void* tzhost_object_method_v(void* x, t_symbol* s, long argc, void** argv);

}  // extern "C"

namespace tzhost_detail {

template <typename T>
inline void* method_word(T v) {
  static_assert(!std::is_floating_point<T>::value, "methods take pointer-sized words; pass floats as atoms");
  if constexpr (std::is_pointer<T>::value && std::is_function<typename std::remove_pointer<T>::type>::value) {
    return reinterpret_cast<void*>(v);
  } else if constexpr (std::is_pointer<T>::value) {
    return const_cast<void*>(static_cast<const volatile void*>(v));
  } else if constexpr (std::is_null_pointer<T>::value) {
    return nullptr;
  } else {
    return reinterpret_cast<void*>(static_cast<intptr_t>(v));
  }
}

}  // namespace tzhost_detail

// Calls a method of an object by name, with pointer or integer arguments:
//   object_method(attr, gensym("getname"))
// Returns what the method returns (null when the object has no such method).
template <typename... A>
inline void* object_method(void* x, t_symbol* s, A... args) {
  void* words[sizeof...(A) + 1] = {tzhost_detail::method_word(args)..., nullptr};
  return tzhost_object_method_v(x, s, static_cast<long>(sizeof...(A)), words);
}
