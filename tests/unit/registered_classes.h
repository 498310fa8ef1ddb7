// Registers the external's classes once per test program, as `main` does at
// load, for suites that make boxes in-process.
#pragma once

#include <gtest/gtest.h>

#include "common/symbols.h"
#include "object/class_registration.h"
#include "object/max_jit_tz_orvane.h"
#include "object/startup.h"

inline void register_classes_once() {
  if (max_jit_tz_orvane_class) return;
  g_commonSymbols = common_symbols_gettable();
  intern_cached_symbols();
  ASSERT_EQ(jit_tz_orvane_init(), 0);
  max_jit_tz_orvane_register_class();
  ASSERT_NE(max_jit_tz_orvane_class, nullptr);
}
