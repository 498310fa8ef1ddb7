// A fresh machine with the simulated face runtime in the external's folder,
// the classes registered, the DLL search pointed there, and the console and
// outlets captured with every atom.
#pragma once

#include <gtest/gtest.h>

#include "registered_classes.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "object/jit_tz_orvane.h"
#include "object/max_jit_tz_orvane.h"
#include "object/startup.h"
#include "tracking/kinect2_face_tracking.h"
#include "tz_host_control.h"
#include "tzhost_run.h"
#include "tzsim/face.h"
#include "tzsim/machine.h"
#include "tzsim/sensor.h"

// One message from an outlet, atoms as text ("12", "0.5", "bounds").
struct Sent {
  long outlet;
  std::string selector;
  // Only long, float and symbol atoms are recorded. Floats are printed by std::to_string with six
  // decimals, so 0.5 appears as 0.500000, while longs print as plain integers.
  std::vector<std::string> atoms;
  std::vector<double> numbers;  // the numeric atoms, in order
};

class FaceFixture : public ::testing::Test {
 protected:
  // Classes are registered once per suite, before any SetUp opens a machine.
  static void SetUpTestSuite() { register_classes_once(); }

  // The order matters. The machine must be open before the runtime check, and both simulators are
  // reset so their counters start at zero. The host thread count is taken before any box exists so
  // TearDown can compare against it.
  void SetUp() override {
    ASSERT_TRUE(tzsim::machine_open(dir_.path()));
    ASSERT_TRUE(tzsim::face_runtime_built());
    tzsim::sensor::reset();
    tzsim::face::reset();
    point_dll_search_at(tzsim::external_folder());
    threads_before_ = tzhost_api::unjoined_host_thread_count();
    tzhost_api::set_console_sink([this](tzhost_api::ConsoleKind, const std::string& line) { console.push_back(line); });
    // Each outlet message becomes one Sent appended to sent; a null selector is stored as an empty
    // string.
    tzhost_api::set_outlet_sink([this](t_object*, long outlet, t_symbol* s, long argc, const t_atom* argv) {
      Sent m{outlet, s ? s->s_name : "", {}, {}};
      for (long i = 0; i < argc; ++i) {
        const t_atom& a = argv[i];
        if (a.a_type == A_LONG) {
          m.atoms.push_back(std::to_string(static_cast<long long>(a.a_w.w_long)));
          m.numbers.push_back(static_cast<double>(a.a_w.w_long));
        } else if (a.a_type == A_FLOAT) {
          m.atoms.push_back(std::to_string(a.a_w.w_float));
          m.numbers.push_back(a.a_w.w_float);
        } else if (a.a_type == A_SYM) {
          m.atoms.push_back(a.a_w.w_sym->s_name);
        }
      }
      sent.push_back(m);
    });
  }

  // Boxes are freed newest first while the sinks are still set, so messages sent while freeing are
  // still captured. Only then are leaked references, leftover workers, DLL users and a
  // still-loaded face runtime checked.
  void TearDown() override {
    while (!boxes_.empty()) free_box(boxes_.back());
    tzhost_api::set_console_sink(nullptr);
    tzhost_api::set_outlet_sink(nullptr);
    EXPECT_EQ(tzsim::sensor::outstanding_references(), 0);
    EXPECT_TRUE(tzsim::sensor::ledger_problems().empty());
    EXPECT_EQ(tzsim::face::outstanding_references(), 0);
    EXPECT_TRUE(tzsim::face::ledger_problems().empty());
    EXPECT_EQ(tzhost_api::unjoined_host_thread_count(), threads_before_) << "a face worker was left running";
    EXPECT_EQ(g_faceDllUsers, 0u);
    EXPECT_FALSE(tzsim::face::loaded());
    tzsim::sensor::reset();
    tzsim::face::reset();
  }

  static void point_dll_search_at(const std::string& windows_folder) {
    std::u16string wide;
    // Each byte becomes one UTF-16 unit of the same value, and a trailing backslash is added.
    for (char c : windows_folder + "\\") wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    // Zeroing the whole buffer first leaves the copied path terminated, since memcpy copies no
    // terminator.
    std::memset(g_dllDirectory, 0, sizeof g_dllDirectory);
    std::memcpy(g_dllDirectory, wide.data(), wide.size() * sizeof(char16_t));
    SetDllDirectoryW(g_dllDirectory);
  }

  // A box with `faces` on and nothing else, closed.
  t_max_jit_tz_orvane* make_box() {
    auto* x = reinterpret_cast<t_max_jit_tz_orvane*>(tzhost_api::box_new("tz.orvane", 0, nullptr));
    if (!x) return nullptr;
    boxes_.push_back(x);
    x->faces = 1;
    return x;
  }

  // x must be a box from make_box that is still in boxes_.
  void free_box(t_max_jit_tz_orvane* x) {
    boxes_.erase(std::find(boxes_.begin(), boxes_.end(), x));
    tzhost_api::box_free(&x->ob);
  }

  // The dumpout answer of the last open.
  bool open(t_max_jit_tz_orvane* x) {
    sent.clear();
    max_jit_tz_orvane_open(x, _sym_open, 0, nullptr);
    // The first open message decides, and its first atom must print as the integer 1.
    for (const Sent& m : sent)
      if (m.selector == "open") return !m.atoms.empty() && m.atoms[0] == "1";
    return false;
  }

  std::vector<std::string> console;
  std::vector<Sent> sent;

 private:
  tztest::TempDir dir_;
  std::vector<t_max_jit_tz_orvane*> boxes_;
  size_t threads_before_ = 0;
};
