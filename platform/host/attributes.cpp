// Attribute objects: fields at an offset of the object record, their
// filters and attribute-attributes, and getting and setting their values.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host_internal.h"
#include "host_objects.h"

namespace tzhost_impl {

// The record behind each attribute object. ob comes first, so the t_object* from allocate_object
// is cast straight to this record.
struct AttrRecord {
  t_object ob;
  t_symbol* name;
  // Its name is mapped to a Kind by kind_of, which fixes element size and conversion.
  t_symbol* type;
  // Holds the opaque bits that attr_set and attr_get test against the caller.
  long flags;
  // Optional custom getter and setter. Null selects default_get or default_set.
  method get;
  method set;
  // Byte offset of element 0 inside the holder object.
  long offset;
  long size;         // array length, 1 for a single value
  // When nonzero, the byte offset of a long inside the holder that holds the current element
  // count.
  long offsetcount;  // 0: fixed length
  // Clip switches and bounds, set by attr_addfilter_clip and applied by attr_filter.
  bool clipmin, clipmax;
  double min, max;
  // Heap list of attribute-attribute names and their atoms, owned by the record and deleted in
  // attr_free.
  std::vector<std::pair<t_symbol*, std::vector<t_atom>>>* attrattrs;
};

namespace {

using Fn = void (*)(void);
// Turns a stored method into the signature it is called with. Going through Fn keeps each step a
// cast between function pointer types.
template <typename F>
F as(method m) {
  return reinterpret_cast<F>(reinterpret_cast<Fn>(m));
}

// Free method of the attribute class. It deletes the attribute-attribute list and nulls the
// pointer.
void* attr_free(t_object* x) {
  auto* r = reinterpret_cast<AttrRecord*>(x);
  delete r->attrattrs;
  r->attrattrs = nullptr;
  return nullptr;
}

// These handlers answer through a raw pointer. Offset, size and flags are integers packed into it
// through intptr_t.
void* m_getname(t_object* x, long, void**) { return attr_name(x); }
void* m_gettype(t_object* x, long, void**) { return attr_record(x)->type; }
void* m_getoffset(t_object* x, long, void**) { return reinterpret_cast<void*>(static_cast<intptr_t>(attr_record(x)->offset)); }
void* m_getsize(t_object* x, long, void**) { return reinterpret_cast<void*>(static_cast<intptr_t>(attr_record(x)->size)); }
void* m_getflags(t_object* x, long, void**) { return reinterpret_cast<void*>(static_cast<intptr_t>(attr_record(x)->flags)); }

// Built once on first use. attr_record compares against this pointer to recognize attributes.
t_class* attr_class() {
  static t_class* c = [] {
    t_class* k = builtin_class("attr_offset", sizeof(AttrRecord), reinterpret_cast<method>(reinterpret_cast<Fn>(attr_free)), false);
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
  // Rejects a missing name or type, a size below 1 and negative offsets before any allocation.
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
  r->attrattrs = new std::vector<std::pair<t_symbol*, std::vector<t_atom>>>;
  return x;
}

enum class Kind { Char, Long, AtomLong, Float32, Float64, Symbol, Atom, Object, Unknown };

// Name comparison on the type symbol. A null or unlisted type is Unknown, which default_set
// refuses and attr_filter leaves unclipped.
Kind kind_of(t_symbol* type) {
  std::string t = type ? type->s_name : "";
  if (t == "char") return Kind::Char;
  if (t == "long") return Kind::Long;
  if (t == "atom_long") return Kind::AtomLong;
  if (t == "float32") return Kind::Float32;
  if (t == "float64") return Kind::Float64;
  if (t == "symbol") return Kind::Symbol;
  if (t == "atom") return Kind::Atom;
  if (t == "object" || t == "obj" || t == "pointer") return Kind::Object;
  return Kind::Unknown;
}

// Stride for field(). Long always takes 4 bytes here, and Unknown gives 0.
size_t element_size(Kind k) {
  switch (k) {
    case Kind::Char: return 1;
    case Kind::Long: return 4;
    case Kind::AtomLong: return sizeof(t_atom_long);
    case Kind::Float32: return 4;
    case Kind::Float64: return 8;
    case Kind::Symbol: return sizeof(t_symbol*);
    case Kind::Atom: return sizeof(t_atom);
    case Kind::Object: return sizeof(void*);
    default: return 0;
  }
}

bool is_float_kind(Kind k) { return k == Kind::Float32 || k == Kind::Float64; }

bool is_number_kind(Kind k) { return k == Kind::Char || k == Kind::Long || k == Kind::AtomLong || is_float_kind(k); }

// Double to float as the hardware rounds it, without the undefined
// behaviour of converting a value out of float's range.
float narrow(double v) {
  // For example, 3.5e38 returns infinity, and 3.4028235e38, above FLT_MAX but below the threshold,
  // returns FLT_MAX.
  const double to_infinity = 3.4028235677973366e38;  // FLT_MAX plus half an ulp
  if (v >= to_infinity) return INFINITY;
  if (v <= -to_infinity) return -INFINITY;
  if (v > FLT_MAX) return FLT_MAX;
  if (v < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(v);
}

// holder + offset + index * stride. For example, offset 16, float64 and index 2 give holder + 32.
char* field(void* holder, const AttrRecord* r, long index) {
  return static_cast<char*>(holder) + r->offset + index * static_cast<long>(element_size(kind_of(r->type)));
}

// Clamps the stored count to 0..size. A stored 7 with size 4 gives 4, and -3 gives 0. Fixed arrays
// report size.
long field_count(void* holder, const AttrRecord* r) {
  if (r->offsetcount == 0) return r->size;
  long n = 0;
  std::memcpy(&n, static_cast<char*>(holder) + r->offsetcount, sizeof n);
  if (n < 0) n = 0;
  if (n > r->size) n = r->size;
  return n;
}

// Reads with memcpy, so unaligned fields are fine. Char reads unsigned, and a null symbol reads as
// gensym(""). An unknown type returns a zeroed atom.
t_atom read_value(void* holder, const AttrRecord* r, long i) {
  t_atom a{};
  char* p = field(holder, r, i);
  switch (kind_of(r->type)) {
    case Kind::Char: {
      unsigned char v;
      std::memcpy(&v, p, 1);
      atom_setlong(&a, v);
      break;
    }
    case Kind::Long: {
      int32_t v;
      std::memcpy(&v, p, 4);
      atom_setlong(&a, v);
      break;
    }
    case Kind::AtomLong: {
      t_atom_long v;
      std::memcpy(&v, p, sizeof v);
      atom_setlong(&a, v);
      break;
    }
    case Kind::Float32: {
      float v;
      std::memcpy(&v, p, 4);
      atom_setfloat(&a, v);
      break;
    }
    case Kind::Float64: {
      double v;
      std::memcpy(&v, p, 8);
      atom_setfloat(&a, v);
      break;
    }
    case Kind::Symbol: {
      t_symbol* v;
      std::memcpy(&v, p, sizeof v);
      atom_setsym(&a, v ? v : gensym(""));
      break;
    }
    case Kind::Atom: std::memcpy(&a, p, sizeof a); break;
    case Kind::Object: {
      void* v;
      std::memcpy(&v, p, sizeof v);
      atom_setobj(&a, v);
      break;
    }
    default: break;
  }
  return a;
}

// Integer kinds keep the low bits: 300 into char stores 44, and 4294967301 into long stores 5.
// Float32 is narrowed first, so huge doubles never overflow the cast.
void write_value(void* holder, const AttrRecord* r, long i, const t_atom* a) {
  char* p = field(holder, r, i);
  switch (kind_of(r->type)) {
    case Kind::Char: {
      auto v = static_cast<unsigned char>(static_cast<uint64_t>(atom_getlong(a)) & 0xFF);
      std::memcpy(p, &v, 1);
      break;
    }
    case Kind::Long: {
      auto v = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(atom_getlong(a))));
      std::memcpy(p, &v, 4);
      break;
    }
    case Kind::AtomLong: {
      t_atom_long v = atom_getlong(a);
      std::memcpy(p, &v, sizeof v);
      break;
    }
    case Kind::Float32: {
      float v = narrow(atom_getfloat(a));
      std::memcpy(p, &v, 4);
      break;
    }
    case Kind::Float64: {
      double v = atom_getfloat(a);
      std::memcpy(p, &v, 8);
      break;
    }
    case Kind::Symbol: {
      t_symbol* v = atom_getsym(a);
      std::memcpy(p, &v, sizeof v);
      break;
    }
    case Kind::Atom: std::memcpy(p, a, sizeof *a); break;
    case Kind::Object: {
      void* v = atom_getobj(a);
      std::memcpy(p, &v, sizeof v);
      break;
    }
    default: break;
  }
}

// Writes min(argc, size) elements. With size 3 and two atoms, element 2 keeps its old value. A
// counted array gets the number written stored at offsetcount. Empty input or an unknown type
// fails before any write.
t_max_err default_set(void* holder, const AttrRecord* r, long argc, const t_atom* argv) {
  if (argc <= 0 || !argv || kind_of(r->type) == Kind::Unknown) return MAX_ERR_GENERIC;
  long n = argc < r->size ? argc : r->size;
  for (long i = 0; i < n; ++i) write_value(holder, r, i, &argv[i]);
  if (r->offsetcount != 0) {
    long count = n;
    std::memcpy(static_cast<char*>(holder) + r->offsetcount, &count, sizeof count);
  }
  return MAX_ERR_NONE;
}

// Allocates at least one slot even for a count of 0, then reports the true count.
t_max_err default_get(void* holder, const AttrRecord* r, long* argc, t_atom** argv) {
  long n = field_count(holder, r);
  char alloc = 0;
  if (atom_alloc_array(n > 0 ? n : 1, argc, argv, &alloc) != MAX_ERR_NONE) return MAX_ERR_OUT_OF_MEM;
  for (long i = 0; i < n; ++i) (*argv)[i] = read_value(holder, r, i);
  *argc = n;
  return MAX_ERR_NONE;
}

// Text parsed into atoms: blanks separate words, a double-quoted run is one
// symbol, numbers become numbers unless the type is "symbol".
std::vector<t_atom> parse_atoms(const char* text, t_symbol* type) {
  std::vector<t_atom> out;
  if (!text) return out;
  bool symbols_only = type == gensym("symbol");
  std::string s(text);
  size_t i = 0;
  while (i < s.size()) {
    // Only space, tab and newline separate words. A carriage return stays in the word.
    if (s[i] == ' ' || s[i] == '\t' || s[i] == '\n') {
      ++i;
      continue;
    }
    std::string word;
    bool quoted = false;
    // A backslash in quotes keeps the next character. An unclosed quote runs to the end.
    if (s[i] == '"') {
      quoted = true;
      ++i;
      while (i < s.size() && s[i] != '"') {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        word += s[i++];
      }
      if (i < s.size()) ++i;
    } else {
      while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\n') word += s[i++];
    }
    t_atom a{};
    char* end = nullptr;
    // A word wholly consumed by strtoll becomes a long, such as +5. Otherwise strtod must consume
    // it all and the word must start with a minus, dot or digit. So 1e3 is a float, while inf and
    // +1.5 stay symbols.
    if (!quoted && !symbols_only && !word.empty()) {
      long long l = std::strtoll(word.c_str(), &end, 10);
      if (end && *end == '\0') {
        atom_setlong(&a, static_cast<t_atom_long>(l));
        out.push_back(a);
        continue;
      }
      double d = std::strtod(word.c_str(), &end);
      if (end && *end == '\0' && (word[0] == '-' || word[0] == '.' || (word[0] >= '0' && word[0] <= '9'))) {
        atom_setfloat(&a, d);
        out.push_back(a);
        continue;
      }
    }
    atom_setsym(&a, gensym(word.c_str()));
    out.push_back(a);
  }
  return out;
}

// Replaces an existing entry in place, keeping first-insertion order, or appends a new one.
void set_attrattr(AttrRecord* r, t_symbol* name, std::vector<t_atom> atoms) {
  for (auto& entry : *r->attrattrs) {
    if (entry.first == name) {
      entry.second = std::move(atoms);
      return;
    }
  }
  r->attrattrs->emplace_back(name, std::move(atoms));
}

bool has_attrattr(const AttrRecord* r, t_symbol* name) {
  for (auto& entry : *r->attrattrs)
    if (entry.first == name) return true;
  return false;
}

}  // namespace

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

// Looks in x's own class first, then in the class of the jitob recorded in x's ObjectData. holder
// receives whichever object owns the field, and attr_get and attr_set must be given that object,
// not x. The lock is taken separately for each lookup.
t_object* resolve_attr(void* x, t_symbol* name, void** holder) {
  t_class* c = class_of(x);
  if (!c || !name) return nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(model_lock());
    auto it = c->attr_by_name.find(name);
    if (it != c->attr_by_name.end()) {
      if (holder) *holder = x;
      return it->second;
    }
  }
  ObjectData* d = data_of(x);
  // A jitob equal to x is skipped, since its class was already searched.
  if (d && d->jitob && d->jitob != x) {
    t_class* jc = class_of(d->jitob);
    if (jc) {
      std::lock_guard<std::recursive_mutex> guard(model_lock());
      auto it = jc->attr_by_name.find(name);
      if (it != jc->attr_by_name.end()) {
        if (holder) *holder = d->jitob;
        return it->second;
      }
    }
  }
  return nullptr;
}

// Returns a copy of the atoms and never changes the input. The copy is clipped only when the
// attribute has a clip switch on and a numeric type.
std::vector<t_atom> attr_filter(t_object* attr, long argc, const t_atom* argv) {
  std::vector<t_atom> out;
  if (argc > 0 && argv) out.assign(argv, argv + argc);
  AttrRecord* r = attr_record(attr);
  if (!r || (!r->clipmin && !r->clipmax)) return out;
  Kind k = kind_of(r->type);
  if (!is_number_kind(k)) return out;
  for (t_atom& a : out) {
    // The clip works on numbers: anything else is converted first, the way
    // the setter would read it (a symbol reads as 0).
    if (a.a_type != A_LONG && a.a_type != A_FLOAT) {
      if (is_float_kind(k))
        atom_setfloat(&a, atom_getfloat(&a));
      else
        atom_setlong(&a, atom_getlong(&a));
    }
    // An integer kind with a long atom is compared as a double and clamped to the bound truncated
    // toward zero. Min 2.7 turns 1 into 2, and min -2.5 turns -5 into -2.
    if (a.a_type == A_LONG && !is_float_kind(k)) {
      t_atom_long v = a.a_w.w_long;
      double dv = static_cast<double>(v);
      if (r->clipmin && dv < r->min) {
        t_atom lo{};
        atom_setfloat(&lo, std::trunc(r->min));
        v = atom_getlong(&lo);
      }
      if (r->clipmax && dv > r->max) {
        t_atom hi{};
        atom_setfloat(&hi, std::trunc(r->max));
        v = atom_getlong(&hi);
      }
      atom_setlong(&a, v);
      continue;
    }
    // Float kinds, and float atoms aimed at integer kinds, are clipped as doubles and always leave
    // as float atoms. NaN passes unclipped. Min is applied before max, so with min 10 and max 0
    // the value 5 ends as 0.
    double v = atom_getfloat(&a);
    if (!std::isnan(v)) {
      if (r->clipmin && v < r->min) v = r->min;
      if (r->clipmax && v > r->max) v = r->max;
    }
    atom_setfloat(&a, v);
  }
  return out;
}

// Checks the attribute and holder, refuses opaque attributes, filters, then calls the custom or
// default setter.
t_max_err attr_set(void* holder, t_object* attr, long argc, t_atom* argv, Caller caller) {
  AttrRecord* r = attr_record(attr);
  if (!r || !is_live(holder)) return MAX_ERR_INVALID_PTR;
  // A patch caller is also blocked by the user-opaque flag. A code caller is blocked only by
  // ATTR_SET_OPAQUE.
  long closed = caller == Caller::Patch ? (ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER) : ATTR_SET_OPAQUE;
  if (r->flags & closed) return MAX_ERR_GENERIC;
  // The default setter reads a number even from an empty list (as 0); the
  // clip then applies to that value like to any other.
  t_atom zero{};
  // A custom setter is not given this substitute; it receives the empty list, after filtering.
  if ((argc <= 0 || !argv) && !r->set && is_number_kind(kind_of(r->type))) {
    atom_setlong(&zero, 0);
    argc = 1;
    argv = &zero;
  }
  // The filter runs before custom setters too, so they see clipped values.
  std::vector<t_atom> atoms = attr_filter(attr, argc, argv);
  // An empty result goes out as a null pointer with count 0.
  t_atom* av = atoms.empty() ? nullptr : atoms.data();
  long ac = static_cast<long>(atoms.size());
  t_max_err err;
  if (r->set) err = as<t_max_err (*)(void*, t_object*, long, t_atom*)>(r->set)(holder, attr, ac, av);
  else err = default_set(holder, r, ac, av);
  // The holder is checked again because the setter has run since the first check. Clients hear
  // attr_modified only on success.
  if (err == MAX_ERR_NONE && is_live(holder)) notify_clients(holder, gensym("attr_modified"), attr);
  return err;
}

// Reads are not filtered. A custom getter receives argc and argv as passed, so how they are filled
// is up to it.
t_max_err attr_get(void* holder, t_object* attr, long* argc, t_atom** argv, Caller caller) {
  AttrRecord* r = attr_record(attr);
  if (!r || !is_live(holder) || !argc || !argv) return MAX_ERR_INVALID_PTR;
  // Same rule as attr_set, with the get flags.
  long closed = caller == Caller::Patch ? (ATTR_GET_OPAQUE | ATTR_GET_OPAQUE_USER) : ATTR_GET_OPAQUE;
  if (r->flags & closed) return MAX_ERR_GENERIC;
  if (r->get) return as<t_max_err (*)(void*, t_object*, long*, t_atom**)>(r->get)(holder, attr, argc, argv);
  return default_get(holder, r, argc, argv);
}

// Longs print in decimal and floats with %g, so 3.14159265 prints as 3.14159. Other atom types
// print nothing but keep their separator.
std::string atoms_text(long argc, const t_atom* argv) {
  std::string out;
  for (long i = 0; i < argc; ++i) {
    if (i) out += ' ';
    const t_atom& a = argv[i];
    char buf[64];
    switch (a.a_type) {
      case A_LONG:
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(a.a_w.w_long));
        out += buf;
        break;
      case A_FLOAT:
        std::snprintf(buf, sizeof buf, "%g", static_cast<double>(a.a_w.w_float));
        out += buf;
        break;
      case A_SYM: out += a.a_w.w_sym ? a.a_w.w_sym->s_name : ""; break;
      default: break;
    }
  }
  return out;
}

// Leaves out untouched unless attr is an attribute object. Attribute-attributes are rendered in
// list order.
void attr_info(t_object* attr, tzhost_api::AttributeInfo& out) {
  AttrRecord* r = attr_record(attr);
  if (!r) return;
  out.name = r->name->s_name;
  out.type = r->type ? r->type->s_name : "";
  out.size = r->size;
  out.flags = r->flags;
  out.has_getter = r->get != nullptr;
  out.has_setter = r->set != nullptr;
  out.clip_min = r->clipmin;
  out.clip_max = r->clipmax;
  out.min = r->min;
  out.max = r->max;
  out.attrs.clear();
  for (auto& entry : *r->attrattrs) {
    std::string text;
    for (size_t i = 0; i < entry.second.size(); ++i) {
      const t_atom& a = entry.second[i];
      std::string word = atoms_text(1, &a);
      // A symbol with a space or no characters is quoted, so hello world stays one visible word.
      if (a.a_type == A_SYM && (word.find(' ') != std::string::npos || word.empty())) word = "\"" + word + "\"";
      if (i) text += ' ';
      text += word;
    }
    out.attrs.emplace_back(entry.first->s_name, text);
  }
}

// Runs under the model lock. The class's sticky category is copied onto an attribute that has
// none. A re-registered name takes its predecessor's slot in c->attrs, so order is kept. A new
// name is appended, and the map points at the newest object.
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

namespace {

// Reads an attribute into at most `max` values of one C type.
template <typename T, typename Convert>
long get_attr_array(void* x, t_symbol* s, long max, T* vals, Convert convert) {
  // convert receives (n, av, n, vals), matching the count, list, count and destination order of
  // the atom_get*_array calls. With max 3 and five values, three are copied. A failed read returns
  // 0, the same as an empty attribute.
  long ac = 0;
  t_atom* av = nullptr;
  if (!vals || max <= 0 || object_attr_getvalueof(x, s, &ac, &av) != MAX_ERR_NONE) return 0;
  long n = ac < max ? ac : max;
  convert(n, av, n, vals);
  // av started null, so object_attr_getvalueof handed over a fresh array, and it is freed here.
  sysmem_freeptr(av);
  return n;
}

// Sets an attribute from `count` values of one C type.
template <typename T, typename Store>
t_max_err set_attr_array(void* x, t_symbol* s, long count, const T* vals, Store store) {
  // A count of 0 sends an empty list. For a numeric attribute with the default setter, attr_set
  // then writes a single 0.
  if (count < 0 || (count > 0 && !vals)) return MAX_ERR_INVALID_PTR;
  std::vector<t_atom> atoms(static_cast<size_t>(count));
  for (long i = 0; i < count; ++i) store(&atoms[static_cast<size_t>(i)], vals[i]);
  return object_attr_setvalueof(x, s, count, atoms.data());
}

}  // namespace

extern "C" {

// Single value: size 1, no count field.
t_object* attr_offset_new(const char* name, t_symbol* type, long flags, method mget, method mset, long offset) {
  return new_attr(name, type, 1, flags, mget, mset, 0, offset);
}

t_object* attr_offset_array_new(const char* name, t_symbol* type, long size, long flags, method mget, method mset,
                                long offsetcount, long offset) {
  return new_attr(name, type, size, flags, mget, mset, offsetcount, offset);
}

// Built the same way as the non-jit forms.
t_jit_object* jit_attr_offset_new(const char* name, t_symbol* type, long flags, method mget, method mset,
                                  long offset) {
  return new_attr(name, type, 1, flags, mget, mset, 0, offset);
}

t_jit_object* jit_attr_offset_array_new(const char* name, t_symbol* type, long size, long flags, method mget,
                                        method mset, long offsetcount, long offset) {
  return new_attr(name, type, size, flags, mget, mset, offsetcount, offset);
}

// Each call sets both switches, so usemin 0 on a later call drops an earlier minimum.
t_max_err attr_addfilter_clip(t_object* attr, double min, double max, long usemin, long usemax) {
  AttrRecord* r = attr_record(attr);
  if (!r) return MAX_ERR_INVALID_PTR;
  r->clipmin = usemin != 0;
  r->clipmax = usemax != 0;
  r->min = min;
  r->max = max;
  return MAX_ERR_NONE;
}

// Copies the atoms before locking. A null av or ac 0 stores an empty list under the name.
t_max_err object_addattr_atoms(t_object* x, const char* attrname, t_symbol* type, long flags, long ac, t_atom* av) {
  AttrRecord* r = attr_record(x);
  if (!r || !attrname) return MAX_ERR_INVALID_PTR;
  std::vector<t_atom> atoms;
  if (ac > 0 && av) atoms.assign(av, av + ac);
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  set_attrattr(r, gensym(attrname), std::move(atoms));
  return MAX_ERR_NONE;
}

// Parses outside the lock. A null parsestr gives an empty list.
t_max_err object_addattr_parse(t_object* x, const char* attrname, t_symbol* type, long flags, const char* parsestr) {
  AttrRecord* r = attr_record(x);
  if (!r || !attrname) return MAX_ERR_INVALID_PTR;
  std::vector<t_atom> atoms = parse_atoms(parsestr, type);
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  set_attrattr(r, gensym(attrname), std::move(atoms));
  return MAX_ERR_NONE;
}

// Copies the list under the lock and allocates after releasing it. A null *av gets a fresh array
// sized to the list. Otherwise *ac is the caller's capacity, so 2 slots receive 2 of 3 atoms.
t_max_err object_attr_attr_getvalueof(t_object* attr, t_symbol* attrattrname, long* ac, t_atom** av) {
  AttrRecord* r = attr_record(attr);
  if (!r || !ac || !av) return MAX_ERR_INVALID_PTR;
  std::vector<t_atom> atoms;
  {
    std::lock_guard<std::recursive_mutex> guard(model_lock());
    bool found = false;
    for (auto& entry : *r->attrattrs) {
      if (entry.first == attrattrname) {
        atoms = entry.second;
        found = true;
      }
    }
    if (!found) return MAX_ERR_GENERIC;
  }
  char alloc = 0;
  if (!*av) *ac = 0;
  long capacity = *av ? *ac : 0;
  if (!*av) {
    if (atom_alloc_array(atoms.empty() ? 1 : static_cast<long>(atoms.size()), ac, av, &alloc) != MAX_ERR_NONE)
      return MAX_ERR_OUT_OF_MEM;
    capacity = static_cast<long>(atoms.size());
  }
  long n = static_cast<long>(atoms.size()) < capacity ? static_cast<long>(atoms.size()) : capacity;
  for (long i = 0; i < n; ++i) (*av)[i] = atoms[static_cast<size_t>(i)];
  *ac = n;
  return MAX_ERR_NONE;
}

// The lock covers only the lookup. object_addattr_parse takes it again, which the recursive mutex
// allows.
t_max_err class_attr_addattr_parse(t_class* c, const char* attrname, const char* attrattrname, t_symbol* type,
                                   long flags, const char* parsestr) {
  if (!c || !attrname) return MAX_ERR_INVALID_PTR;
  t_object* attr = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(model_lock());
    auto it = c->attr_by_name.find(gensym(attrname));
    if (it != c->attr_by_name.end()) attr = it->second;
  }
  if (!attr) return MAX_ERR_GENERIC;
  return object_addattr_parse(attr, attrattrname, type, flags, parsestr);
}

// Same lookup as the parse form, then the atoms are stored as given.
t_max_err class_attr_addattr_atoms(t_class* c, const char* attrname, const char* attrattrname, t_symbol* type,
                                   long flags, long ac, t_atom* av) {
  if (!c || !attrname) return MAX_ERR_INVALID_PTR;
  t_object* attr = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(model_lock());
    auto it = c->attr_by_name.find(gensym(attrname));
    if (it != c->attr_by_name.end()) attr = it->second;
  }
  if (!attr) return MAX_ERR_GENERIC;
  return object_addattr_atoms(attr, attrattrname, type, flags, ac, av);
}

// Entry points for the three calling families; each returns its own error codes.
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

// Returns the same symbol gensym gives for s.
t_symbol* gensym_tr(const char* s) { return gensym(s); }

// The holder is discarded, so the result alone does not say whether the field lives in x or in its
// jitob.
t_object* object_attr_get(void* x, t_symbol* attrname) { return resolve_attr(x, attrname, nullptr); }

// Reads through attr_get as code into a fresh array. A null *argv takes that array and the full
// count, and the caller frees it with sysmem_freeptr. Otherwise *argc is the caller's capacity, so
// 4 slots and 6 values give 4, and the fresh array is freed.
t_max_err object_attr_getvalueof(void* x, t_symbol* s, long* argc, t_atom** argv) {
  if (!argc || !argv) return MAX_ERR_INVALID_PTR;
  void* holder = nullptr;
  t_object* attr = resolve_attr(x, s, &holder);
  if (!attr) return MAX_ERR_GENERIC;
  long got = 0;
  t_atom* atoms = nullptr;
  t_max_err err = attr_get(holder, attr, &got, &atoms, Caller::Code);
  if (err != MAX_ERR_NONE) {
    // An array the getter produced is freed on failure unless it is the caller's own.
    if (atoms && atoms != *argv) sysmem_freeptr(atoms);
    return err;
  }
  if (!*argv) {
    *argv = atoms;
    *argc = got;
    return MAX_ERR_NONE;
  }
  // The caller's array: copy what fits.
  long n = got < *argc ? got : *argc;
  for (long i = 0; i < n; ++i) (*argv)[i] = atoms[i];
  *argc = n;
  if (atoms) sysmem_freeptr(atoms);
  return MAX_ERR_NONE;
}

// Sets as code, so only ATTR_SET_OPAQUE blocks it. The value goes to the object that owns the
// field.
t_max_err object_attr_setvalueof(void* x, t_symbol* s, long argc, t_atom* argv) {
  void* holder = nullptr;
  t_object* attr = resolve_attr(x, s, &holder);
  if (!attr) return MAX_ERR_GENERIC;
  return attr_set(holder, attr, argc, argv, Caller::Code);
}

// First value only. A failed or empty read gives 0.
t_atom_long object_attr_getlong(void* x, t_symbol* s) {
  long ac = 0;
  t_atom* av = nullptr;
  if (object_attr_getvalueof(x, s, &ac, &av) != MAX_ERR_NONE) return 0;
  t_atom_long v = ac > 0 ? atom_getlong(av) : 0;
  sysmem_freeptr(av);
  return v;
}

// Passes through the same opaque checks and clip as any code-side set.
t_max_err object_attr_setlong(void* x, t_symbol* s, t_atom_long c) {
  t_atom a{};
  atom_setlong(&a, c);
  return object_attr_setvalueof(x, s, 1, &a);
}

// First value as a float. A failed or empty read gives 0.
t_atom_float object_attr_getfloat(void* x, t_symbol* s) {
  long ac = 0;
  t_atom* av = nullptr;
  if (object_attr_getvalueof(x, s, &ac, &av) != MAX_ERR_NONE) return 0;
  t_atom_float v = ac > 0 ? atom_getfloat(av) : 0;
  sysmem_freeptr(av);
  return v;
}

t_max_err object_attr_setfloat(void* x, t_symbol* s, t_atom_float c) {
  t_atom a{};
  atom_setfloat(&a, c);
  return object_attr_setvalueof(x, s, 1, &a);
}

// A failed or empty read gives gensym("") rather than null.
t_symbol* object_attr_getsym(void* x, t_symbol* s) {
  long ac = 0;
  t_atom* av = nullptr;
  if (object_attr_getvalueof(x, s, &ac, &av) != MAX_ERR_NONE) return gensym("");
  t_symbol* v = ac > 0 ? atom_getsym(av) : gensym("");
  sysmem_freeptr(av);
  return v;
}

t_max_err object_attr_setsym(void* x, t_symbol* s, t_symbol* c) {
  t_atom a{};
  atom_setsym(&a, c);
  return object_attr_setvalueof(x, s, 1, &a);
}

// A failed or empty read gives null.
t_object* object_attr_getobj(void* x, t_symbol* s) {
  long ac = 0;
  t_atom* av = nullptr;
  if (object_attr_getvalueof(x, s, &ac, &av) != MAX_ERR_NONE) return nullptr;
  auto* v = ac > 0 ? static_cast<t_object*>(atom_getobj(av)) : nullptr;
  sysmem_freeptr(av);
  return v;
}

t_max_err object_attr_setobj(void* x, t_symbol* s, t_object* o) {
  t_atom a{};
  atom_setobj(&a, o);
  return object_attr_setvalueof(x, s, 1, &a);
}

// Copies at most max values and returns how many.
long object_attr_getlong_array(void* x, t_symbol* s, long max, t_atom_long* vals) {
  return get_attr_array(x, s, max, vals, atom_getlong_array);
}

t_max_err object_attr_setlong_array(void* x, t_symbol* s, long count, t_atom_long* vals) {
  return set_attr_array(x, s, count, vals, atom_setlong);
}

long object_attr_getfloat_array(void* x, t_symbol* s, long max, float* vals) {
  return get_attr_array(x, s, max, vals, atom_getfloat_array);
}

// Each float is widened by atom_setfloat, so the attribute receives float atoms.
t_max_err object_attr_setfloat_array(void* x, t_symbol* s, long count, float* vals) {
  return set_attr_array(x, s, count, vals, atom_setfloat);
}

long object_attr_getdouble_array(void* x, t_symbol* s, long max, double* vals) {
  return get_attr_array(x, s, max, vals, atom_getdouble_array);
}

t_max_err object_attr_setdouble_array(void* x, t_symbol* s, long count, double* vals) {
  return set_attr_array(x, s, count, vals, atom_setfloat);
}

// The jit forms forward to the object_attr calls, with the same opaque checks and clipping.
t_atom_long jit_attr_getlong(void* x, t_symbol* s) { return object_attr_getlong(x, s); }
t_jit_err jit_attr_setlong(void* x, t_symbol* s, t_atom_long c) { return object_attr_setlong(x, s, c); }
t_atom_float jit_attr_getfloat(void* x, t_symbol* s) { return object_attr_getfloat(x, s); }
t_jit_err jit_attr_setfloat(void* x, t_symbol* s, t_atom_float c) { return object_attr_setfloat(x, s, c); }
t_symbol* jit_attr_getsym(void* x, t_symbol* s) { return object_attr_getsym(x, s); }
t_jit_err jit_attr_setsym(void* x, t_symbol* s, t_symbol* c) { return object_attr_setsym(x, s, c); }
long jit_attr_getlong_array(void* x, t_symbol* s, long max, t_atom_long* vals) {
  return object_attr_getlong_array(x, s, max, vals);
}
t_jit_err jit_attr_setlong_array(void* x, t_symbol* s, long count, t_atom_long* vals) {
  return object_attr_setlong_array(x, s, count, vals);
}
long jit_attr_getfloat_array(void* x, t_symbol* s, long max, float* vals) {
  return object_attr_getfloat_array(x, s, max, vals);
}
t_jit_err jit_attr_setfloat_array(void* x, t_symbol* s, long count, float* vals) {
  return object_attr_setfloat_array(x, s, count, vals);
}
long jit_attr_getdouble_array(void* x, t_symbol* s, long max, double* vals) {
  return object_attr_getdouble_array(x, s, max, vals);
}
t_jit_err jit_attr_setdouble_array(void* x, t_symbol* s, long count, double* vals) {
  return object_attr_setdouble_array(x, s, count, vals);
}

}  // extern "C"

namespace tzhost_api {

// Finds the attribute in x's class or its jitob's class. False means neither has the name.
bool attribute_info(void* x, const std::string& name, AttributeInfo& out) {
  t_object* attr = resolve_attr(x, gensym(name.c_str()), nullptr);
  if (!attr) return false;
  attr_info(attr, out);
  return true;
}

}  // namespace tzhost_api
