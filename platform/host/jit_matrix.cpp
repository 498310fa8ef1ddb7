// Jitter matrices: class "jit_matrix".
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host_internal.h"
#include "host_objects.h"

namespace tzhost_impl {

namespace {

// t_object comes first, so the object pointer is also the record pointer. owns is false for a
// reference matrix, which never frees data. lock is kept as 0 or 1 by m_lock.
struct MatrixRecord {
  t_object ob;
  t_jit_matrix_info info;
  char* data;
  bool owns;  // data allocated here (not a reference)
  long lock;
  t_symbol* matrixname;
};

MatrixRecord* matrix_rec(t_object* x) { return reinterpret_cast<MatrixRecord*>(x); }

// Returns 0 for any other type, which normalise rejects.
long matrix_element_size(t_symbol* type) {
  if (type == gensym("char")) return 1;
  if (type == gensym("long")) return 4;
  if (type == gensym("float32")) return 4;
  if (type == gensym("float64")) return 8;
  return 0;
}

// Checks an info and fills in packed strides and size unless the info asks
// for its own (JIT_MATRIX_DATA_FLAGS_USE).
bool normalise(const t_jit_matrix_info* in, t_jit_matrix_info* out) {
  if (!in) return false;
  *out = *in;
  // Rejects an unknown type, a dimcount or planecount outside 1 to its maximum, and any negative
  // dim. A zero dim is allowed and gives size 0.
  long es = matrix_element_size(out->type);
  if (es == 0 || out->dimcount < 1 || out->dimcount > JIT_MATRIX_MAX_DIMCOUNT || out->planecount < 1 ||
      out->planecount > JIT_MATRIX_MAX_PLANECOUNT)
    return false;
  for (long i = 0; i < out->dimcount; ++i)
    if (out->dim[i] < 0) return false;
  // With JIT_MATRIX_DATA_FLAGS_USE, the caller's strides and size are kept as given; only a
  // negative size is refused.
  if (out->flags & JIT_MATRIX_DATA_FLAGS_USE) return out->size >= 0;
  // Packed strides: dimstride[i] is the byte size of one step in dimension i. For example, char
  // with 4 planes and dim 320 240 gives strides 4 and 1280, and size 307200. Any running product
  // above LONG_MAX is rejected.
  unsigned long long stride = static_cast<unsigned long long>(es) * static_cast<unsigned long long>(out->planecount);
  const unsigned long long limit = static_cast<unsigned long long>(LONG_MAX);
  for (long i = 0; i < out->dimcount; ++i) {
    out->dimstride[i] = static_cast<long>(stride);
    stride *= static_cast<unsigned long long>(out->dim[i]);
    if (stride > limit) return false;
  }
  // Unused dimensions are zeroed, so two infos for the same shape compare equal field by field.
  for (long i = out->dimcount; i < JIT_MATRIX_MAX_DIMCOUNT; ++i) {
    out->dim[i] = 0;
    out->dimstride[i] = 0;
  }
  out->size = static_cast<long>(stride);
  return true;
}

char* new_data(long size) {
  if (size <= 0) return nullptr;
  // std::aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded
  // up; for example, 20 becomes 32. The whole block is zeroed, and sizes of 0 or less give null.
  size_t rounded = (static_cast<size_t>(size) + 15) & ~static_cast<size_t>(15);
  void* p = std::aligned_alloc(16, rounded);
  if (p) std::memset(p, 0, rounded);
  return static_cast<char*>(p);
}

void* matrix_new(long argc, void** argv) {
  t_jit_matrix_info info;
  jit_matrix_info_default(&info);
  // argv[0] may point to an info. Without one, the default is a single char cell with one plane.
  const t_jit_matrix_info* given = argc > 0 && argv[0] ? static_cast<const t_jit_matrix_info*>(argv[0]) : &info;
  t_jit_matrix_info checked;
  if (!normalise(given, &checked)) return nullptr;
  // A reference matrix allocates nothing; its data pointer comes later through the "data" method.
  bool reference = (checked.flags & JIT_MATRIX_DATA_REFERENCE) != 0;
  char* data = nullptr;
  if (!reference && checked.size > 0) {
    data = new_data(checked.size);
    if (!data) return nullptr;
  }
  t_object* x = allocate_object(find_jitter_class(gensym("jit_matrix")));
  // Data is allocated before the object, so it is released here if the object cannot be made.
  if (!x) {
    std::free(data);
    return nullptr;
  }
  MatrixRecord* r = matrix_rec(x);
  r->info = checked;
  r->data = data;
  r->owns = !reference;
  r->matrixname = gensym("");
  return x;
}

// forget_matrix runs first, so outputs drop the matrix before its data is released.
void* matrix_free(t_object* x) {
  forget_matrix(x);
  MatrixRecord* r = matrix_rec(x);
  if (r->owns) std::free(r->data);
  r->data = nullptr;
  return nullptr;
}

// Jitter's words methods return the error code packed into the pointer-sized result.
void* as_word(t_jit_err e) { return reinterpret_cast<void*>(static_cast<intptr_t>(e)); }

void* m_getinfo(t_object* x, long argc, void** argv) {
  intptr_t fault;
  // A fault set by a test takes precedence: its value becomes the method's result and the method
  // itself is skipped.
  if (take_host_fault("jit_matrix::getinfo", fault)) return reinterpret_cast<void*>(fault);
  if (argc < 1 || !argv[0]) return as_word(JIT_ERR_INVALID_PTR);
  *static_cast<t_jit_matrix_info*>(argv[0]) = matrix_rec(x)->info;
  return as_word(JIT_ERR_NONE);
}

// Also bound as setinfo_ex. An owning matrix allocates a new zeroed buffer only when the size
// changes, discarding the old contents. When the size is unchanged, data and contents are kept
// even if the shape differs. If allocation fails, both info and data stay as they were.
void* m_setinfo(t_object* x, long argc, void** argv) {
  if (argc < 1 || !argv[0]) return as_word(JIT_ERR_INVALID_PTR);
  MatrixRecord* r = matrix_rec(x);
  t_jit_matrix_info checked;
  if (!normalise(static_cast<const t_jit_matrix_info*>(argv[0]), &checked)) return as_word(JIT_ERR_GENERIC);
  if (r->owns) {
    // An owning matrix keeps owning: it cannot become a reference.
    checked.flags &= ~static_cast<long>(JIT_MATRIX_DATA_REFERENCE);
    if (checked.size != r->info.size) {
      char* data = checked.size > 0 ? new_data(checked.size) : nullptr;
      if (checked.size > 0 && !data) return as_word(JIT_ERR_OUT_OF_MEM);
      std::free(r->data);
      r->data = data;
    }
  } else {
    // A reference matrix stays a reference whatever flags the new info carries.
    checked.flags |= JIT_MATRIX_DATA_REFERENCE;
  }
  r->info = checked;
  return as_word(JIT_ERR_NONE);
}

void* m_getdata(t_object* x, long argc, void** argv) {
  intptr_t fault;
  if (take_host_fault("jit_matrix::getdata", fault)) return reinterpret_cast<void*>(fault);
  if (argc < 1 || !argv[0]) return as_word(JIT_ERR_INVALID_PTR);
  *static_cast<void**>(argv[0]) = matrix_rec(x)->data;
  return as_word(JIT_ERR_NONE);
}

void* m_data(t_object* x, long argc, void** argv) {
  MatrixRecord* r = matrix_rec(x);
  // Only a reference matrix accepts outside data. With no argument, its data becomes null.
  if (r->owns) return as_word(JIT_ERR_GENERIC);
  r->data = argc > 0 ? static_cast<char*>(argv[0]) : nullptr;
  return as_word(JIT_ERR_NONE);
}

void* m_lock(t_object* x, long argc, void** argv) {
  intptr_t fault;
  if (take_host_fault("jit_matrix::lock", fault)) return reinterpret_cast<void*>(fault);
  MatrixRecord* r = matrix_rec(x);
  long previous = r->lock;
  // A negative state only queries. Any other value stores 0 or 1, and the previous state is
  // returned; for example, lock 5 on an unlocked matrix returns 0 and stores 1.
  if (argc > 0) {
    long state = static_cast<long>(reinterpret_cast<intptr_t>(argv[0]));
    if (state >= 0) r->lock = state ? 1 : 0;
  }
  return reinterpret_cast<void*>(static_cast<intptr_t>(previous));
}

void* m_clear(t_object* x, long, void**) {
  MatrixRecord* r = matrix_rec(x);
  // Zeroes info.size bytes, which is the packed size unless the info set its own.
  if (r->data && r->info.size > 0) std::memset(r->data, 0, static_cast<size_t>(r->info.size));
  return as_word(JIT_ERR_NONE);
}

t_max_err get_type(t_object* x, t_object*, long* argc, t_atom** argv) {
  char alloc;
  // atom_alloc_array makes sure *argv has room for the count. A nonzero result is reported as out
  // of memory.
  if (atom_alloc_array(1, argc, argv, &alloc)) return MAX_ERR_OUT_OF_MEM;
  atom_setsym(*argv, matrix_rec(x)->info.type);
  *argc = 1;
  return MAX_ERR_NONE;
}

t_max_err get_planecount(t_object* x, t_object*, long* argc, t_atom** argv) {
  char alloc;
  if (atom_alloc_array(1, argc, argv, &alloc)) return MAX_ERR_OUT_OF_MEM;
  atom_setlong(*argv, matrix_rec(x)->info.planecount);
  *argc = 1;
  return MAX_ERR_NONE;
}

t_max_err get_dim(t_object* x, t_object*, long* argc, t_atom** argv) {
  MatrixRecord* r = matrix_rec(x);
  char alloc;
  // Returns dimcount atoms, not JIT_MATRIX_MAX_DIMCOUNT.
  if (atom_alloc_array(r->info.dimcount, argc, argv, &alloc)) return MAX_ERR_OUT_OF_MEM;
  for (long i = 0; i < r->info.dimcount; ++i) atom_setlong(*argv + i, r->info.dim[i]);
  *argc = r->info.dimcount;
  return MAX_ERR_NONE;
}

using Fn = void (*)(void);
method matrix_method(void* (*f)(t_object*)) { return reinterpret_cast<method>(reinterpret_cast<Fn>(f)); }
// The same cast through a plain function pointer type, for attribute getters.
method G(t_max_err (*f)(t_object*, t_object*, long*, t_atom**)) { return reinterpret_cast<method>(reinterpret_cast<Fn>(f)); }

}  // namespace

void make_matrix_class() {
  t_class* c = builtin_class("jit_matrix", sizeof(MatrixRecord), matrix_method(matrix_free), true);
  c->mnew = reinterpret_cast<method>(reinterpret_cast<Fn>(matrix_new));
  // The words constructor receives an optional info pointer as argv[0]; see matrix_new.
  c->ctor_types = {TZ_A_WORDS};
  add_words_method(c, "getinfo", m_getinfo);
  add_words_method(c, "setinfo", m_setinfo);
  add_words_method(c, "setinfo_ex", m_setinfo);
  add_words_method(c, "getdata", m_getdata);
  add_words_method(c, "data", m_data);
  add_words_method(c, "lock", m_lock);
  add_words_method(c, "clear", m_clear);
  class_addattr(c, attr_offset_new("matrixname", gensym("symbol"), 0, nullptr, nullptr,
                                   static_cast<long>(offsetof(MatrixRecord, matrixname))));
  // These attributes have getters that read info, so their offset of 0 is not used to reach a
  // field. ATTR_SET_OPAQUE leaves setinfo to change the shape.
  class_addattr(c, attr_offset_new("type", gensym("symbol"), ATTR_SET_OPAQUE, G(get_type), nullptr, 0));
  class_addattr(c, attr_offset_new("planecount", gensym("long"), ATTR_SET_OPAQUE, G(get_planecount), nullptr, 0));
  class_addattr(c, attr_offset_array_new("dim", gensym("long"), JIT_MATRIX_MAX_DIMCOUNT, ATTR_SET_OPAQUE, G(get_dim),
                                         nullptr, 0, 0));
  register_jitter_class(c);
}

}  // namespace tzhost_impl

extern "C" void jit_matrix_info_default(t_jit_matrix_info* info) {
  if (!info) return;
  // The info is zeroed first, so every field not set below is 0. The result describes a one-plane,
  // one-cell char matrix of size 1.
  std::memset(info, 0, sizeof *info);
  info->type = gensym("char");
  info->dimcount = 1;
  info->dim[0] = 1;
  info->dimstride[0] = 1;
  info->planecount = 1;
  info->size = 1;
}
