// A fresh default machine in a temporary folder for each test, and small
// helpers for wide text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tz_windows.h"
#include "tzhost_run.h"
#include "tzsim/machine.h"

namespace tzplatform {

// ASCII only, which is all the tests need.
inline std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

inline std::string N(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out += static_cast<char>(*s);
  return out;
}

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tzsim::machine_open(dir_.path())); }
  const std::string& root() const { return tzsim::machine_root(); }

  tztest::TempDir dir_;
};

}  // namespace tzplatform
