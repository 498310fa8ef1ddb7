// The Jitter object in-process: creation state, settings from code, the
// output matrices it rebuilds, the alignment buffers and their allocation
// failures, the joint-filter re-initialisation and animation-node mirroring.
#include <gtest/gtest.h>

#include "registered_classes.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/symbols.h"
#include "frames/aligned_buffer.h"
#include "frames/alignment_setters.h"
#include "frames/rotation_math.h"
#include "frames/world_transform.h"
#include "object/class_registration.h"
#include "object/jit_output_setters.h"
#include "object/jit_tz_orvane.h"
#include "object/max_jit_tz_orvane.h"
#include "object/startup.h"
#include "tracking/holt_joint_filter.h"
#include "tz_host_control.h"
#include "tz_jitter.h"
#include "tzhost_run.h"
#include "tzsim/machine.h"

namespace {

// Holds what output() reads back from one output matrix. When the matrix is missing, only object
// is set (to null) and info and data stay value-initialised to zero.
struct JitMatrix {
  t_jit_matrix_info info;
  void* data;
  void* object;
};

// Each test opens a simulated machine in its own temporary directory. It records the live
// aligned-buffer count so TearDown can detect leaks, and it captures console lines and outlet
// messages so tests can check what the object reported.
class JitObject : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Class registration is done once for the whole suite, before any box is made.
    register_classes_once();
  }

  void SetUp() override {
    ASSERT_TRUE(tzsim::machine_open(dir_.path()));
    // Disarms any allocation failure still armed, so each test starts with allocations succeeding.
    aligned_buffer_fail_allocation(0);
    // Baseline for the leak check in TearDown; blocks that already exist before the test are not
    // counted as leaks.
    blocks_at_start_ = aligned_buffer_live_blocks();
    tzhost_api::set_console_sink(
        [this](tzhost_api::ConsoleKind, const std::string& line) { console_.push_back(line); });
    // Flattens each outlet message into its selector followed by its long arguments, separated by
    // spaces; other atom types are dropped. A "close" message with the long 1 becomes "close 1",
    // which AlignRebuildFailureClosesAndRecovers compares against.
    tzhost_api::set_outlet_sink([this](t_object*, long, t_symbol* s, long argc, const t_atom* argv) {
      // A null selector becomes an empty string.
      std::string text = s ? s->s_name : "";
      for (long i = 0; i < argc; ++i)
        if (argv[i].a_type == A_LONG) text += " " + std::to_string(static_cast<long long>(argv[i].a_w.w_long));
      outputs_.push_back(text);
    });
  }

  void TearDown() override {
    // Disarmed first, so a failure armed but never used by the test cannot carry into freeing or
    // into the next test.
    aligned_buffer_fail_allocation(0);
    // Boxes are freed before the animation nodes, and the sinks are cleared before the leak count,
    // so the count sees every buffer a box released.
    for (t_max_jit_tz_orvane* x : boxes_) tzhost_api::box_free(&x->ob);
    for (void* n : nodes_) jit_object_free(n);
    tzhost_api::set_console_sink(nullptr);
    tzhost_api::set_outlet_sink(nullptr);
    // Any block still live beyond the baseline after all boxes are freed counts as a leak.
    EXPECT_EQ(aligned_buffer_live_blocks(), blocks_at_start_) << "an aligned buffer leaked";
  }

  t_max_jit_tz_orvane* make_box(const std::vector<std::string>& words = {}) {
    // A null box is not recorded, so TearDown never frees a null pointer.
    t_max_jit_tz_orvane* x = new_box(words);
    if (x) boxes_.push_back(x);
    return x;
  }

  // A named animation node as another part of the patch would have it.
  void* make_node(const char* name) {
    // Recorded for TearDown only if creation succeeded. The name is what the anim attribute looks
    // nodes up by.
    void* node = jit_object_new(_jit_sym_jit_anim_node);
    if (!node) return nullptr;
    nodes_.push_back(node);
    jit_attr_setsym(node, _jit_sym_name, gensym(name));
    return node;
  }

  // Output indices start at 1 in these tests. A missing output returns early with a null object
  // and zeroed info.
  static JitMatrix output(t_max_jit_tz_orvane* x, long index) {
    JitMatrix m{};
    m.object = max_jit_mop_getoutput(x, index);
    if (!m.object) return m;
    jit_object_method(m.object, _jit_sym_getinfo, &m.info);
    jit_object_method(m.object, _jit_sym_getdata, &m.data);
    return m;
  }

  // Checks type, plane count, both dimensions, whether data exists and, when it does, 16-byte
  // alignment. The ASSERT on a null object ends only this helper, not the calling test.
  static void expect_matrix(t_max_jit_tz_orvane* x, long index, const char* type, long planes, long w, long h,
                            bool has_data) {
    JitMatrix m = output(x, index);
    ASSERT_NE(m.object, nullptr) << "output " << index;
    EXPECT_EQ(std::string(m.info.type->s_name), type) << "output " << index;
    EXPECT_EQ(m.info.planecount, planes) << "output " << index;
    EXPECT_EQ(m.info.dim[0], w) << "output " << index;
    EXPECT_EQ(m.info.dim[1], h) << "output " << index;
    EXPECT_EQ(m.data != nullptr, has_data) << "output " << index;
    if (m.data) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(m.data) % 16, 0u) << "output " << index;
    }
  }

  // Returns the setter's error code so tests can tell an accepted value from a refused one.
  static t_max_err set_long(t_jit_tz_orvane* j, const char* name, t_atom_long v) {
    return object_attr_setlong(j, gensym(name), v);
  }

  // Takes the vector by value so a braced list of numbers can be passed directly.
  static void set_doubles(void* x, const char* name, std::vector<double> v) {
    object_attr_setdouble_array(x, gensym(name), static_cast<long>(v.size()), v.data());
  }

  static std::vector<double> get_doubles(void* x, const char* name, long n) {
    std::vector<double> v(static_cast<size_t>(n));
    // Shrinks the vector to the count the getter reports, so comparing against an expected vector
    // also checks how many values came back.
    v.resize(static_cast<size_t>(object_attr_getdouble_array(x, gensym(name), n, v.data())));
    return v;
  }

  bool console_has(const std::string& text) const {
    for (const std::string& l : console_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  tztest::TempDir dir_;
  long blocks_at_start_ = 0;
  std::vector<t_max_jit_tz_orvane*> boxes_;
  std::vector<void*> nodes_;
  std::vector<std::string> console_;
  std::vector<std::string> outputs_;
};

// Transforms the point with w = 1 by the 4x4 matrix and compares x, y and z within 1e-4. For
// example, the default cloud matrix maps (0,0,1000) to (0,0,1), a 0.001 scale from millimetres to
// metres.
void expect_maps(const float m[16], std::vector<float> in, std::vector<float> want) {
  float out[3];
  transform_point(m, in.data(), 1.0f, out);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], want[static_cast<size_t>(i)], 1e-4) << "component " << i;
}

TEST_F(JitObject, ConstructorNeedsItsWrapper) {
  // Construction without a wrapper fails, both through the constructor itself and through the
  // Jitter class lookup.
  EXPECT_EQ(jit_tz_orvane_new(nullptr), nullptr);
  EXPECT_EQ(jit_object_new(g_sym_tz_orvane, static_cast<void*>(nullptr)), nullptr);
}

TEST_F(JitObject, CreationState) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  t_jit_tz_orvane* j = x->jitob;
  EXPECT_EQ(j->maxwrapper, x);
  EXPECT_EQ(j->isopen, 0);
  EXPECT_EQ(j->type, gensym("long"));
  EXPECT_EQ(j->irtype, gensym("long"));
  EXPECT_EQ(j->colortype, gensym("char"));
  EXPECT_EQ(j->distmeter, 1);
  // With distmeter 1 the unit is the metre: mmtounit 0.001 and unittomm 1000 are reciprocals, and
  // unittometer is 1.
  EXPECT_FLOAT_EQ(j->mmtounit, 0.001f);
  EXPECT_FLOAT_EQ(j->unittomm, 1000.0f);
  EXPECT_FLOAT_EQ(j->unittometer, 1.0f);
  EXPECT_EQ(j->depthvis, 50);
  EXPECT_EQ(j->irgamma, 1.0f);
  EXPECT_EQ(j->irexponent, 0.0);
  EXPECT_EQ(j->accel[1], -1.0f);
  EXPECT_EQ(j->anim, gensym(""));
  // The animation node is created with the object, while all buffers and filters start empty until
  // an output or mode needs them.
  ASSERT_NE(j->animnode, nullptr);
  EXPECT_NE(j->updatenode, nullptr);
  EXPECT_EQ(j->colorpoints, nullptr);
  EXPECT_EQ(j->depthincolor, nullptr);
  EXPECT_EQ(j->depthpoints, nullptr);
  for (void* b : j->outbuffers) EXPECT_EQ(b, nullptr);
  EXPECT_EQ(j->jointfilters, nullptr);

  ASSERT_NE(j->xform, nullptr);
  const TransformBlock* b = j->xform;
  expect_maps(b->cloudmatrix, {0, 0, 1000}, {0, 0, 1});
  // i % 5 == 0 picks indices 0, 5, 10 and 15, the diagonal of a 4x4 matrix, so these three
  // matrices must start as the identity.
  for (int i = 0; i < 16; ++i) {
    const float id = i % 5 == 0 ? 1.0f : 0.0f;
    EXPECT_EQ(b->unitmatrix[i], id) << i;
    EXPECT_EQ(b->worldmatrix[i], id) << i;
    EXPECT_EQ(b->inversematrix[i], id) << i;
  }
  EXPECT_EQ(b->gravityaxis[2], 1);
  EXPECT_EQ(b->gravityangle, 0);
  // Default gravity axis is +Z with angle 0, and the quaternion's w of 1 is the identity rotation.
  EXPECT_EQ(b->rotationquat[3], 1);

  // Four outputs of the default shapes, none with data.
  expect_matrix(x, 1, "long", 1, 512, 424, false);
  expect_matrix(x, 2, "char", 4, 1920, 1080, false);
  expect_matrix(x, 3, "long", 1, 512, 424, false);
  expect_matrix(x, 4, "long", 1, 512, 424, false);
  // Without the gldepth word there is no fifth output.
  EXPECT_EQ(max_jit_mop_getoutput(x, 5), nullptr);
}

TEST_F(JitObject, UnitAndTransformMatricesFollowDistmeter) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  t_jit_tz_orvane* j = x->jitob;
  // Distmeter 0 makes the unit the millimetre: mmtounit and unittomm become 1, and unittometer
  // becomes 0.001.
  ASSERT_EQ(set_long(j, "distmeter", 0), MAX_ERR_NONE);
  EXPECT_FLOAT_EQ(j->mmtounit, 1.0f);
  EXPECT_FLOAT_EQ(j->unittomm, 1.0f);
  EXPECT_FLOAT_EQ(j->unittometer, 0.001f);
  // The unit matrix maps 1 to 1000 along Z and the inverse maps back, while the cloud matrix
  // becomes the identity because input and output are both in millimetres.
  expect_maps(j->xform->unitmatrix, {0, 0, 1}, {0, 0, 1000});
  expect_maps(j->xform->inversematrix, {0, 0, 1000}, {0, 0, 1});
  expect_maps(j->xform->cloudmatrix, {0, 0, 1000}, {0, 0, 1000});
  // The normal matrix carries the 1000 scale on Z but no translation.
  EXPECT_EQ(j->xform->normalmatrix[10], 1000.0f);
  EXPECT_EQ(j->xform->normalmatrix[14], 0.0f);

  ASSERT_EQ(set_long(j, "distmeter", 1), MAX_ERR_NONE);
  EXPECT_FLOAT_EQ(j->unittometer, 1.0f);
  // Worked example: (0,0,1) scaled by 2 is (0,0,2); adding the position (1,2,3) gives (1,2,5). The
  // cloud input (0,0,1000) mm is first 1 m, so it lands on the same point.
  set_doubles(j, "position", {1, 2, 3});
  set_doubles(j, "scale", {2, 2, 2});
  // The translation stays in the output unit for every matrix.
  expect_maps(j->xform->unitmatrix, {0, 0, 1}, {1, 2, 5});
  expect_maps(j->xform->cloudmatrix, {0, 0, 1000}, {1, 2, 5});
  expect_maps(j->xform->worldmatrix, {0, 0, 1}, {1, 2, 5});
  expect_maps(j->xform->inversematrix, {1, 2, 5}, {0, 0, 1});
  // The first element of the world rotation reflects the scale of 2, while the normal matrix still
  // has no translation.
  EXPECT_EQ(j->xform->worldrotation[0], 2.0f);
  EXPECT_EQ(j->xform->normalmatrix[12], 0.0f);

  // A rotation of 90 degrees about Z turns +X onto +Y.
  set_doubles(j, "scale", {1, 1, 1});
  set_doubles(j, "rotate", {90, 0, 0, 1});
  expect_maps(j->xform->unitmatrix, {1, 0, 0}, {1, 3, 3});
}

TEST_F(JitObject, RotateMethodCorrectsTheSensorTilt) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  t_jit_tz_orvane* j = x->jitob;
  // Tilt is in radians. Rotatemethod 1 rotates by -0.5 about X, so (0,1,0) maps to (0, cos 0.5,
  // -sin 0.5).
  j->tilt = 0.5;
  ASSERT_EQ(set_long(j, "rotatemethod", 1), MAX_ERR_NONE);
  // Elevation: -tilt about X.
  const float c = static_cast<float>(std::cos(0.5));
  const float s = static_cast<float>(std::sin(0.5));
  expect_maps(j->xform->worldmatrix, {0, 1, 0}, {0, c, -s});
  // Gravity: the block's axis and angle.
  j->xform->gravityaxis[0] = 0;
  j->xform->gravityaxis[1] = 0;
  j->xform->gravityaxis[2] = 1;
  j->xform->gravityangle = M_PI / 2;
  ASSERT_EQ(set_long(j, "rotatemethod", 2), MAX_ERR_NONE);
  expect_maps(j->xform->worldmatrix, {1, 0, 0}, {0, 1, 0});
  // The user rotation applies after the correction.
  set_doubles(j, "rotate", {90, 1, 0, 0});
  expect_maps(j->xform->worldmatrix, {1, 0, 0}, {0, 0, 1});
  // With no correction, only the user rotation about X remains, and it leaves +X where it is.
  ASSERT_EQ(set_long(j, "rotatemethod", 0), MAX_ERR_NONE);
  expect_maps(j->xform->worldmatrix, {1, 0, 0}, {1, 0, 0});
}

TEST_F(JitObject, ReadOnlyAndHiddenAttributesFromCode) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  t_jit_tz_orvane* j = x->jitob;
  // Writes to read-only attributes from code are refused and leave the stored value alone:
  // depthmapres stays 3, elevation 0 and the floor unchanged.
  EXPECT_NE(set_long(j, "depthmapres", 4), MAX_ERR_NONE);
  EXPECT_EQ(j->depthmapres, 3);
  EXPECT_NE(set_long(j, "elevation", 9), MAX_ERR_NONE);
  EXPECT_EQ(j->elevation, 0);
  float six[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_NE(object_attr_setfloat_array(j, gensym("floor"), 6, six), MAX_ERR_NONE);
  EXPECT_EQ(j->floor[0], 0.0f);
  t_atom a;
  atom_setlong(&a, 4);
  // The read-only setter returns -1 whether called on the Jitter object with an argument or on the
  // wrapper with none.
  EXPECT_EQ(jit_tz_orvane_readonly_set(j, nullptr, 1, &a), -1);
  EXPECT_EQ(jit_tz_orvane_readonly_set(x, nullptr, 0, nullptr), -1);

  // The floor reads back as six float32 values in both builds.
  j->floor[4] = 0.25f;
  float floor[6] = {};
  EXPECT_EQ(object_attr_getfloat_array(j, gensym("floor"), 6, floor), 6);
  EXPECT_EQ(floor[4], 0.25f);

  // The parent placement is for code only: code sets it.
  set_doubles(j, "parentpos", {1, 2, 3});
  // Parent position alone moves the origin to (1,2,3). Parent scale 2 then sends (1,0,0) to
  // (2,0,0) plus (1,2,3), which is (3,2,3).
  EXPECT_EQ(get_doubles(j, "parentpos", 3), (std::vector<double>{1, 2, 3}));
  expect_maps(j->xform->unitmatrix, {0, 0, 0}, {1, 2, 3});
  set_doubles(j, "parentscale", {2, 2, 2});
  expect_maps(j->xform->unitmatrix, {1, 0, 0}, {3, 2, 3});
  // The quaternion has norm 2. The expected (-1,2,3) is (2,0,0) turned by a pure half turn to
  // (-2,0,0) plus (1,2,3), so the norm adds no scaling.
  set_doubles(j, "parentquat", {0, 0, 2, 0});  // pushed as given; a half turn about Z
  expect_maps(j->xform->unitmatrix, {1, 0, 0}, {-1, 2, 3});
  EXPECT_EQ(get_doubles(j, "quat", 4), (std::vector<double>{0, 0, 0, 1})) << "the own rotation is untouched";
}

TEST_F(JitObject, ClipsApplyToCodeToo) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  t_jit_tz_orvane* j = x->jitob;
  // Out-of-range values are clipped to the maximum rather than refused: colormap 9 becomes 5,
  // depthvis 9000 becomes 8000 and depthonlyplayers 20 becomes 15.
  set_long(j, "colormap", 9);
  EXPECT_EQ(j->colormap, 5);
  set_long(j, "depthvis", 9000);
  EXPECT_EQ(j->depthvis, 8000);
  set_long(j, "depthonlyplayers", 20);
  EXPECT_EQ(j->depthonlyplayers, 15);
}

TEST_F(JitObject, OutputMatricesFollowTheAttributes) {
  t_max_jit_tz_orvane* x = make_box({"gldepth"});
  ASSERT_NE(x, nullptr);
  t_jit_tz_orvane* j = x->jitob;
  // Gldepth adds a fifth output that has data from creation, as four-plane float32 at the depth
  // size.
  expect_matrix(x, 5, "float32", 4, 512, 424, true);
  // Captured so the test can check later that rebuilding keeps each output's matrix name.
  const t_symbol* depthName = object_attr_getsym(output(x, 1).object, _jit_sym_matrixname);

  set_long(j, "depthmap", 1);
  set_long(j, "colormap", 3);
  set_long(j, "irmap", 2);
  object_attr_setsym(j, gensym("irtype"), gensym("float64"));
  set_long(j, "pointcloud", 1);
  expect_matrix(x, 1, "long", 1, 512, 424, true);
  // Colormap 3 halves the colour width: 1920 becomes 960. The point cloud drops to three planes,
  // and output 4 stays empty because nothing turned it on.
  expect_matrix(x, 2, "char", 4, 960, 1080, true);
  expect_matrix(x, 3, "float64", 1, 512, 424, true);
  expect_matrix(x, 4, "long", 1, 512, 424, false);
  expect_matrix(x, 5, "float32", 3, 512, 424, true);
  EXPECT_EQ(object_attr_getsym(output(x, 1).object, _jit_sym_matrixname), depthName) << "names stay";
  // A float64 infrared buffer takes 8 bytes per pixel: 8 × 512 × 424 = 1,736,704 bytes.
  EXPECT_EQ(aligned_buffer_size(j->outbuffers[kOutputInfrared]), 8u * 512 * 424);

  // Buffers start zeroed at every rebuild.
  JitMatrix depth = output(x, 1);
  // Element 7 is dirtied, then the type change forces a rebuild. Reading 0.0 there shows the new
  // buffer is zeroed rather than holding stale bytes.
  static_cast<int32_t*>(depth.data)[7] = 42;
  object_attr_setsym(j, gensym("type"), gensym("float32"));
  depth = output(x, 1);
  EXPECT_EQ(std::string(depth.info.type->s_name), "float32");
  EXPECT_EQ(static_cast<float*>(depth.data)[7], 0.0f);

  // Alignment changes the resolutions and with them the shapes.
  ASSERT_EQ(set_long(j, "align", 2), MAX_ERR_NONE);
  EXPECT_EQ(j->depthmapres, 4);
  EXPECT_EQ(j->irmapres, 4);
  expect_matrix(x, 1, "float32", 1, 1920, 1080, true);
  expect_matrix(x, 3, "float64", 1, 1920, 1080, true);
  expect_matrix(x, 5, "float32", 3, 1920, 1080, true);
  EXPECT_NE(j->depthpoints, nullptr);
  EXPECT_EQ(aligned_buffer_size(j->depthpoints), kDepthPointsBytes);
  // Colour-to-depth alignment switches the buffers: depth points are freed, and colour points and
  // depth-in-colour are allocated. Colour resolution 4 gives 512 wide, which colormap 3 halves to
  // 256.
  ASSERT_EQ(set_long(j, "align", 1), MAX_ERR_NONE);
  EXPECT_EQ(j->colormapres, 4);
  expect_matrix(x, 1, "float32", 1, 512, 424, true);
  expect_matrix(x, 2, "char", 4, 256, 424, true);
  EXPECT_EQ(j->depthpoints, nullptr);
  EXPECT_EQ(aligned_buffer_size(j->colorpoints), kColorPointsBytes);
  EXPECT_EQ(aligned_buffer_size(j->depthincolor), kDepthInColorBytes);
  // No alignment frees both colour-side buffers, and colour goes back to 960 × 1080.
  ASSERT_EQ(set_long(j, "align", 0), MAX_ERR_NONE);
  EXPECT_EQ(j->colorpoints, nullptr);
  EXPECT_EQ(j->depthincolor, nullptr);
  expect_matrix(x, 2, "char", 4, 960, 1080, true);

  // Turning an output off keeps its matrix shape but drops its data.
  set_long(j, "depthmap", 0);
  expect_matrix(x, 1, "float32", 1, 512, 424, false);
  EXPECT_EQ(j->outbuffers[kOutputDepth], nullptr);
  // With the point cloud off, the fifth matrix is left as it was.
  void* cloud = output(x, 5).object;
  set_long(j, "pointcloud", 0);
  set_long(j, "colormap", 1);
  EXPECT_EQ(output(x, 5).object, cloud);
}

TEST_F(JitObject, UnchangedValuesDoNotRebuildButPointcloudAlwaysDoes) {
  t_max_jit_tz_orvane* x = make_box({"gldepth"});
  ASSERT_NE(x, nullptr);
  t_jit_tz_orvane* j = x->jitob;
  // The values below all equal the current ones, so no rebuild happens and output 1 keeps its
  // matrix object.
  void* depth = output(x, 1).object;
  set_long(j, "depthmap", 0);
  set_long(j, "colormap", 0);
  set_long(j, "depthonlyplayers", 0);
  object_attr_setsym(j, gensym("type"), gensym("long"));
  EXPECT_EQ(output(x, 1).object, depth);
  // Setting pointcloud rebuilds the outputs even so, which replaces the output 1 matrix.
  set_long(j, "pointcloud", 2);
  EXPECT_NE(output(x, 1).object, depth);
}

TEST_F(JitObject, FailedRebuildRestoresOrKeepsTheValue) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  t_jit_tz_orvane* j = x->jitob;
  const std::string failed = "Jitter matrix operator internally failed. tz.orvane is now unstable.";

  // Arms a failure for the next aligned allocation; a count of 3 would fail the third. Turning
  // colormap on needs a colour buffer, so the setter fails, logs, and puts colormap back to 0.
  aligned_buffer_fail_allocation(1);
  EXPECT_NE(set_long(j, "colormap", 1), MAX_ERR_NONE);
  EXPECT_EQ(j->colormap, 0) << "an output choice is put back";
  EXPECT_TRUE(console_has(failed));

  console_.clear();
  aligned_buffer_fail_allocation(1);
  EXPECT_NE(set_long(j, "playermap", 1), MAX_ERR_NONE);
  EXPECT_EQ(j->playermap, 0);
  EXPECT_TRUE(console_has(failed));

  // Type and player filter keep the new value.
  ASSERT_EQ(set_long(j, "depthmap", 1), MAX_ERR_NONE);
  console_.clear();
  aligned_buffer_fail_allocation(1);
  EXPECT_NE(object_attr_setsym(j, gensym("type"), gensym("float64")), MAX_ERR_NONE);
  EXPECT_EQ(j->type, gensym("float64"));
  EXPECT_TRUE(console_has(failed));
  console_.clear();
  aligned_buffer_fail_allocation(1);
  // The depth buffer still has the size of a long matrix: it must grow.
  EXPECT_NE(set_long(j, "depthonlyplayers", 1), MAX_ERR_NONE);
  EXPECT_EQ(j->depthonlyplayers, 1);
  EXPECT_TRUE(console_has(failed));
  aligned_buffer_fail_allocation(0);

  // A later rebuild heals the outputs.
  ASSERT_EQ(set_long(j, "colormap", 1), MAX_ERR_NONE);
  expect_matrix(x, 1, "float64", 1, 512, 424, true);
  expect_matrix(x, 2, "char", 4, 1920, 1080, true);
}

// Depthmap, colormap and flipx are on, so a fallback must rebuild real outputs and flip offsets.
TEST_F(JitObject, AlignAllocationFailureFallsBackToNoAlignment) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  t_jit_tz_orvane* j = x->jitob;
  ASSERT_EQ(set_long(j, "depthmap", 1), MAX_ERR_NONE);
  ASSERT_EQ(set_long(j, "colormap", 1), MAX_ERR_NONE);
  ASSERT_EQ(set_long(j, "flipx", 1), MAX_ERR_NONE);

  // From none: nothing was aligned, nothing to rebuild.
  aligned_buffer_fail_allocation(1);
  // Starting from no alignment, a failed switch leaves align at 0, allocates no depth points and
  // keeps depth resolution 3.
  EXPECT_NE(set_long(j, "align", 2), MAX_ERR_NONE);
  EXPECT_EQ(j->align, 0);
  EXPECT_EQ(j->depthpoints, nullptr);
  EXPECT_EQ(j->depthmapres, 3);
  expect_matrix(x, 1, "long", 1, 512, 424, true);

  // From colour-to-depth: the outputs were 512 x 424 colour and must agree
  // with no alignment again.
  ASSERT_EQ(set_long(j, "align", 1), MAX_ERR_NONE);
  expect_matrix(x, 2, "char", 4, 512, 424, true);
  // The flip offset is width minus one: 512 - 1 = 511 for the aligned colour.
  EXPECT_EQ(j->colorflipoffset, 511);
  aligned_buffer_fail_allocation(1);
  // A failure while leaving colour-to-depth frees all three alignment buffers. It restores colour
  // resolution 5 and depth and infrared resolution 3, with flip offsets 511 and 1919 (1920 - 1).
  EXPECT_NE(set_long(j, "align", 2), MAX_ERR_NONE);
  EXPECT_EQ(j->align, 0);
  EXPECT_EQ(j->colorpoints, nullptr);
  EXPECT_EQ(j->depthincolor, nullptr);
  EXPECT_EQ(j->depthpoints, nullptr);
  EXPECT_EQ(j->colormapres, 5);
  EXPECT_EQ(j->depthmapres, 3);
  EXPECT_EQ(j->irmapres, 3);
  EXPECT_EQ(j->depthflipoffset, 511);
  EXPECT_EQ(j->colorflipoffset, 1919);
  expect_matrix(x, 1, "long", 1, 512, 424, true);
  expect_matrix(x, 2, "char", 4, 1920, 1080, true);
  // The colour buffer is rebuilt at full size: 4 × 1920 × 1080 = 8,294,400 bytes.
  EXPECT_EQ(aligned_buffer_size(j->outbuffers[kOutputColor]), 4u * 1920 * 1080);

  // From depth-to-colour, failing on the colour points.
  ASSERT_EQ(set_long(j, "align", 2), MAX_ERR_NONE);
  expect_matrix(x, 1, "long", 1, 1920, 1080, true);
  // A failure here, on the colour points needed by align 1, drops to no alignment and returns
  // depth to 512 × 424.
  aligned_buffer_fail_allocation(1);
  EXPECT_NE(set_long(j, "align", 1), MAX_ERR_NONE);
  EXPECT_EQ(j->align, 0);
  EXPECT_EQ(j->depthpoints, nullptr);
  expect_matrix(x, 1, "long", 1, 512, 424, true);
}

TEST_F(JitObject, AlignRebuildFailureClosesAndRecovers) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  t_jit_tz_orvane* j = x->jitob;
  ASSERT_EQ(set_long(j, "colormap", 1), MAX_ERR_NONE);
  outputs_.clear();
  // Colour points, depth-in-colour, then the colour output's resize fails.
  aligned_buffer_fail_allocation(3);
  EXPECT_NE(set_long(j, "align", 1), MAX_ERR_NONE);
  EXPECT_TRUE(console_has("tz.orvane: Jitter matrix operator internally failed. tz.orvane is now unstable."));
  EXPECT_EQ(outputs_, (std::vector<std::string>{"close 1"}));
  EXPECT_EQ(j->align, 0);
  EXPECT_EQ(j->colormapres, 5);
  EXPECT_EQ(j->colorpoints, nullptr);
  EXPECT_EQ(j->depthincolor, nullptr);
  expect_matrix(x, 2, "char", 4, 1920, 1080, true);
}

TEST_F(JitObject, DepthvisOwnsTheDepthInColourBuffer) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  t_jit_tz_orvane* j = x->jitob;
  // With depthvis 0, colour-to-depth alignment allocates colour points but no depth-in-colour
  // buffer.
  ASSERT_EQ(set_long(j, "depthvis", 0), MAX_ERR_NONE);
  ASSERT_EQ(set_long(j, "align", 1), MAX_ERR_NONE);
  EXPECT_NE(j->colorpoints, nullptr);
  EXPECT_EQ(j->depthincolor, nullptr);
  // A nonzero depthvis under align 1 allocates the depth-in-colour buffer.
  ASSERT_EQ(set_long(j, "depthvis", 10), MAX_ERR_NONE);
  EXPECT_EQ(aligned_buffer_size(j->depthincolor), kDepthInColorBytes);
  // The same value again allocates nothing: the armed failure stays unused.
  aligned_buffer_fail_allocation(1);
  // Repeating 10 allocates nothing, and going to 0 only frees, so the armed failure is still
  // pending. Setting 20 then uses it: the setter refuses, and depthvis stays 0 with no buffer.
  EXPECT_EQ(set_long(j, "depthvis", 10), MAX_ERR_NONE);
  ASSERT_EQ(set_long(j, "depthvis", 0), MAX_ERR_NONE);
  EXPECT_EQ(j->depthincolor, nullptr);
  EXPECT_NE(set_long(j, "depthvis", 20), MAX_ERR_NONE);
  EXPECT_EQ(j->depthvis, 0);
  EXPECT_EQ(j->depthincolor, nullptr);
  // Without colour-to-depth alignment no buffer is needed.
  ASSERT_EQ(set_long(j, "align", 0), MAX_ERR_NONE);
  ASSERT_EQ(set_long(j, "depthvis", 30), MAX_ERR_NONE);
  EXPECT_EQ(j->depthincolor, nullptr);
}

TEST_F(JitObject, SettersWhileOpen) {
  t_max_jit_tz_orvane* gl = make_box({"gldepth"});
  ASSERT_NE(gl, nullptr);
  t_jit_tz_orvane* j = gl->jitob;
  // Marks the device as open without opening it, so the open-state branches of the setters run.
  j->isopen = 1;

  EXPECT_NE(set_long(j, "depthmap", 1), MAX_ERR_NONE);
  EXPECT_EQ(j->depthmap, 0);
  EXPECT_NE(set_long(j, "colormap", 1), MAX_ERR_NONE);
  // While open, output attributes are refused even when set to the value they already hold, such
  // as pointcloud 2 here.
  EXPECT_NE(set_long(j, "pointcloud", 2), MAX_ERR_NONE) << "even the value it holds";
  EXPECT_TRUE(console_.empty()) << "warnings only with verbose";
  gl->verbose = 1;
  EXPECT_NE(set_long(j, "irmap", 1), MAX_ERR_NONE);
  EXPECT_NE(set_long(j, "pointcloud", 1), MAX_ERR_NONE);
  EXPECT_NE(set_long(j, "colormap", 2), MAX_ERR_NONE);
  EXPECT_TRUE(console_has("Can't change @irmap while Kinect is open"));
  EXPECT_TRUE(console_has("Can't change @pointcloud while Kinect is open"));
  EXPECT_TRUE(console_has("Can't change @colormap while Kinect is open"));
  gl->verbose = 0;
  console_.clear();

  // Depthonlyplayers cannot switch between zero and nonzero while open, and this refusal warns
  // even without verbose. Changing one nonzero value to another (5 to 3) is allowed.
  EXPECT_NE(set_long(j, "depthonlyplayers", 1), MAX_ERR_NONE);
  EXPECT_TRUE(console_has("Can't on/off @depthonlyplayers while Kinect is open"));
  j->isopen = 0;
  ASSERT_EQ(set_long(j, "depthonlyplayers", 5), MAX_ERR_NONE);
  j->isopen = 1;
  EXPECT_EQ(set_long(j, "depthonlyplayers", 3), MAX_ERR_NONE);
  EXPECT_EQ(j->depthonlyplayers, 3);
  EXPECT_NE(set_long(j, "depthonlyplayers", 0), MAX_ERR_NONE);
  EXPECT_EQ(j->depthonlyplayers, 3);

  // Type, distmeter and flipx are accepted while open. Flipx sets the depth flip offset to 512 - 1
  // = 511.
  EXPECT_EQ(object_attr_setsym(j, gensym("type"), gensym("float32")), MAX_ERR_NONE);
  EXPECT_EQ(set_long(j, "distmeter", 0), MAX_ERR_NONE);
  EXPECT_EQ(set_long(j, "flipx", 1), MAX_ERR_NONE);
  EXPECT_EQ(j->depthflipoffset, 511);
  j->isopen = 0;
}

TEST_F(JitObject, SmoothingReinitialisesEveryJointFilter) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  t_jit_tz_orvane* j = x->jitob;
  // Both filters start from the same five values the object holds as its smoothing, so setting
  // those values again changes no parameter and shows only the reinitialisation.
  HoltDoubleExpFilterJoints* filters[2] = {new HoltDoubleExpFilterJoints(), new HoltDoubleExpFilterJoints()};
  for (HoltDoubleExpFilterJoints* f : filters) f->Init(0.5f, 0.5f, 0.5f, 0.05f, 0.04f);
  j->jointfilters = filters;
  j->bodycount = 2;

  Joint body[JointType_Count];
  auto place = [&](float xpos) {
    for (int i = 0; i < JointType_Count; ++i) {
      body[i] = Joint{i, CameraSpacePoint{xpos, 0.5f, 2.0f}, TrackingState_Tracked};
    }
  };
  place(1.0f);
  // Filter 1 gets one sample at x = 1.0 to build up history.
  filters[1]->Update(body);
  float wrong[4] = {1, 2, 3, 4};
  // A four-value smoothing is refused, keeps the stored values and leaves the history: the next
  // sample at 1.1 comes out smoothed, not as 1.1.
  EXPECT_NE(object_attr_setfloat_array(j, gensym("smoothing"), 4, wrong), MAX_ERR_NONE);
  EXPECT_EQ(j->smoothing[0], 0.5f);
  place(1.1f);
  Joint probe[JointType_Count];
  // Update writes filtered positions back into the array it is given, so a copy is filtered here.
  std::memcpy(probe, body, sizeof body);
  filters[1]->Update(probe);
  EXPECT_NE(probe[0].Position.X, 1.1f) << "history kept: the second sample is smoothed";

  // The same five values again still empty every history: the next sample
  // passes unchanged.
  float same[5] = {0.5f, 0.5f, 0.5f, 0.05f, 0.04f};
  // Even unchanged values reinitialise every filter, so the first sample after that, 1.3, passes
  // through as is.
  ASSERT_EQ(object_attr_setfloat_array(j, gensym("smoothing"), 5, same), MAX_ERR_NONE);
  place(1.3f);
  filters[1]->Update(body);
  EXPECT_EQ(body[0].Position.X, 1.3f);

  // Detached before release, because jointfilters points at this local array and the filters are
  // about to go.
  j->jointfilters = nullptr;
  j->bodycount = 0;
  for (HoltDoubleExpFilterJoints* f : filters) f->Release();
}

TEST_F(JitObject, IrGammaExponent) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  t_jit_tz_orvane* j = x->jitob;
  // The exponent is the reciprocal of the gamma, so gamma 2 gives exponent 0.5. Gamma 1 gives 0,
  // not 1.
  object_attr_setfloat(j, gensym("irgamma"), 2.0);
  EXPECT_EQ(j->irgamma, 2.0f);
  EXPECT_EQ(j->irexponent, 0.5);
  object_attr_setfloat(j, gensym("irgamma"), 1.0);
  EXPECT_EQ(j->irexponent, 0.0);
  t_atom zero;
  atom_setfloat(&zero, 0.0);
  // Calling the setter directly skips the attribute clip, so the setter itself must refuse zero.
  // It returns -1 and keeps gamma 1.
  EXPECT_EQ(jit_tz_orvane_irgamma_set(j, nullptr, 1, &zero), -1) << "a zero that bypasses the clip";
  EXPECT_EQ(j->irgamma, 1.0f);
  // The clip bounds infinities; a NaN passes it and must be refused here.
  t_atom nan_atom;
  atom_setfloat(&nan_atom, std::nan(""));
  // A NaN is set through the attribute path and must leave both gamma and exponent unchanged.
  object_attr_setvalueof(j, gensym("irgamma"), 1, &nan_atom);
  EXPECT_EQ(j->irgamma, 1.0f);
  EXPECT_EQ(j->irexponent, 0.0);
}

TEST_F(JitObject, AnimMirrorsTheNamedNode) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  t_jit_tz_orvane* j = x->jitob;
  void* node = make_node("rigparent");
  ASSERT_NE(node, nullptr);
  // The node's position is set before attaching, so attaching alone must copy (0,2,0) across.
  set_doubles(node, "position", {0, 2, 0});
  ASSERT_EQ(object_attr_setsym(j, gensym("anim"), gensym("rigparent")), MAX_ERR_NONE);
  EXPECT_EQ(get_doubles(j, "position", 3), (std::vector<double>{0, 2, 0}));

  set_doubles(node, "parentpos", {1, 0, 0});
  EXPECT_EQ(get_doubles(j, "parentpos", 3), (std::vector<double>{1, 0, 0}));
  // The node's parent position is mirrored too, so the origin maps to parentpos plus position,
  // (1,0,0) + (0,2,0).
  expect_maps(j->xform->unitmatrix, {0, 0, 0}, {1, 2, 0});

  // Notifications from elsewhere, of another kind, or of other attributes
  // change nothing.
  t_object* positionAttr = object_attr_get(node, _jit_sym_position);
  // The node is reset to the position already mirrored. Each notification that follows differs
  // from a valid one in one way: sender name, message, the attribute named, or a null attribute.
  // None of them may change the mirrored position.
  set_doubles(node, "position", {0, 2, 0});
  jit_tz_orvane_notify(j, gensym("someoneelse"), _jit_sym_attr_modified, node, positionAttr);
  jit_tz_orvane_notify(j, gensym("rigparent"), gensym("free"), node, positionAttr);
  jit_tz_orvane_notify(j, gensym("rigparent"), _jit_sym_attr_modified, node, object_attr_get(node, _jit_sym_name));
  jit_tz_orvane_notify(j, gensym("rigparent"), _jit_sym_attr_modified, node, nullptr);
  EXPECT_EQ(get_doubles(j, "position", 3), (std::vector<double>{0, 2, 0}));

  // Detaching resets the parent placement.
  ASSERT_EQ(object_attr_setsym(j, gensym("anim"), gensym("")), MAX_ERR_NONE);
  EXPECT_EQ(get_doubles(j, "parentpos", 3), (std::vector<double>{0, 0, 0}));
  expect_maps(j->xform->unitmatrix, {0, 0, 0}, {0, 2, 0});
  set_doubles(node, "position", {9, 9, 9});
  EXPECT_EQ(get_doubles(j, "position", 3), (std::vector<double>{0, 2, 0}));

  // A name with no node behind it is refused, and anim stays empty.
  EXPECT_NE(object_attr_setsym(j, gensym("anim"), gensym("nobodyhere")), MAX_ERR_NONE);
  EXPECT_EQ(j->anim, gensym(""));
}

// Every transform attribute, read back, and the block they make.
std::vector<double> transform_state(t_jit_tz_orvane* j) {
  // Collects 27 attribute values (3+4+4+3+3+3+4+3), the four 16-value matrices and the 4-value
  // quaternion: 95 values in all. Each slot starts at zero, and the getter's returned count is
  // ignored.
  std::vector<double> all;
  const std::pair<const char*, long> attributes[] = {{"position", 3},  {"rotate", 4},    {"quat", 4},
                                                     {"rotatexyz", 3}, {"scale", 3},     {"parentpos", 3},
                                                     {"parentquat", 4}, {"parentscale", 3}};
  for (const auto& a : attributes) {
    std::vector<double> v(static_cast<size_t>(a.second));
    object_attr_getdouble_array(j, gensym(a.first), a.second, v.data());
    all.insert(all.end(), v.begin(), v.end());
  }
  const TransformBlock* b = j->xform;
  for (const float* m : {b->cloudmatrix, b->unitmatrix, b->inversematrix, b->worldmatrix})
    all.insert(all.end(), m, m + 16);
  all.insert(all.end(), b->rotationquat, b->rotationquat + 4);
  return all;
}

TEST_F(JitObject, NonFiniteTransformValuesAreRefused) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  t_jit_tz_orvane* j = x->jitob;
  // Every transform attribute is first given a non-default value, so a refused write that reset
  // anything would show up in the snapshot.
  set_doubles(j, "rotatexyz", {10, 20, 30});
  set_doubles(j, "position", {1, 2, 3});
  set_doubles(j, "scale", {2, 3, 4});
  set_doubles(j, "parentpos", {5, 6, 7});
  set_doubles(j, "parentquat", {0, 0, 0.6, 0.8});
  set_doubles(j, "parentscale", {1, 2, 1});
  const std::vector<double> before = transform_state(j);

  const double inf = INFINITY, nan = NAN;
  struct Case {
    const char* name;
    std::vector<double> values;
  } cases[] = {
      {"position", {inf, 0, 0}},     {"translate", {0, -inf, 0}},   {"rotate", {inf, 0, 0, 1}},
      {"rotate", {90, 0, nan, 1}},   {"quat", {0, 0, inf, 1}},      {"rotatexyz", {0, inf, 0}},
      {"scale", {inf}},              {"scale", {1, 1, nan}},        {"parentpos", {nan, 0, 0}},
      {"parentquat", {0, 0, 0, inf}}, {"parentscale", {1, inf, 1}},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // The 32-bit host keeps these attributes as float: a double beyond its
  // range would be stored as an infinity.
  if (!TZ_HOST_64) all.push_back({"position", {1e39, 0, 0}});
  for (Case& c : all) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(object_attr_setdouble_array(j, gensym(c.name), static_cast<long>(c.values.size()), c.values.data()),
              MAX_ERR_NONE);
    // Each non-finite write must return an error and leave every attribute, matrix and quaternion
    // exactly as it was.
    EXPECT_EQ(transform_state(j), before);
  }

  // Mirrored from an animation node: the node may hold what it likes, this
  // object keeps its own placement.
  void* node = make_node("wildparent");
  ASSERT_NE(node, nullptr);
  set_doubles(node, "position", {1, 2, 3});
  set_doubles(node, "scale", {2, 3, 4});
  ASSERT_EQ(object_attr_setsym(j, gensym("anim"), gensym("wildparent")), MAX_ERR_NONE);
  const std::vector<double> attached = transform_state(j);
  for (const char* name : {"position", "scale", "parentpos", "parentscale"}) {
    SCOPED_TRACE(name);
    // The node accepts these non-finite values, but the mirroring object must ignore them and keep
    // the snapshot taken just after attaching.
    set_doubles(node, name, {inf, 0, nan});
    EXPECT_EQ(transform_state(j), attached);
  }
  for (const char* name : {"quat", "parentquat"}) {
    SCOPED_TRACE(name);
    set_doubles(node, name, {0, 0, 0, inf});
    EXPECT_EQ(transform_state(j), attached);
  }
  // A finite value sent after all the refusals is still mirrored, so refusing a value does not
  // detach the object.
  set_doubles(node, "position", {4, 5, 6});
  EXPECT_EQ(get_doubles(j, "position", 3), (std::vector<double>{4, 5, 6})) << "finite values still follow";
}

TEST_F(JitObject, AnimationNodesAttachedInARingDoNotRecurse) {
  t_max_jit_tz_orvane* a = make_box();
  t_max_jit_tz_orvane* b = make_box();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  t_symbol* nodeOfA = jit_attr_getsym(a->jitob->animnode, _jit_sym_name);
  t_symbol* nodeOfB = jit_attr_getsym(b->jitob->animnode, _jit_sym_name);
  // Each object follows the other's own animation node, forming a ring. A position set on one must
  // reach the other and settle with both at (1,2,3), without endless back-and-forth updates.
  ASSERT_EQ(object_attr_setsym(a->jitob, gensym("anim"), nodeOfB), MAX_ERR_NONE);
  ASSERT_EQ(object_attr_setsym(b->jitob, gensym("anim"), nodeOfA), MAX_ERR_NONE);
  set_doubles(a->jitob, "position", {1, 2, 3});
  EXPECT_EQ(get_doubles(b->jitob, "position", 3), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(get_doubles(a->jitob, "position", 3), (std::vector<double>{1, 2, 3}));

  // Following its own node.
  t_max_jit_tz_orvane* c = make_box();
  ASSERT_NE(c, nullptr);
  // Following its own node is the shortest ring, and its position must simply stay as set.
  ASSERT_EQ(object_attr_setsym(c->jitob, gensym("anim"), jit_attr_getsym(c->jitob->animnode, _jit_sym_name)),
            MAX_ERR_NONE);
  set_doubles(c->jitob, "position", {4, 5, 6});
  EXPECT_EQ(get_doubles(c->jitob, "position", 3), (std::vector<double>{4, 5, 6}));
}

}  // namespace
