// The host's object model, shared by the files of platform/host: classes,
// the per-object bookkeeping behind t_object::o_host, method calls,
// attributes and the low-priority queue.
#pragma once

#include <cstdarg>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tz_host_control.h"
#include "tz_jitter.h"
#include "tz_max.h"

// Host-internal method binding: fn(x, long argc, void** argv), the words
// given to object_method as they are. Used by the host's own classes.
#define TZ_A_WORDS 0x7E

struct MethodEntry {
  method fn = nullptr;
  std::vector<short> types;
};

struct t_class {
  std::string name;
  t_symbol* sym = nullptr;
  method mnew = nullptr;
  method mfree = nullptr;
  long size = 0;
  std::vector<short> ctor_types;
  bool jitter = false;
  t_symbol* name_space = nullptr;  // set by class_register
  std::map<t_symbol*, MethodEntry> methods;
  std::vector<t_object*> attrs;  // attribute objects, in the order added
  std::map<t_symbol*, t_object*> attr_by_name;
  std::map<t_symbol*, t_symbol*> sticky;
  long obex_offset = -1;
  // A Max class that wraps a Jitter class.
  t_class* wrapped = nullptr;
  long mop_flags = 0;
  bool mop_wrapped = false;
  std::vector<t_object*> adornments;  // Jitter class: e.g. its "jit_mop"
};

namespace tzhost_impl {

struct Outlet;

// What the host keeps for each object (t_object::o_host).
struct ObjectData {
  bool freeing = false;       // inside object_free / jit_object_free
  std::vector<Outlet*> outlets;  // creation order
  std::map<t_symbol*, t_object*> obex;
  void* jitob = nullptr;
  void* dumpout = nullptr;
  std::map<t_symbol*, t_object*> adornments;  // per-object adornments (the wrapper's mop)
  t_symbol* registered_name = nullptr;
};

constexpr t_ptr_int kObjectMagic = 0x747A6F62;  // "tzob"

std::recursive_mutex& model_lock();

ObjectData* data_of(void* x);  // null for anything that is not a live object
bool is_live(void* x);
t_class* class_of(void* x);

// Allocates a zeroed object of the class with its bookkeeping.
t_object* allocate_object(t_class* c);
// Runs the class's free method (when `run_free`) and releases the object.
t_max_err free_object(void* x, bool run_free);
// Releases everything the host keeps for the object, and its memory unless
// the object is inside object_free (then that call releases the memory).
void release_object(t_object* x);

const MethodEntry* find_method(t_class* c, t_symbol* s);
void* call_method_words(const MethodEntry& m, void* x, t_symbol* s, long argc, void** argv);
// Calls fn(x, s, argc, argv).
void call_gimme(method fn, void* x, t_symbol* s, long argc, t_atom* argv);

// Reads the 0-terminated type list of a variadic host call.
std::vector<short> read_types(va_list args);
// Adds (or replaces) a method of the class with the type list `types` of a
// variadic host call: class_addmethod and jit_class_addmethod alike.
void add_method(t_class* c, method m, const char* name, va_list types);

// A class of the host itself (not registered in a name space).
t_class* builtin_class(const char* name, long size, method mfree, bool jitter);
void add_words_method(t_class* c, const char* name, void* (*fn)(t_object*, long, void**));
void register_jitter_class(t_class* c);
t_class* find_jitter_class(t_symbol* name);
t_class* find_box_class(t_symbol* name);

// Attributes.
struct AttrRecord;
AttrRecord* attr_record(void* attr);
t_symbol* attr_name(void* attr);
long attr_flags(void* attr);
// The attribute of that name that a message to `x` reaches, and the object
// that holds its field (`x`, or the wrapped Jitter object).
t_object* resolve_attr(void* x, t_symbol* name, void** holder);
enum class Caller { Patch, Code };
// Sets or gets through the attribute's filters, setter or getter. `caller`
// decides which opaque flags apply. Set notifies "attr_modified" on success.
t_max_err attr_set(void* holder, t_object* attr, long argc, t_atom* argv, Caller caller);
t_max_err attr_get(void* holder, t_object* attr, long* argc, t_atom** argv, Caller caller);
// Copies the atoms with the attribute's clip filter applied.
std::vector<t_atom> attr_filter(t_object* attr, long argc, const t_atom* argv);
void attr_info(t_object* attr, tzhost_api::AttributeInfo& out);
std::string atoms_text(long argc, const t_atom* argv);

// Notifications and the registry.
void notify_clients(void* x, t_symbol* s, void* data);
void forget_object(t_object* x);  // unregister, drop attachments both ways

// The low-priority queue.
using QueuedCall = void (*)(void* x, t_symbol* s, long argc, t_atom* argv, void* extra);
// Queues fn(x, s, atoms, extra). `owners` are objects whose freeing drops
// the call. With `usurp`, a pending call with the same object, selector and
// kind takes the new atoms instead.
void queue_call(QueuedCall fn, void* x, t_symbol* s, long argc, const t_atom* argv, void* extra, bool usurp,
                int kind, void* owner2 = nullptr);
void drop_queued_for(void* x);
bool on_main_thread();

// Outlets.
void free_outlets(ObjectData* d);

// Patchers: the patcher new boxes of `c` get as "#P" while a box is made.
void set_constructing_box(t_class* c, t_object* patcher);
t_object* constructing_patcher_for(t_class* c);
t_object* current_top_patcher();

// The wrapper's mop, made by max_jit_mop_setup.
void free_mop_of(t_object* x);
void forget_matrix(t_object* matrix);  // a matrix is going: outputs drop it

void ensure_builtin_classes();

// Double to float as the hardware rounds it, without the undefined
// behaviour of converting a value out of float's range.
float narrow(double v);

}  // namespace tzhost_impl
