// An open box made in-process on a healthy simulated sensor, its mapper
// replaced by two pinhole cameras and its body slots by fake bodies, with
// the console and both message outlets captured atom by atom.
#pragma once

#include <gtest/gtest.h>

#include "registered_classes.h"

#include <cstdio>
#include <string>
#include <vector>

#include "body_fakes.h"
#include "frames/ray_planes.h"
#include "frames/world_transform.h"
#include "object/jit_tz_orvane.h"
#include "object/max_jit_tz_orvane.h"
#include "tz_host_control.h"
#include "tzhost_run.h"
#include "tzsim/machine.h"
#include "tzsim/sensor.h"

struct Captured {
  long outlet = 0;
  std::string selector;
  std::vector<t_atom> atoms;

  double f(size_t i) const { return atom_getfloat(&atoms.at(i)); }
  long long l(size_t i) const { return static_cast<long long>(atom_getlong(&atoms.at(i))); }
  // "SELECTOR A B ...", floats with six significant digits.
  std::string text() const {
    std::string s = selector;
    for (const t_atom& a : atoms) {
      char buf[64];
      if (a.a_type == A_LONG) std::snprintf(buf, sizeof buf, " %lld", static_cast<long long>(a.a_w.w_long));
      else if (a.a_type == A_FLOAT) std::snprintf(buf, sizeof buf, " %g", static_cast<double>(a.a_w.w_float));
      else if (a.a_type == A_SYM) std::snprintf(buf, sizeof buf, " %s", a.a_w.w_sym->s_name);
      else std::snprintf(buf, sizeof buf, " ?");
      s += buf;
    }
    return s;
  }
};

class SkeletonFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { register_classes_once(); }

  void SetUp() override {
    ASSERT_TRUE(tzsim::machine_open(dir_.path()));
    tzsim::sensor::reset();
    tzhost_api::set_console_sink([this](tzhost_api::ConsoleKind, const std::string& line) { console.push_back(line); });
    tzhost_api::set_outlet_sink([this](t_object* owner, long outlet, t_symbol* s, long argc, const t_atom* argv) {
      if (owner != &box->ob) return;
      Captured c;
      c.outlet = outlet;
      c.selector = s ? s->s_name : "";
      c.atoms.assign(argv, argv + argc);
      (outlet == dumpout_ ? replies : messages).push_back(c);
    });
    box = reinterpret_cast<t_max_jit_tz_orvane*>(tzhost_api::box_new("tz.orvane", 0, nullptr));
    ASSERT_NE(box, nullptr);
    jit = box->jitob;
    dumpout_ = tzhost_api::box_outlet_count(&box->ob) - 1;
    box->skeleton = 1;
  }

  void TearDown() override {
    if (box) tzhost_api::box_free(&box->ob);
    tzhost_api::set_console_sink(nullptr);
    tzhost_api::set_outlet_sink(nullptr);
    EXPECT_EQ(tzsim::sensor::outstanding_references(), 0);
    tzsim::sensor::reset();
  }

  // A message to the box as a patch sends it, carried out at once.
  void send(const std::string& selector, std::vector<double> values) {
    std::vector<t_atom> atoms(values.size());
    for (size_t i = 0; i < values.size(); ++i) atom_setfloat(&atoms[i], values[i]);
    tzhost_api::box_message(&box->ob, gensym(selector.c_str()), static_cast<long>(atoms.size()), atoms.data());
    tzhost_api::run_low_priority_queue();
  }

  // Opens, then puts the pinhole cameras in place of the sensor's mapper.
  void open() {
    max_jit_tz_orvane_open(box, gensym("open"), 0, nullptr);
    tzhost_api::run_low_priority_queue();
    ASSERT_TRUE(jit->isopen);
    mapper = new fakes::PinholeMapper(jit->coordmapper);
    jit->coordmapper = mapper;
    fakes::PinholeMapper::fill_table(jit->cameratable);
    // The table changed under the box: lay its rays out again, as a reload does.
    if (jit->rayplanes) prepare_ray_planes(jit->cameratable, 512, 424, jit->rayplanes);
    replies.clear();
    messages.clear();
    console.clear();
  }

  // A fake body in slot i, owned by the box.
  fakes::FakeBody* body(int i) {
    auto* b = new fakes::FakeBody();
    if (jit->bodies[i]) jit->bodies[i]->Release();
    jit->bodies[i] = b;
    return b;
  }

  // What the frame step leaves: the body's camera-space joints in the slot,
  // unsmoothed, so smoothed and raw alike.
  void refresh_joints(int i, const fakes::FakeBody* b) {
    for (int k = 0; k < JointType_Count; ++k) {
      jit->joints[i * JointType_Count + k] = b->joints[k];
      jit->rawjoints[i * JointType_Count + k] = b->joints[k].Position;
    }
    jit->jointsincamera[i] = 1;
  }

  std::vector<std::string> message_texts() const {
    std::vector<std::string> out;
    for (const Captured& c : messages) out.push_back(c.text());
    return out;
  }

  t_max_jit_tz_orvane* box = nullptr;
  t_jit_tz_orvane* jit = nullptr;
  fakes::PinholeMapper* mapper = nullptr;
  std::vector<std::string> console;
  std::vector<Captured> replies;
  std::vector<Captured> messages;

 private:
  tztest::TempDir dir_;
  long dumpout_ = -1;
};
