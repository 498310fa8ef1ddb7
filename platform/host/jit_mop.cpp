// The matrix operator: the Jitter class's "jit_mop" adornment, its copy in
// each wrapper object, the outputs and inputs (mop io objects) and their
// lists.
#include <algorithm>
#include <set>

#include "host_internal.h"
#include "host_objects.h"

namespace tzhost_impl {

namespace {

// One input or output of a mop. `matrix` is the matrix it holds now: forget_matrix sets it to null
// when that matrix goes away. `outlet` is set only for outputs, `index` is 1-based, and `nolink`
// is set by jit_mop_output_nolink. The leading `ob` lets a t_object pointer be read as this
// record.
struct IoRecord {
  t_object ob;
  t_object* mop;
  t_object* matrix;
  t_symbol* matrixname;
  void* outlet;
  long index;
  long nolink;
};

// Holds no items of its own. getindex and getsize read the mop's vector on every call, so the list
// also shows ios made after the list was created.
struct ListRecord {
  t_object ob;
  t_object* mop;
  long outputs;  // 1: the output list, 0: the input list
};

// `ninputs`/`noutputs` are the requested counts. In a class's adornment, -1 marks a variable count
// that the max_jit_mop_variable_add* calls check for. The two vectors come from mop_new, and
// mop_free frees them together with their ios and both lists.
struct MopRecord {
  t_object ob;
  long ninputs;
  long noutputs;
  t_object* wrapper;  // null for a class's adornment
  std::vector<t_object*>* inputs;
  std::vector<t_object*>* outputs;
  t_object* inputlist;
  t_object* outputlist;
};

// Every io made by new_io and not yet freed, so forget_matrix can reach them all. It is read and
// changed only under model_lock, and it is allocated once and never destroyed.
std::set<t_object*>& live_ios() {
  static std::set<t_object*>* s = new std::set<t_object*>;
  return *s;
}

using Fn = void (*)(void);
// Converts through the plain function pointer type Fn before becoming a `method`, not casting from
// one signature to the other directly.
method mop_method(void* (*f)(t_object*)) { return reinterpret_cast<method>(reinterpret_cast<Fn>(f)); }
// Integers travel through method calls as pointer-sized words. as_long narrows them back to long.
void* to_word(intptr_t v) { return reinterpret_cast<void*>(v); }
long as_long(void* w) { return static_cast<long>(reinterpret_cast<intptr_t>(w)); }

// Looked up by name on each call, so it is null until make_mop_classes has registered jit_mop.
t_class* mop_class() { return find_jitter_class(gensym("jit_mop")); }
t_class*& io_class() {
  static t_class* c = nullptr;
  return c;
}
t_class*& list_class() {
  static t_class* c = nullptr;
  return c;
}

// A checked cast: returns the record only when x's class is jit_mop, and null for any other class
// or a null class.
MopRecord* mop_rec(void* x) {
  t_class* c = class_of(x);
  return c && c == mop_class() ? reinterpret_cast<MopRecord*>(x) : nullptr;
}

IoRecord* io_rec(void* x) {
  t_class* c = class_of(x);
  return c && c == io_class() ? reinterpret_cast<IoRecord*>(x) : nullptr;
}

// The words are plain integers; for example {2, 1} gives two inputs and one output. No ios are
// made here: max_jit_mop_inputs and max_jit_mop_outputs make them later from these counts.
void* mop_new(long argc, void** argv) {
  t_object* x = allocate_object(mop_class());
  if (!x) return nullptr;
  MopRecord* r = reinterpret_cast<MopRecord*>(x);
  r->ninputs = argc > 0 ? as_long(argv[0]) : 0;
  r->noutputs = argc > 1 ? as_long(argv[1]) : 0;
  r->inputs = new std::vector<t_object*>;
  r->outputs = new std::vector<t_object*>;
  return x;
}

// Frees each io, then the vectors, then the lazily made lists. The ios' matrices are not freed
// here: free_mop_of releases them first.
void* mop_free(t_object* x) {
  MopRecord* r = reinterpret_cast<MopRecord*>(x);
  for (auto* list : {r->inputs, r->outputs}) {
    if (!list) continue;
    for (t_object* io : *list) free_object(io, true);
  }
  delete r->inputs;
  delete r->outputs;
  r->inputs = r->outputs = nullptr;
  if (r->inputlist) free_object(r->inputlist, true);
  if (r->outputlist) free_object(r->outputlist, true);
  return nullptr;
}

// Indices are 1-based. With three outputs, index 3 reads slot 2, while 0, negatives and 4 give
// null.
t_object* io_at(MopRecord* r, bool outputs, long index) {
  std::vector<t_object*>* list = outputs ? r->outputs : r->inputs;
  if (!list || index < 1 || index > static_cast<long>(list->size())) return nullptr;
  return (*list)[static_cast<size_t>(index - 1)];
}

// A call with no argument uses index 0, which gives null.
void* m_getoutput(t_object* x, long argc, void** argv) {
  return io_at(reinterpret_cast<MopRecord*>(x), true, argc > 0 ? as_long(argv[0]) : 0);
}
void* m_getinput(t_object* x, long argc, void** argv) {
  return io_at(reinterpret_cast<MopRecord*>(x), false, argc > 0 ? as_long(argv[0]) : 0);
}

t_object* make_list(t_object* mop, bool outputs) {
  t_object* l = allocate_object(list_class());
  if (!l) return nullptr;
  ListRecord* r = reinterpret_cast<ListRecord*>(l);
  r->mop = mop;
  r->outputs = outputs ? 1 : 0;
  return l;
}

// When take_host_fault reports true for this name, no list is made and null is returned. Otherwise
// the list is made once, kept in the mop, and freed by mop_free.
void* m_getoutputlist(t_object* x, long, void**) {
  intptr_t fault;
  if (take_host_fault("jit_mop::getoutputlist", fault)) return nullptr;
  MopRecord* r = reinterpret_cast<MopRecord*>(x);
  if (!r->outputlist) r->outputlist = make_list(x, true);
  return r->outputlist;
}
void* m_getinputlist(t_object* x, long, void**) {
  MopRecord* r = reinterpret_cast<MopRecord*>(x);
  if (!r->inputlist) r->inputlist = make_list(x, false);
  return r->inputlist;
}

// List indices are 0-based, hence the +1 before io_at: getindex 0 reads the first io. The result
// is the io's matrix, not the io.
void* list_getindex(t_object* x, long argc, void** argv) {
  intptr_t fault;
  if (take_host_fault("jit_list::getindex", fault)) return nullptr;
  ListRecord* l = reinterpret_cast<ListRecord*>(x);
  MopRecord* r = mop_rec(l->mop);
  if (!r || argc < 1) return nullptr;
  t_object* io = io_at(r, l->outputs != 0, as_long(argv[0]) + 1);
  return io ? reinterpret_cast<IoRecord*>(io)->matrix : nullptr;
}

// Gives 0 when the list's mop is not a jit_mop.
void* list_getsize(t_object* x, long, void**) {
  ListRecord* l = reinterpret_cast<ListRecord*>(x);
  MopRecord* r = mop_rec(l->mop);
  if (!r) return to_word(0);
  std::vector<t_object*>* list = l->outputs ? r->outputs : r->inputs;
  return to_word(list ? static_cast<intptr_t>(list->size()) : 0);
}

// Only removes the io from the live set, so forget_matrix stops visiting it. Its matrix is left
// alone.
void* io_free(t_object* x) {
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  live_ios().erase(x);
  return nullptr;
}

void* io_getmatrix(t_object* x, long, void**) { return reinterpret_cast<IoRecord*>(x)->matrix; }

// Null clears the io's matrix. Any object that is not a jit_matrix is refused with
// JIT_ERR_INVALID_PTR, and the old matrix stays. Only the pointer is stored: nothing is registered
// or attached here.
void* io_matrix(t_object* x, long argc, void** argv) {
  void* m = argc > 0 ? argv[0] : nullptr;
  if (m && class_of(m) != find_jitter_class(gensym("jit_matrix"))) return to_word(JIT_ERR_INVALID_PTR);
  reinterpret_cast<IoRecord*>(x)->matrix = static_cast<t_object*>(m);
  return to_word(JIT_ERR_NONE);
}

// An io passes the matrix methods on to its matrix.
#define IO_FORWARD(name)                                                   \
  void* io_##name(t_object* x, long argc, void** argv) {                    \
    t_object* m = reinterpret_cast<IoRecord*>(x)->matrix;                   \
    if (!m) return to_word(JIT_ERR_INVALID_PTR);                               \
    return tzhost_object_method_v(m, gensym(#name), argc, argv);            \
  }
// Each forwarder returns JIT_ERR_INVALID_PTR as a word when the io holds no matrix.
IO_FORWARD(lock)
IO_FORWARD(getinfo)
IO_FORWARD(setinfo)
IO_FORWARD(setinfo_ex)
IO_FORWARD(getdata)
IO_FORWARD(data)
IO_FORWARD(clear)
#undef IO_FORWARD

t_object* new_io(t_object* mop, long index) {
  // matrixname starts as the empty symbol. The io joins live_ios under model_lock, so
  // forget_matrix sees it from the moment it exists.
  t_object* x = allocate_object(io_class());
  if (!x) return nullptr;
  IoRecord* r = reinterpret_cast<IoRecord*>(x);
  r->mop = mop;
  r->index = index;
  r->matrixname = gensym("");
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  live_ios().insert(x);
  return x;
}

// Null when x has no object data, no jit_mop adornment, or an adornment of another class.
MopRecord* wrapper_mop(void* x) {
  ObjectData* d = data_of(x);
  if (!d) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  auto it = d->adornments.find(gensym("jit_mop"));
  return it == d->adornments.end() ? nullptr : mop_rec(it->second);
}

// The class adornment of the Jitter class the wrapper wraps.
MopRecord* template_mop(void* x) {
  // The wrapper class's `wrapped` Jitter class comes first. Failing that, the class of the wrapped
  // jitob is used, so the jitob must already be set.
  t_class* c = class_of(x);
  void* jclass = c ? c->wrapped : nullptr;
  if (!jclass) {
    ObjectData* d = data_of(x);
    jclass = d && d->jitob ? class_of(d->jitob) : nullptr;
  }
  return jclass ? mop_rec(jit_class_adornment_get(jclass, gensym("jit_mop"))) : nullptr;
}

// Detaches the wrapper before the matrix is unregistered and freed. The io is then left without a
// matrix, so it cannot hold a pointer to the freed matrix.
void release_io_matrix(t_object* wrapper, t_object* io) {
  IoRecord* r = io_rec(io);
  if (!r || !r->matrix) return;
  t_object* m = r->matrix;
  object_detach_byptr(wrapper, m);
  jit_object_unregister(m);
  free_object(m, true);
  r->matrix = nullptr;
}

}  // namespace

// Clears every live io that holds this matrix. After that, getmatrix returns null and the
// forwarded methods return JIT_ERR_INVALID_PTR.
void forget_matrix(t_object* matrix) {
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  for (t_object* io : live_ios()) {
    IoRecord* r = reinterpret_cast<IoRecord*>(io);
    if (r->matrix == matrix) r->matrix = nullptr;
  }
}

// Releases the matrices of the outputs and then the inputs, and removes the adornment under the
// lock so wrapper_mop no longer finds it. Freeing the record then runs mop_free, which frees the
// ios and lists.
void free_mop_of(t_object* x) {
  MopRecord* r = wrapper_mop(x);
  if (!r) return;
  for (auto* list : {r->outputs, r->inputs})
    if (list)
      for (t_object* io : *list) release_io_matrix(x, io);
  ObjectData* d = data_of(x);
  {
    std::lock_guard<std::recursive_mutex> guard(model_lock());
    d->adornments.erase(gensym("jit_mop"));
  }
  free_object(&r->ob, true);
}

// Counts the ios actually made, not `ninputs`, so it is 0 before max_jit_mop_inputs has run.
long mop_input_count(void* x) {
  MopRecord* r = wrapper_mop(x);
  return r && r->inputs ? static_cast<long>(r->inputs->size()) : 0;
}

void mop_clear_outputs(void* x) {
  MopRecord* r = wrapper_mop(x);
  if (!r || !r->outputs) return;
  for (t_object* io : *r->outputs) {
    IoRecord* io_r = io_rec(io);
    if (io_r && io_r->matrix) tzhost_object_method_v(io_r->matrix, gensym("clear"), 0, nullptr);
  }
}

// Must run before any mop, io or list is made, because io_class and list_class are set only here.
// Only jit_mop is registered as a Jitter class; the io and list classes are reached through those
// two statics.
void make_mop_classes() {
  t_class* c = builtin_class("jit_mop", sizeof(MopRecord), mop_method(mop_free), true);
  c->mnew = reinterpret_cast<method>(reinterpret_cast<Fn>(mop_new));
  c->ctor_types = {TZ_A_WORDS};
  add_words_method(c, "getoutput", m_getoutput);
  add_words_method(c, "getinput", m_getinput);
  add_words_method(c, "getoutputlist", m_getoutputlist);
  add_words_method(c, "getinputlist", m_getinputlist);
  register_jitter_class(c);

  t_class* io = builtin_class("jit_mop_io", sizeof(IoRecord), mop_method(io_free), true);
  add_words_method(io, "getmatrix", io_getmatrix);
  add_words_method(io, "matrix", io_matrix);
  add_words_method(io, "lock", io_lock);
  add_words_method(io, "getinfo", io_getinfo);
  add_words_method(io, "setinfo", io_setinfo);
  add_words_method(io, "setinfo_ex", io_setinfo_ex);
  add_words_method(io, "getdata", io_getdata);
  add_words_method(io, "data", io_data);
  add_words_method(io, "clear", io_clear);
  // The matrixname attribute reads and writes IoRecord::matrixname directly by its offset.
  class_addattr(io, attr_offset_new("matrixname", gensym("symbol"), 0, nullptr, nullptr,
                                    static_cast<long>(offsetof(IoRecord, matrixname))));
  io_class() = io;

  t_class* list = builtin_class("jit_linklist", sizeof(ListRecord), nullptr, true);
  add_words_method(list, "getindex", list_getindex);
  add_words_method(list, "getsize", list_getsize);
  list_class() = list;
}

}  // namespace tzhost_impl

using namespace tzhost_impl;

extern "C" {

// A second call on the same wrapper changes nothing. The counts are copied from the class
// adornment, including -1, which max_jit_mop_inputs/outputs treat as 0 unless
// max_jit_mop_variable_add* sets a count first.
t_jit_err max_jit_mop_setup(void* x) {
  ObjectData* d = data_of(x);
  if (!d) return JIT_ERR_INVALID_PTR;
  if (wrapper_mop(x)) return JIT_ERR_NONE;
  MopRecord* t = template_mop(x);
  if (!t) return JIT_ERR_GENERIC;
  void* words[2] = {to_word(t->ninputs), to_word(t->noutputs)};
  auto* inst = static_cast<t_object*>(mop_new(2, words));
  if (!inst) return JIT_ERR_OUT_OF_MEM;
  reinterpret_cast<MopRecord*>(inst)->wrapper = static_cast<t_object*>(x);
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  d->adornments[gensym("jit_mop")] = inst;
  return JIT_ERR_NONE;
}

// Allowed only when the class adornment's ninputs is -1. It must come before max_jit_mop_inputs,
// because once inputs exist that call returns early and the new count is never used.
t_jit_err max_jit_mop_variable_addinputs(void* x, long count) {
  MopRecord* r = wrapper_mop(x);
  MopRecord* t = template_mop(x);
  if (!r || !t || count < 0) return JIT_ERR_INVALID_PTR;
  if (t->ninputs != -1) return JIT_ERR_GENERIC;
  r->ninputs = count;
  return JIT_ERR_NONE;
}

// The same as for inputs, checked against the class's noutputs and read by max_jit_mop_outputs.
t_jit_err max_jit_mop_variable_addoutputs(void* x, long count) {
  MopRecord* r = wrapper_mop(x);
  MopRecord* t = template_mop(x);
  if (!r || !t || count < 0) return JIT_ERR_INVALID_PTR;
  if (t->noutputs != -1) return JIT_ERR_GENERIC;
  r->noutputs = count;
  return JIT_ERR_NONE;
}

// Returns JIT_ERR_NONE at once if inputs already exist. If allocation fails partway, the ios
// already made stay in the list.
t_jit_err max_jit_mop_inputs(void* x) {
  MopRecord* r = wrapper_mop(x);
  if (!r) return JIT_ERR_INVALID_PTR;
  if (!r->inputs->empty()) return JIT_ERR_NONE;
  long n = r->ninputs > 0 ? r->ninputs : 0;
  for (long i = 1; i <= n; ++i) {
    t_object* io = new_io(&r->ob, i);
    if (!io) return JIT_ERR_OUT_OF_MEM;
    r->inputs->push_back(io);
  }
  return JIT_ERR_NONE;
}

t_jit_err max_jit_mop_outputs(void* x) {
  MopRecord* r = wrapper_mop(x);
  if (!r) return JIT_ERR_INVALID_PTR;
  if (!r->outputs->empty()) return JIT_ERR_NONE;
  long n = r->noutputs > 0 ? r->noutputs : 0;
  // Filled with nulls first, so the slots can be set in reverse order: with n = 2, output 2 is
  // made before output 1.
  r->outputs->assign(static_cast<size_t>(n), nullptr);
  // From the last output to the first: outlets made later go to the left.
  for (long i = n; i >= 1; --i) {
    t_object* io = new_io(&r->ob, i);
    if (!io) return JIT_ERR_OUT_OF_MEM;
    (*r->outputs)[static_cast<size_t>(i - 1)] = io;
    IoRecord* io_r = reinterpret_cast<IoRecord*>(io);
    t_jit_matrix_info info;
    jit_matrix_info_default(&info);
    // Each output starts as a default 4-plane matrix, registered under a fresh unique name that is
    // also stored as its matrixname.
    info.planecount = 4;
    auto* m = static_cast<t_object*>(jit_object_new(gensym("jit_matrix"), &info));
    if (!m) return JIT_ERR_OUT_OF_MEM;
    t_symbol* name = jit_symbol_unique();
    jit_object_register(m, name);
    jit_attr_setsym(m, gensym("matrixname"), name);
    io_r->matrix = m;
    io_r->matrixname = name;
    io_r->outlet = outlet_new(x, "jit_matrix");
    // The wrapper is attached by name here, and release_io_matrix later detaches it by pointer.
    jit_object_attach(name, x);
  }
  return JIT_ERR_NONE;
}

// The jitob is set first because template_mop may fall back to its class. The dumpout outlet is
// made before the matrix outlets, and the attribute arguments are applied last, once the outputs
// exist. The first error stops the steps that follow it.
t_jit_err max_jit_mop_setup_simple(void* x, void* jitob, long argc, t_atom* argv) {
  if (!data_of(x)) return JIT_ERR_INVALID_PTR;
  max_jit_obex_jitob_set(x, jitob);
  max_jit_obex_dumpout_set(x, outlet_new(x, nullptr));
  t_jit_err err = max_jit_mop_setup(x);
  if (!err) err = max_jit_mop_inputs(x);
  if (!err) err = max_jit_mop_outputs(x);
  if (!err) max_jit_attr_args(x, argc, argv);
  return err;
}

void max_jit_mop_free(void* x) { free_mop_of(static_cast<t_object*>(x)); }

// Index is 1-based. The result is null when x has no mop, the index is out of range, or the io
// holds no matrix.
void* max_jit_mop_getoutput(void* x, long index) {
  MopRecord* r = wrapper_mop(x);
  t_object* io = r ? io_at(r, true, index) : nullptr;
  return io ? reinterpret_cast<IoRecord*>(io)->matrix : nullptr;
}

void* max_jit_mop_getinput(void* x, long index) {
  MopRecord* r = wrapper_mop(x);
  t_object* io = r ? io_at(r, false, index) : nullptr;
  return io ? reinterpret_cast<IoRecord*>(io)->matrix : nullptr;
}

// Null for anything that is not a mop io, and for inputs, which get no outlet.
void* max_jit_mop_io_getoutlet(void* mop_io) {
  IoRecord* r = io_rec(mop_io);
  return r ? r->outlet : nullptr;
}

// Takes the mop itself, not the wrapper, and a 1-based output index.
t_jit_err jit_mop_output_nolink(void* mop, long index) {
  MopRecord* r = mop_rec(mop);
  t_object* io = r ? io_at(r, true, index) : nullptr;
  if (!io) return JIT_ERR_INVALID_PTR;
  reinterpret_cast<IoRecord*>(io)->nolink = 1;
  return JIT_ERR_NONE;
}

}  // extern "C"
