// The Max wrapper object in-process: attribute settings from code, the
// refusals while the sensor is open (the open state is set by hand here),
// the shared sensor holder across boxes, and the small helpers other parts
// use.
#include <gtest/gtest.h>

#include "registered_classes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/symbols.h"
#include "frames/kinect2_collection.h"
#include "object/class_registration.h"
#include "object/jit_tz_orvane.h"
#include "object/max_jit_tz_orvane.h"
#include "object/startup.h"
#include "tz_host_control.h"
#include "tz_jitter.h"
#include "tzhost_run.h"
#include "tzsim/machine.h"
#include "tzsim/sensor.h"

namespace {

namespace sim = tzsim::sensor;

// One outlet call as captured: its selector followed by the long and symbol arguments as text.
struct Output {
  t_object* owner;
  long outlet;
  std::string text;
};

class MaxObject : public ::testing::Test {
 protected:
  // Classes are registered once for the whole suite, not once per test.
  static void SetUpTestSuite() {
    register_classes_once();
  }

  void SetUp() override {
    // A fresh machine directory and a reset simulated sensor keep one test's sensor state out of
    // the next.
    ASSERT_TRUE(tzsim::machine_open(dir_.path()));
    sim::reset();
    tzhost_api::set_console_sink(
        [this](tzhost_api::ConsoleKind, const std::string& line) { console_.push_back(line); });
    // Only long and symbol atoms go into the text; float atoms are left out.
    tzhost_api::set_outlet_sink([this](t_object* owner, long outlet, t_symbol* s, long argc, const t_atom* argv) {
      std::string text = s ? s->s_name : "";
      for (long i = 0; i < argc; ++i) {
        if (argv[i].a_type == A_LONG) text += " " + std::to_string(static_cast<long long>(argv[i].a_w.w_long));
        if (argv[i].a_type == A_SYM) text += std::string(" ") + argv[i].a_w.w_sym->s_name;
      }
      outputs_.push_back({owner, outlet, text});
    });
  }

  void TearDown() override {
    // Remaining boxes are freed while the sinks still point at this fixture, so output sent during
    // freeing is still captured.
    for (t_max_jit_tz_orvane* x : boxes_) tzhost_api::box_free(&x->ob);
    tzhost_api::set_console_sink(nullptr);
    tzhost_api::set_outlet_sink(nullptr);
    // Once the last box is gone the shared holder must be null and the simulated sensor must hold
    // no references.
    EXPECT_EQ(g_sensorCollection, nullptr) << "the last box gives up the holder";
    EXPECT_EQ(sim::outstanding_references(), 0);
    sim::reset();
  }

  // A box that fails to build returns null and is not tracked, so the tests assert on the result.
  t_max_jit_tz_orvane* make_box(const std::vector<std::string>& words = {}) {
    t_max_jit_tz_orvane* x = new_box(words);
    if (x) boxes_.push_back(x);
    return x;
  }

  // Removing the box from the list keeps TearDown from freeing it a second time.
  void free_box(t_max_jit_tz_orvane* x) {
    tzhost_api::box_free(&x->ob);
    boxes_.erase(std::find(boxes_.begin(), boxes_.end(), x));
  }

  // As a patch sends it: queued, then run by the main thread.
  void message(t_max_jit_tz_orvane* x, const std::string& selector, const std::vector<double>& values) {
    // Whole-number values become long atoms and others float atoms: 300 and 1 go as longs, 0.8 as
    // a float.
    std::vector<t_atom> atoms(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      if (values[i] == static_cast<long>(values[i]))
        atom_setlong(&atoms[i], static_cast<t_atom_long>(values[i]));
      else
        atom_setfloat(&atoms[i], values[i]);
    }
    tzhost_api::box_message(&x->ob, gensym(selector.c_str()), static_cast<long>(atoms.size()),
                            atoms.empty() ? nullptr : atoms.data());
    // Running the low-priority queue delivers the queued message before this returns, so the
    // caller sees its effects at once.
    tzhost_api::run_low_priority_queue();
  }

  tztest::TempDir dir_;
  std::vector<t_max_jit_tz_orvane*> boxes_;
  std::vector<std::string> console_;
  std::vector<Output> outputs_;
};

TEST_F(MaxObject, SettingsFromCodeClipAndRespectReadOnly) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  // Out-of-range values are clipped rather than refused: skeleton 9 is stored as 2 with no error,
  // silenceprecise 0 becomes 1, and posconfidence 0.25 becomes 0.5.
  EXPECT_EQ(object_attr_setlong(x, gensym("skeleton"), 9), MAX_ERR_NONE);
  EXPECT_EQ(x->skeleton, 2);
  object_attr_setlong(x, gensym("silenceprecise"), 0);
  EXPECT_EQ(x->silenceprecise, 1);
  object_attr_setfloat(x, gensym("posconfidence"), 0.25);
  EXPECT_FLOAT_EQ(x->posconfidence, 0.5f);
  object_attr_setsym(x, gensym("speechlocale"), gensym("ja-jp"));
  EXPECT_EQ(x->speechlocale, gensym("ja-jp"));
  object_attr_setsym(x, gensym("idkinect"), gensym("defaultkinectid"));
  EXPECT_EQ(x->idkinect, gensym("defaultkinectid"));

  // Closed to everyone.
  EXPECT_NE(object_attr_setlong(x, gensym("hardware"), 1), MAX_ERR_NONE);
  // The refused hardware value keeps 3, and the soundinfo write leaves the array at zero.
  EXPECT_EQ(x->hardware, 3);
  float sound[3] = {1, 2, 3};
  object_attr_setfloat_array(x, gensym("soundinfo"), 3, sound);
  EXPECT_EQ(x->soundinfo[0], 0.0f);
  // Closed to messages only: code reaches the setter, which refuses.
  t_atom_long words[4] = {9, 9, 9, 9};
  // Version refuses a write from code through its setter; a read still returns four words, the
  // last taken from g_buildVersion.
  EXPECT_NE(object_attr_setlong_array(x, gensym("version"), 4, words), MAX_ERR_NONE);
  t_atom_long version[4] = {};
  ASSERT_EQ(object_attr_getlong_array(x, gensym("version"), 4, version), 4);
  EXPECT_EQ(version[0], 1);
  EXPECT_EQ(version[1], 2);
  EXPECT_EQ(version[2], 20210521);
  EXPECT_EQ(version[3], g_buildVersion[3]);

  float four[4] = {1, 2, 3, 4};
  // facesuausmooth takes exactly five values: four is an error and leaves the array untouched,
  // while five is stored.
  EXPECT_NE(object_attr_setfloat_array(x, gensym("facesuausmooth"), 4, four), MAX_ERR_NONE);
  EXPECT_EQ(x->facesuausmooth[0], 0.0f) << "four values store nothing";
  float five[5] = {0.5f, 0.25f, 0.5f, 0.05f, 0.04f};
  EXPECT_EQ(object_attr_setfloat_array(x, gensym("facesuausmooth"), 5, five), MAX_ERR_NONE);
  EXPECT_EQ(x->facesuausmooth[1], 0.25f);

  t_object* attr = object_attr_get(x, gensym("skeleton"));
  ASSERT_NE(attr, nullptr);
  // Both setters return MAX_ERR_GENERIC when given no value, and neither posts to the console.
  EXPECT_EQ(max_jit_tz_orvane_attr_set(x, attr, 0, nullptr), MAX_ERR_GENERIC) << "no value";
  EXPECT_EQ(max_jit_tz_orvane_idkinect_set(x, attr, 0, nullptr), MAX_ERR_GENERIC);
  EXPECT_TRUE(console_.empty());
}

struct OpenCase {
  const char* attribute;
  double value;
  // The first fifteen rows are refused while open and give a warning; the last eight are taken.
  bool changes;         // taken while open
  const char* warning;  // posted with verbose on (nullptr: none)
};

const OpenCase kOpenCases[] = {
    {"skeleton", 1, false, "Can't change @skeleton while Kinect is open"},
    {"skelcolor", 1, false, "Can't change @skelcolor while Kinect is open"},
    {"skeldepth", 1, false, "Can't change @skeldepth while Kinect is open"},
    {"bodyprop", 1, false, "Can't change @bodyprop while Kinect is open"},
    {"faceprop", 1, false, "Can't change @faceprop while Kinect is open"},
    {"facecolors", 1, false, "Can't change @facecolors while Kinect is open"},
    {"soundinfooutput", 2, false, "Can't change @soundinfooutput while Kinect is open"},
    {"speech", 1, false, "Can't change @speech while Kinect is open"},
    {"speechadapt", 0, false, "Can't change @speechadapt while Kinect is open"},
    {"silenceprecise", 300, false, "Can't change @silenceprecise while Kinect is open"},
    {"silencevague", 300, false, "Can't change @silencevague while Kinect is open"},
    {"faces", 1, false, "Can't change @faces while Kinect is open"},
    {"face2dpoints", 2, false, "Can't change @face2dpoints while Kinect is open"},
    {"face3dmodel", 3, false, "Can't change @face3dmodel while Kinect is open"},
    {"facesuau", 2, false, "Can't change @facesuau while Kinect is open"},
    {"flooronbang", 1, true, nullptr},
    {"skeletonformat", 1, true, nullptr},
    {"posconfidence", 0.8, true, nullptr},
    {"unique", 1, true, nullptr},
    {"orientformat", 3, true, nullptr},
    {"gravrot", 1, true, nullptr},
    {"imageuntwist", 1, true, nullptr},
    {"speechconf", 2, true, nullptr},
};

// Reading every attribute as a float lets long, char and float attributes share one comparison.
double value_of(t_max_jit_tz_orvane* x, const char* attribute) {
  return object_attr_getfloat(x, gensym(attribute));
}

TEST_F(MaxObject, RefusalsWhileOpen) {
  // The face runtime is there: only the open state refuses.
  g_faceDllAvailable = true;
  // All four combinations of verbose and delivery route get a fresh box, so refusals cannot leak
  // between runs.
  for (int verbose = 0; verbose <= 1; ++verbose) {
    for (int byMessage = 0; byMessage <= 1; ++byMessage) {
      t_max_jit_tz_orvane* x = make_box();
      ASSERT_NE(x, nullptr);
      x->verbose = static_cast<char>(verbose);
      // The open state is set by hand; no sensor is acquired.
      x->openstate = 1;
      for (const OpenCase& c : kOpenCases) {
        const std::string label = std::string(c.attribute) + (byMessage ? " by message" : " from code") +
                                  (verbose ? " verbose" : "");
        console_.clear();
        // A refused value must keep what it held before, so that is read first.
        const double before = value_of(x, c.attribute);
        if (byMessage) {
          message(x, c.attribute, {c.value});
        } else {
          t_atom a;
          atom_setfloat(&a, c.value);
          object_attr_setvalueof(x, gensym(c.attribute), 1, &a);
        }
        EXPECT_FLOAT_EQ(value_of(x, c.attribute), c.changes ? c.value : before) << label;
        if (verbose && c.warning) {
          // A refusal warns only when verbose is on, and then with exactly one console line.
          EXPECT_EQ(console_, std::vector<std::string>{std::string("warning: tz.orvane: ") + c.warning}) << label;
        } else {
          EXPECT_TRUE(console_.empty()) << label;
        }
      }
      // The open state is cleared before freeing; in the holder test below, freeing an open box
      // closes the sensor and sends close.
      x->openstate = 0;
      free_box(x);
    }
  }
}

TEST_F(MaxObject, SensorIdWhileOpen) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  object_attr_setsym(x, gensym("idkinect"), gensym("defaultkinectid"));
  // An open state of 2 also refuses the sensor id.
  x->openstate = 2;
  x->verbose = 1;
  console_.clear();
  // Setting the id already held succeeds silently while open; a different id is refused with one
  // warning and the old id stays.
  EXPECT_EQ(object_attr_setsym(x, gensym("idkinect"), gensym("defaultkinectid")), MAX_ERR_NONE);
  EXPECT_TRUE(console_.empty()) << "the value held is accepted without a word";
  EXPECT_NE(object_attr_setsym(x, gensym("idkinect"), gensym("7")), MAX_ERR_NONE);
  EXPECT_EQ(x->idkinect, gensym("defaultkinectid"));
  EXPECT_EQ(console_, std::vector<std::string>{"warning: tz.orvane: Can't change @idkinect while Kinect is open"});
  // The unit smoothing may change while open; no face worker runs here.
  float five[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  // The unit smoothing is still accepted while open.
  EXPECT_EQ(object_attr_setfloat_array(x, gensym("facesuausmooth"), 5, five), MAX_ERR_NONE);
  EXPECT_EQ(x->facesuausmooth[4], 0.5f);
  x->openstate = 0;
}

TEST_F(MaxObject, FacesRefusedWithoutTheRuntimeEvenWhenClosed) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  // The face flag is process-wide, so it is saved and put back before the assertions.
  const bool available = g_faceDllAvailable;
  g_faceDllAvailable = false;
  console_.clear();
  // Turning faces on without the runtime is refused with one error line, while 0, the value held,
  // is accepted.
  EXPECT_NE(object_attr_setlong(x, gensym("faces"), 1), MAX_ERR_NONE);
  EXPECT_EQ(object_attr_setlong(x, gensym("faces"), 0), MAX_ERR_NONE) << "the value held";
  g_faceDllAvailable = available;
  EXPECT_EQ(x->faces, 0);
  ASSERT_EQ(console_.size(), 1u);
  EXPECT_NE(console_[0].find("error: tz.orvane: tz.orvane requires Kinect20.Face.x"), std::string::npos);
}

TEST_F(MaxObject, BoxesShareOneSensorHolder) {
  t_max_jit_tz_orvane* first = make_box();
  t_max_jit_tz_orvane* second = make_box({"gldepth"});
  ASSERT_TRUE(first && second);
  ASSERT_NE(g_sensorCollection, nullptr);
  // Both boxes point at the one global holder.
  EXPECT_EQ(first->collection, g_sensorCollection);
  EXPECT_EQ(second->collection, g_sensorCollection);

  // The second box holds the sensor as an open box would.
  bool notavailable = true;
  // Acquiring the default id through the holder opens the simulated sensor as an open box would.
  ASSERT_EQ(second->collection->AcquireSensor(gensym("defaultkinectid"), &second->sensor, &notavailable), S_OK);
  second->openstate = 1;
  EXPECT_TRUE(sim::sensor_open());

  // Freeing a box that does not hold the sensor leaves the holder in place.
  free_box(first);
  EXPECT_NE(g_sensorCollection, nullptr) << "one box still holds it";
  outputs_.clear();
  // Freeing the open box closes the sensor, releases the holder and sends close 1 on outlet 6.
  free_box(second);
  EXPECT_EQ(g_sensorCollection, nullptr);
  EXPECT_FALSE(sim::sensor_open()) << "freeing an open box closes it";
  EXPECT_EQ(sim::outstanding_references(), 0);
  ASSERT_EQ(outputs_.size(), 1u);
  EXPECT_EQ(outputs_[0].outlet, 6);
  EXPECT_EQ(outputs_[0].text, "close 1");

  // After the holder is gone, a new box builds a fresh one.
  t_max_jit_tz_orvane* third = make_box();
  ASSERT_NE(third, nullptr);
  EXPECT_NE(g_sensorCollection, nullptr) << "a new box makes a fresh holder";
  EXPECT_EQ(third->collection, g_sensorCollection);
}

TEST_F(MaxObject, SensorIdsNeedAHolder) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  Kinect2Collection* holder = x->collection;
  // Without a holder the id list query posts an error and sends nothing; the holder is put back at
  // once so TearDown frees the box normally.
  x->collection = nullptr;
  console_.clear();
  outputs_.clear();
  max_jit_tz_orvane_getusbidlist(x);
  x->collection = holder;
  EXPECT_EQ(console_, std::vector<std::string>{"error: tz.orvane: Unable to query for attached Kinects"});
  EXPECT_TRUE(outputs_.empty());
}

TEST_F(MaxObject, AssistWritesOnlyKnownPlaces) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  char text[ASSIST_TEXT_MAX] = "untouched";
  // Outlet 6, outlet -1 and io kind 3 leave the text alone; only outlet 5 writes to it.
  max_jit_tz_orvane_assist(x, nullptr, ASSIST_OUTLET, 6, text);
  max_jit_tz_orvane_assist(x, nullptr, ASSIST_OUTLET, -1, text);
  max_jit_tz_orvane_assist(x, nullptr, 3, 0, text);
  EXPECT_STREQ(text, "untouched");
  max_jit_tz_orvane_assist(x, nullptr, ASSIST_OUTLET, 5, text);
  EXPECT_STREQ(text, "(message) dumpout");
}

TEST_F(MaxObject, RegisteredMatrices) {
  t_jit_matrix_info info;
  jit_matrix_info_default(&info);
  info.type = _jit_sym_float32;
  info.planecount = 3;
  // Only the width is set; the other dimensions keep the defaults from jit_matrix_info_default.
  info.dim[0] = 1347;
  void* matrix = nullptr;
  t_symbol* name = nullptr;
  void* data = nullptr;
  ASSERT_EQ(new_registered_matrix(&info, &matrix, &name, &data), S_OK);
  ASSERT_NE(matrix, nullptr);
  ASSERT_NE(data, nullptr);
  // The matrix is registered under the returned name, and its matrixname attribute agrees.
  EXPECT_EQ(jit_object_findregistered(name), matrix);
  EXPECT_EQ(jit_attr_getsym(matrix, _jit_sym_matrixname), name);
  jit_object_unregister(matrix);
  jit_object_free(matrix);

  // A null info gives E_POINTER; an unknown type gives E_NOINTERFACE and leaves the live object
  // count unchanged.
  EXPECT_EQ(new_registered_matrix(nullptr, &matrix, &name, &data), E_POINTER);
  info.type = gensym("nosuchtype");
  const size_t live = tzhost_api::live_object_count();
  EXPECT_EQ(new_registered_matrix(&info, &matrix, &name, &data), E_NOINTERFACE);
  EXPECT_EQ(tzhost_api::live_object_count(), live);
}

TEST_F(MaxObject, AttributeNotices) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  // Only a known attribute on a real box succeeds; an unknown name, a null box or a null name
  // gives MAX_ERR_INVALID_PTR.
  EXPECT_EQ(notify_attr_modified(x, gensym("idkinect")), MAX_ERR_NONE);
  EXPECT_EQ(notify_attr_modified(x, gensym("nosuchattribute")), MAX_ERR_INVALID_PTR);
  EXPECT_EQ(notify_attr_modified(nullptr, gensym("idkinect")), MAX_ERR_INVALID_PTR);
  EXPECT_EQ(notify_attr_modified(x, nullptr), MAX_ERR_INVALID_PTR);
}

}  // namespace
