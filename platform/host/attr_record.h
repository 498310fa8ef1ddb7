// The attribute object's record and the parts of it that the files of
// platform/host/attr_*.cpp share: its field's kinds, the default setter and
// getter, and its attribute-attributes.
#pragma once

#include <utility>
#include <vector>

#include "host_internal.h"
#include "host_objects.h"

namespace tzhost_impl {

struct AttrRecord {
  t_object ob;
  t_symbol* name;
  t_symbol* type;
  long flags;
  method get;
  method set;
  long offset;
  long size;         // array length, 1 for a single value
  long offsetcount;  // 0: fixed length
  bool clipmin, clipmax;
  double min, max;
  std::vector<std::pair<t_symbol*, std::vector<t_atom>>>* attrattrs;
};

// A method pointer as the function type it was registered with.
template <typename F>
F attr_method(method m) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(m));
}

// The field's value types.
enum class Kind { Char, Long, AtomLong, Float32, Float64, Symbol, Atom, Object, Unknown };
Kind kind_of(t_symbol* type);
bool is_float_kind(Kind k);
bool is_number_kind(Kind k);

// The field at the attribute's offset of `holder`, read and written as the
// host's default getter and setter do.
t_max_err default_set(void* holder, const AttrRecord* r, long argc, const t_atom* argv);
t_max_err default_get(void* holder, const AttrRecord* r, long* argc, t_atom** argv);

// Attribute-attributes (label, style, category...), under the model lock.
void set_attrattr(AttrRecord* r, t_symbol* name, std::vector<t_atom> atoms);
bool has_attrattr(const AttrRecord* r, t_symbol* name);

}  // namespace tzhost_impl
