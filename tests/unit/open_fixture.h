// Boxes made in-process on a fresh machine and a healthy simulated sensor,
// with the console and the outlets captured, for the open and close tests.
#pragma once

#include <gtest/gtest.h>

#include "registered_classes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/symbols.h"
#include "frames/aligned_buffer.h"
#include "frames/kinect2_collection.h"
#include "object/class_registration.h"
#include "object/jit_tz_orvane.h"
#include "object/max_jit_tz_orvane.h"
#include "object/startup.h"
#include "tz_host_control.h"
#include "tzhost_run.h"
#include "tzsim/machine.h"
#include "tzsim/sensor.h"

class OpenFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    register_classes_once();
  }

  void SetUp() override {
    ASSERT_TRUE(tzsim::machine_open(dir_.path()));
    tzsim::sensor::reset();
    tzhost_api::set_console_sink([this](tzhost_api::ConsoleKind, const std::string& line) { console.push_back(line); });
    tzhost_api::set_outlet_sink([this](t_object*, long, t_symbol* s, long argc, const t_atom* argv) {
      std::string text = s ? s->s_name : "";
      for (long i = 0; i < argc; ++i) {
        if (argv[i].a_type == A_LONG) text += " " + std::to_string(static_cast<long long>(argv[i].a_w.w_long));
        if (argv[i].a_type == A_SYM) text += std::string(" ") + argv[i].a_w.w_sym->s_name;
      }
      answers.push_back(text);
    });
  }

  void TearDown() override {
    while (!boxes_.empty()) free_box(boxes_.back());
    tzhost_api::set_console_sink(nullptr);
    tzhost_api::set_outlet_sink(nullptr);
    EXPECT_EQ(tzsim::sensor::outstanding_references(), 0);
    EXPECT_TRUE(tzsim::sensor::ledger_problems().empty());
    tzsim::sensor::reset();
  }

  // A box with depth output on.
  t_max_jit_tz_orvane* make_box() {
    auto* x = reinterpret_cast<t_max_jit_tz_orvane*>(tzhost_api::box_new("tz.orvane", 0, nullptr));
    if (!x) return nullptr;
    boxes_.push_back(x);
    x->jitob->depthmap = 1;
    return x;
  }

  void free_box(t_max_jit_tz_orvane* x) {
    boxes_.erase(std::find(boxes_.begin(), boxes_.end(), x));
    tzhost_api::box_free(&x->ob);
  }

  void open(t_max_jit_tz_orvane* x) { max_jit_tz_orvane_open(x, _sym_open, 0, nullptr); }

  std::vector<std::string> console;
  std::vector<std::string> answers;

 private:
  tztest::TempDir dir_;
  std::vector<t_max_jit_tz_orvane*> boxes_;
};

// For tests that make the aligned allocations fail: the failures end with
// the test, whatever it asserted.
class OpenFixtureWithAllocationFaults : public OpenFixture {
 protected:
  void TearDown() override {
    aligned_buffer_fail_allocations(0, 0);
    OpenFixture::TearDown();
  }
};
