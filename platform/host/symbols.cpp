// Interned symbols: one record per distinct text, alive for the process.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "tz_max.h"

namespace {

// symbols maps text to its record, and texts keeps the string that s_name points into. Both are
// keyed by the same text and never shrink.
struct SymbolTable {
  std::mutex lock;
  std::unordered_map<std::string, std::unique_ptr<t_symbol>> symbols;
  std::unordered_map<std::string, std::unique_ptr<std::string>> texts;
};

SymbolTable& symbol_table() {
  static SymbolTable* t = new SymbolTable;  // never destroyed: symbols outlive everything
  return *t;
}

}  // namespace

extern "C" t_symbol* gensym(const char* s) {
  // Null is treated as "", so gensym(nullptr) and gensym("") are the same record.
  if (!s) s = "";
  SymbolTable& t = symbol_table();
  std::lock_guard<std::mutex> guard(t.lock);
  // The same text always yields the same pointer, so symbols can be compared by pointer. The lock
  // makes concurrent first calls for a text create only one record.
  auto it = t.symbols.find(s);
  if (it != t.symbols.end()) return it->second.get();
  auto text = std::make_unique<std::string>(s);
  auto sym = std::make_unique<t_symbol>();
  // s_name points into a separately owned string, and each unique_ptr's target stays put when its
  // map rehashes.
  sym->s_name = text->c_str();
  sym->s_thing = nullptr;
  t_symbol* result = sym.get();
  t.texts.emplace(s, std::move(text));
  t.symbols.emplace(s, std::move(sym));
  return result;
}

extern "C" t_common_symbols_table* common_symbols_gettable(void) {
  // The table is built once, on the first call, and never freed. s_nothing is the empty symbol.
  static t_common_symbols_table* table = [] {
    auto* t = new t_common_symbols_table;
    t->s__preset = gensym("_preset");
    t->s_atom = gensym("atom");
    t->s_attr_modified = gensym("attr_modified");
    t->s_bang = gensym("bang");
    t->s_char = gensym("char");
    t->s_close = gensym("close");
    t->s_error = gensym("error");
    t->s_float = gensym("float");
    t->s_float32 = gensym("float32");
    t->s_float64 = gensym("float64");
    t->s_int = gensym("int");
    t->s_list = gensym("list");
    t->s_long = gensym("long");
    t->s_nothing = gensym("");
    t->s_obj = gensym("obj");
    t->s_object = gensym("object");
    t->s_open = gensym("open");
    t->s_pointer = gensym("pointer");
    t->s_read = gensym("read");
    t->s_symbol = gensym("symbol");
    t->s_getname = gensym("getname");
    t->s_free = gensym("free");
    t->s_jit_matrix = gensym("jit_matrix");
    t->s_jit_attr_offset = gensym("jit_attr_offset");
    t->s_jit_attr_offset_array = gensym("jit_attr_offset_array");
    t->s_jit_mop = gensym("jit_mop");
    t->s_getmatrix = gensym("getmatrix");
    t->s_dumpout = gensym("dumpout");
    t->s_patcher = gensym("patcher");
    t->s_name = gensym("name");
    t->s_value = gensym("value");
    t->s_attributes = gensym("attributes");
    t->s_notify = gensym("notify");
    t->s_set = gensym("set");
    t->s_get = gensym("get");
    return t;
  }();
  return table;
}
