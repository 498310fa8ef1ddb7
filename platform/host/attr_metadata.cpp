// What an attribute says about itself: its attribute-attributes (label,
// style, category...) and the description tzhost's `attrinfo` prints.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "attr_record.h"

namespace tzhost_impl {

namespace {

// Text parsed into atoms: blanks separate words, a double-quoted run is one
// symbol, numbers become numbers unless the type is "symbol".
std::vector<t_atom> parse_atoms(const char* text, t_symbol* type) {
  std::vector<t_atom> out;
  if (!text) return out;
  // Compared as interned symbol pointers, so only the type gensym("symbol") turns number parsing
  // off. Quoted words stay symbols whatever the type.
  bool symbols_only = type == gensym("symbol");
  std::string s(text);
  size_t i = 0;
  while (i < s.size()) {
    // Only space, tab and newline separate words. Any other byte, a carriage return included,
    // belongs to the word.
    if (s[i] == ' ' || s[i] == '\t' || s[i] == '\n') {
      ++i;
      continue;
    }
    std::string word;
    bool quoted = false;
    // Inside quotes, a backslash keeps the character after it, so an escaped quote joins the word
    // instead of ending it. A quote that is never closed runs to the end of the text.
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
    // A word that strtoll consumes entirely in base 10 becomes a long, such as 12 or +5. Otherwise
    // strtod must consume it all, and the word must start with a minus, a dot or a digit. So 1.5
    // and 1e3 become floats, while inf and +1.5 stay symbols.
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

}  // namespace

// Keeps one entry per name. An existing entry is replaced where it stands, so the list keeps the
// order of first insertion. A new name is appended.
void set_attrattr(AttrRecord* r, t_symbol* name, std::vector<t_atom> atoms) {
  for (auto& entry : *r->attrattrs) {
    if (entry.first == name) {
      entry.second = std::move(atoms);
      return;
    }
  }
  r->attrattrs->emplace_back(name, std::move(atoms));
}

// Linear scan comparing symbol pointers.
bool has_attrattr(const AttrRecord* r, t_symbol* name) {
  for (auto& entry : *r->attrattrs)
    if (entry.first == name) return true;
  return false;
}

// Renders atoms as space-separated text: longs in decimal, floats with %g, symbols by name. %g
// gives six significant digits, so 3.14159265 prints as 3.14159. Other atom types add nothing but
// still get their separator, so 1, an object and 2 print as "1  2".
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

// If attr is not an attribute object, out is left untouched. Otherwise out's fields are
// overwritten and each attribute-attribute becomes one string, in list order.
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
      // A symbol that contains a space or is empty is wrapped in double quotes. So a label hello
      // world prints as "hello world" rather than reading as two words.
      if (a.a_type == A_SYM && (word.find(' ') != std::string::npos || word.empty())) word = "\"" + word + "\"";
      if (i) text += ' ';
      text += word;
    }
    out.attrs.emplace_back(entry.first->s_name, text);
  }
}

}  // namespace tzhost_impl

using namespace tzhost_impl;

extern "C" {

// Copies the caller's atoms before taking the model lock. With ac 0 or a null av, the entry is
// still created and holds an empty list. An existing entry of that name is replaced.
t_max_err object_addattr_atoms(t_object* x, const char* attrname, t_symbol* type, long flags, long ac, t_atom* av) {
  AttrRecord* r = attr_record(x);
  if (!r || !attrname) return MAX_ERR_INVALID_PTR;
  std::vector<t_atom> atoms;
  if (ac > 0 && av) atoms.assign(av, av + ac);
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  set_attrattr(r, gensym(attrname), std::move(atoms));
  return MAX_ERR_NONE;
}

// Parses the text outside the lock, and a null parsestr yields an empty list. The type only
// decides whether numbers stay symbols.
t_max_err object_addattr_parse(t_object* x, const char* attrname, t_symbol* type, long flags, const char* parsestr) {
  AttrRecord* r = attr_record(x);
  if (!r || !attrname) return MAX_ERR_INVALID_PTR;
  std::vector<t_atom> atoms = parse_atoms(parsestr, type);
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  set_attrattr(r, gensym(attrname), std::move(atoms));
  return MAX_ERR_NONE;
}

// The list is copied under the lock, and the lock is dropped before any allocation. A null *av
// gets a fresh array sized to the list, with one slot if the list is empty. Otherwise *ac is taken
// as the capacity of the caller's array and only what fits is copied: a 2-slot array receives 2 of
// 3 atoms and *ac becomes 2.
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

// The attribute object a class registered under `name`, or null.
static t_object* class_attr_named(t_class* c, const char* name) {
  // The model lock is released before the caller uses the returned object.
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  auto it = c->attr_by_name.find(gensym(name));
  return it != c->attr_by_name.end() ? it->second : nullptr;
}

// Finds the class attribute named attrname, then adds to it as object_addattr_parse does. An
// unknown name gives MAX_ERR_GENERIC.
t_max_err class_attr_addattr_parse(t_class* c, const char* attrname, const char* attrattrname, t_symbol* type,
                                   long flags, const char* parsestr) {
  if (!c || !attrname) return MAX_ERR_INVALID_PTR;
  t_object* attr = class_attr_named(c, attrname);
  if (!attr) return MAX_ERR_GENERIC;
  return object_addattr_parse(attr, attrattrname, type, flags, parsestr);
}

// Same lookup as class_attr_addattr_parse, with a ready atom list instead of text.
t_max_err class_attr_addattr_atoms(t_class* c, const char* attrname, const char* attrattrname, t_symbol* type,
                                   long flags, long ac, t_atom* av) {
  if (!c || !attrname) return MAX_ERR_INVALID_PTR;
  t_object* attr = class_attr_named(c, attrname);
  if (!attr) return MAX_ERR_GENERIC;
  return object_addattr_atoms(attr, attrattrname, type, flags, ac, av);
}

// Returns the same symbol gensym gives for s.
t_symbol* gensym_tr(const char* s) { return gensym(s); }

}  // extern "C"

namespace tzhost_api {

// Searches the object's own class, then the class of its jitob, through resolve_attr. False means
// neither class has the name.
bool attribute_info(void* x, const std::string& name, AttributeInfo& out) {
  t_object* attr = resolve_attr(x, gensym(name.c_str()), nullptr);
  if (!attr) return false;
  attr_info(attr, out);
  return true;
}

}  // namespace tzhost_api
