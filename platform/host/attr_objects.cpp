// Attribute objects: made for a field at an offset of the object record,
// given a clip filter, and added to a class.
#include "attr_record.h"

namespace tzhost_impl {

namespace {

// Free method of the attribute class. It deletes the attribute-attribute list that new_attr
// allocated and nulls the pointer.
void* attr_free(t_object* x) {
  auto* r = reinterpret_cast<AttrRecord*>(x);
  delete r->attrattrs;
  r->attrattrs = nullptr;
  return nullptr;
}

// Message handlers that answer through a raw pointer. Name and type come back as symbols. Offset,
// size and flags come back as integers packed into the pointer through intptr_t.
void* m_getname(t_object* x, long, void**) { return attr_name(x); }
void* m_gettype(t_object* x, long, void**) { return attr_record(x)->type; }
void* m_getoffset(t_object* x, long, void**) { return reinterpret_cast<void*>(static_cast<intptr_t>(attr_record(x)->offset)); }
void* m_getsize(t_object* x, long, void**) { return reinterpret_cast<void*>(static_cast<intptr_t>(attr_record(x)->size)); }
void* m_getflags(t_object* x, long, void**) { return reinterpret_cast<void*>(static_cast<intptr_t>(attr_record(x)->flags)); }

// Builds the attr_offset class once, on first use. A function-local static initializes only once
// even when first calls race. attr_record recognizes attribute objects by this one class pointer.
t_class* attr_class() {
  static t_class* c = [] {
    t_class* k = builtin_class("attr_offset", sizeof(AttrRecord), reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(attr_free)), false);
    add_words_method(k, "getname", m_getname);
    add_words_method(k, "gettype", m_gettype);
    add_words_method(k, "getoffset", m_getoffset);
    add_words_method(k, "getsize", m_getsize);
    add_words_method(k, "getflags", m_getflags);
    return k;
  }();
  return c;
}

t_object* new_attr(const char* name, t_symbol* type, long size, long flags, method mget, method mset,
                   long offsetcount, long offset) {
  // Rejects a missing name or type, a size below 1 and negative offsets before allocating. The
  // clip settings are not set here; attr_addfilter_clip sets them.
  if (!name || !type || size < 1 || offset < 0 || offsetcount < 0) return nullptr;
  t_object* x = allocate_object(attr_class());
  if (!x) return nullptr;
  auto* r = reinterpret_cast<AttrRecord*>(x);
  r->name = gensym(name);
  r->type = type;
  r->flags = flags;
  r->get = mget;
  r->set = mset;
  r->offset = offset;
  r->size = size;
  r->offsetcount = offsetcount;
  // Owned by the record and deleted by attr_free.
  r->attrattrs = new std::vector<std::pair<t_symbol*, std::vector<t_atom>>>;
  return x;
}

}  // namespace

// An object counts as an attribute only when its class is attr_class(). Anything else gives null,
// and that null is how each entry point here checks its argument.
AttrRecord* attr_record(void* attr) {
  if (class_of(attr) != attr_class()) return nullptr;
  return reinterpret_cast<AttrRecord*>(attr);
}

t_symbol* attr_name(void* attr) {
  AttrRecord* r = attr_record(attr);
  return r ? r->name : nullptr;
}

long attr_flags(void* attr) {
  AttrRecord* r = attr_record(attr);
  return r ? r->flags : 0;
}

// Runs under the model lock. The class's sticky category is copied onto an attribute that has no
// category yet. A name already registered is replaced in its slot of c->attrs, so with attrs [a,
// b] adding a new b gives [a, b'] rather than appending. A new name is appended. The map ends up
// pointing at the newest object either way.
void add_class_attr(t_class* c, t_object* attr) {
  AttrRecord* r = attr_record(attr);
  if (!c || !r) return;
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  t_symbol* category = gensym("category");
  auto sticky = c->sticky.find(category);
  if (sticky != c->sticky.end() && sticky->second && !has_attrattr(r, category)) {
    t_atom a{};
    atom_setsym(&a, sticky->second);
    set_attrattr(r, category, {a});
  }
  auto existing = c->attr_by_name.find(r->name);
  if (existing != c->attr_by_name.end()) {
    for (auto& slot : c->attrs)
      if (slot == existing->second) slot = attr;
  } else {
    c->attrs.push_back(attr);
  }
  c->attr_by_name[r->name] = attr;
}

}  // namespace tzhost_impl

using namespace tzhost_impl;

extern "C" {

// Single value: size 1 and no count field.
t_object* attr_offset_new(const char* name, t_symbol* type, long flags, method mget, method mset, long offset) {
  return new_attr(name, type, 1, flags, mget, mset, 0, offset);
}

t_object* attr_offset_array_new(const char* name, t_symbol* type, long size, long flags, method mget, method mset,
                                long offsetcount, long offset) {
  return new_attr(name, type, size, flags, mget, mset, offsetcount, offset);
}

// Built exactly as the non-jit forms; only the declared return type differs.
t_jit_object* jit_attr_offset_new(const char* name, t_symbol* type, long flags, method mget, method mset,
                                  long offset) {
  return new_attr(name, type, 1, flags, mget, mset, 0, offset);
}

t_jit_object* jit_attr_offset_array_new(const char* name, t_symbol* type, long size, long flags, method mget,
                                        method mset, long offsetcount, long offset) {
  return new_attr(name, type, size, flags, mget, mset, offsetcount, offset);
}

// Each call sets both switches, so a later call with usemin 0 turns off an earlier minimum. Min
// and max are stored even when their switch is off.
t_max_err attr_addfilter_clip(t_object* attr, double min, double max, long usemin, long usemax) {
  AttrRecord* r = attr_record(attr);
  if (!r) return MAX_ERR_INVALID_PTR;
  r->clipmin = usemin != 0;
  r->clipmax = usemax != 0;
  r->min = min;
  r->max = max;
  return MAX_ERR_NONE;
}

// These three registration entry points differ only in the error family they return.
t_max_err class_addattr(t_class* c, t_object* attr) {
  if (!c || !attr_record(attr)) return MAX_ERR_INVALID_PTR;
  add_class_attr(c, attr);
  return MAX_ERR_NONE;
}

t_jit_err jit_class_addattr(void* c, t_jit_object* attr) {
  if (!c || !attr_record(attr)) return JIT_ERR_INVALID_PTR;
  add_class_attr(static_cast<t_class*>(c), attr);
  return JIT_ERR_NONE;
}

t_jit_err max_jit_class_addattr(t_class* mclass, t_object* attr) {
  if (!mclass || !attr_record(attr)) return JIT_ERR_INVALID_PTR;
  add_class_attr(mclass, attr);
  return JIT_ERR_NONE;
}

}  // extern "C"
