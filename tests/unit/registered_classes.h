// Registers the external's classes once per test program, as `main` does at
// load, for suites that make boxes in-process.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/symbols.h"
#include "object/class_registration.h"
#include "object/max_jit_tz_orvane.h"
#include "object/startup.h"
#include "tz_host_control.h"

inline void register_classes_once() {
  if (max_jit_tz_orvane_class) return;
  g_commonSymbols = common_symbols_gettable();
  intern_cached_symbols();
  ASSERT_EQ(jit_tz_orvane_init(), 0);
  max_jit_tz_orvane_register_class();
  ASSERT_NE(max_jit_tz_orvane_class, nullptr);
}

// A box made as a patch makes one, with `words` as its creation arguments.
inline t_max_jit_tz_orvane* new_box(const std::vector<std::string>& words) {
  std::vector<t_atom> args(words.size());
  for (size_t i = 0; i < words.size(); ++i) atom_setsym(&args[i], gensym(words[i].c_str()));
  return reinterpret_cast<t_max_jit_tz_orvane*>(
      tzhost_api::box_new("tz.orvane", static_cast<long>(args.size()), args.empty() ? nullptr : args.data()));
}
