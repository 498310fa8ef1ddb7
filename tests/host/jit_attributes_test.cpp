// The Jitter object's attributes by message, as a patch sees them through
// the box: defaults, clips, refusals, read-only and hidden attributes, the
// rotation conversions, the setter counts and following an animation node.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tzhost_run.h"

namespace {

// Answers of box 1 (six outlets, dumpout out5), selector included.
std::vector<std::string> jit_answers(const tztest::HostRun& run, const std::string& prefix = "#1 out5: ") {
  // Keeps only lines with the given prefix and strips it, so each answer starts with its selector,
  // e.g. "depthvis 50".
  std::vector<std::string> out;
  for (const std::string& line : run.starting_with(prefix)) out.push_back(line.substr(prefix.size()));
  return out;
}

// Runs `body` on a fresh box and returns its dumpout answers.
std::vector<std::string> on_box(const std::string& body, tztest::HostRun* keep = nullptr) {
  // Box 1 is the only box. The closing "free 1" makes it send "close 1" on dumpout, which is
  // checked and dropped here so that callers see only the answers to their own messages.
  tztest::HostRun run = tztest::run_tzhost("load\nnew tz.orvane\n" + body + "free 1\n");
  EXPECT_EQ(run.exit_code, 0) << run.joined();
  // Gives the caller the whole run, so failures can print every line.
  if (keep) *keep = run;
  std::vector<std::string> out = jit_answers(run);
  EXPECT_FALSE(out.empty()) << run.joined();
  if (!out.empty()) {
    // "close 1" must be the very last dumpout answer; anything after it would mean an answer came
    // out of order.
    EXPECT_EQ(out.back(), "close 1");
    out.pop_back();
  }
  return out;
}

// Skips the selector and reads numbers until the first word that is not one. For example, "rotate
// 30 0 -1 0" gives {30, 0, -1, 0}.
std::vector<double> numbers_in_answer(const std::string& answer) {
  std::istringstream in(answer);
  std::string selector;
  in >> selector;
  std::vector<double> values;
  double v;
  while (in >> v) values.push_back(v);
  return values;
}

void expect_numbers(const std::string& answer, const std::vector<double>& want, double tol) {
  std::vector<double> got = numbers_in_answer(answer);
  // The size is asserted before the loop, so it never indexes past the numbers that were read.
  ASSERT_EQ(got.size(), want.size()) << answer;
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << answer << " value " << i;
}

// The cases in one list run in order on the same box, so each setting stays in force for the cases
// that follow it.
struct JitAttrCase {
  const char* setting;   // message sent first (empty: none)
  const char* name;      // attribute asked for afterwards
  const char* expected;  // its answer
};

void run_cases(const std::vector<JitAttrCase>& cases) {
  std::string script;
  for (const JitAttrCase& c : cases) {
    // An empty setting sends only the getter, which reads the state left by the earlier cases.
    if (*c.setting) script += std::string("1 ") + c.setting + "\n";
    script += std::string("1 get") + c.name + "\n";
  }
  tztest::HostRun run;
  std::vector<std::string> got = on_box(script, &run);
  // Every case sends exactly one getter, so answers pair with cases by position; a different count
  // means a getter went unanswered or an extra answer came out.
  ASSERT_EQ(got.size(), cases.size()) << run.joined();
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(got[i], std::string(cases[i].name) + " " + cases[i].expected) << "after: " << cases[i].setting;
  }
}

// A symbol as tzhost prints it: quoted when it holds a blank.
std::string quoted(const std::string& text) {
  // For example, "ir gamma" becomes "\"ir gamma\"", while "anim" is left bare.
  return text.find(' ') == std::string::npos ? text : "\"" + text + "\"";
}

// One expected attrinfo line: the parts at its start, and the category that ends it.
struct Registration {
  const char* name;
  const char* type;  // "hostfloat": float64 in the 64-bit build, float32 in the 32-bit one
  int size;
  const char* flags;
  const char* clip;  // "" for none
  const char* label;
  const char* category;
};

TEST(JitAttributes, RegistrationTable) {
  const char* const kVisual = "Kinect Visual";
  const char* const kPhysical = "Kinect Physical";
  const char* const kAdjust = "Kinect Visual Adjustment";
  // These are the flag words as the host prints them. Read-only attributes use kRo and hidden ones
  // use kHidden.
  const char* const kSet = "0x08040000";
  const char* const kRo = "0x08040002";
  const char* const kHidden = "0x08040200";
  const Registration table[] = {
      {"colormap", "atom_long", 1, kSet, "0 5", "colormap output", kVisual},
      {"depthmap", "atom_long", 1, kSet, "0 1", "depthmap output", kVisual},
      {"depthmapres", "char", 1, kRo, "3 4", "depthmap resolution", kVisual},
      {"colormapres", "char", 1, kRo, "4 5", "colormap resolution", kVisual},
      {"colortype", "symbol", 1, kSet, "", "colormap matrix type", kVisual},
      {"irmap", "atom_long", 1, kSet, "0 2", "irmap output", kVisual},
      {"playermap", "atom_long", 1, kSet, "0 1", "playermap output", kVisual},
      {"irmapres", "char", 1, kRo, "3 4", "irmap resolution", kVisual},
      {"type", "symbol", 1, kSet, "", "depthmap matrix type", kVisual},
      {"irtype", "symbol", 1, kSet, "", "irmap matrix type", kVisual},
      {"pointcloud", "atom_long", 1, kSet, "0 2", "pointcloud output", kVisual},
      {"floor", "float32", 6, kRo, "", "floor plane as point and normal (x,y,z,nx,ny,nz)", kPhysical},
      {"accel", "float32", 4, kRo, "", "acceleration in gravity units (x, y, z, w)", kPhysical},
      {"depthfov", "float32", 3, kRo, "", "depth camera field of view (horz vert diag)", kPhysical},
      {"colorfov", "float32", 3, kRo, "", "color camera field of view (horz vert diag)", kPhysical},
      {"colorfocal", "float32", 1, kRo, "", "color camera focal length in pixels", kPhysical},
      {"depthfocal", "float32", 1, kRo, "", "depth camera focal length in pixels", kPhysical},
      {"depthintrinsics", "float32", 7, kRo, "", "depth camera intrinsics (fx fy cx cy k1 k2 k3)", kPhysical},
      {"elevation", "long", 1, kRo, "", "elevation tilt of Kinect", kPhysical},
      {"depthonlyplayers", "atom_long", 1, kSet, "0 15", "filter by player indices", kAdjust},
      {"distmeter", "long", 1, kSet, "0 1", "distance measured in meters (mm=false)", kAdjust},
      {"flipx", "long", 1, kSet, "0 1", "flip/negate X values?", kAdjust},
      {"rotatemethod", "long", 1, kSet, "0 2", "rotate method for coordinates", kAdjust},
      {"position", "hostfloat", 3, kSet, "", "position/translate of kinect from origin", kAdjust},
      {"translate", "hostfloat", 3, kSet, "", "position/translate of kinect from origin", kAdjust},
      {"scale", "hostfloat", 3, kSet, "", "scale (xyz)", kAdjust},
      {"rotate", "hostfloat", 4, kSet, "", "rotate angle+axis (axyz)", kAdjust},
      {"rotatexyz", "hostfloat", 3, kSet, "", "rotatexyz euler angles (order of rotation is yzx)", kAdjust},
      {"quat", "hostfloat", 4, kSet, "", "quaternion (ijkw)", kAdjust},
      {"parentquat", "hostfloat", 4, kHidden, "", "parent quaternion (ijkw)", kAdjust},
      {"parentscale", "hostfloat", 3, kHidden, "", "parent scale (xyz)", kAdjust},
      {"parentpos", "hostfloat", 3, kHidden, "", "parent position/translate", kAdjust},
      {"anim", "symbol", 1, kSet, "", "anim", kAdjust},
      {"irgamma", "float32", 1, kSet, "1.17549e-38 3.40282e+38", "ir gamma", kAdjust},
      {"align", "char", 1, kSet, "0 2", "align color, depth, skeleton frames", kAdjust},
      {"depthvis", "long", 1, kSet, "0 8000", "depth visibility threshold", kAdjust},
      {"smoothing", "float32", 5, kSet, "",
       "smoothing parameters: smoothing, correction, prediction, jit radius, max dev radius", kAdjust},
  };
  // The host float type follows the pointer size: with 8-byte pointers it is float64.
  const std::string hostfloat = sizeof(void*) == 8 ? "float64" : "float32";
  std::string script = "load\nnew tz.orvane\n";
  // Rows are asked for in table order, and the answers are matched to the rows by position.
  for (const Registration& r : table) script += std::string("attrinfo 1 ") + r.name + "\n";
  tztest::HostRun run = tztest::run_tzhost(script);
  std::vector<std::string> lines = run.starting_with("#1 attr ");
  ASSERT_EQ(lines.size(), sizeof(table) / sizeof(table[0])) << run.joined();
  for (size_t i = 0; i < lines.size(); ++i) {
    const Registration& r = table[i];
    const std::string type = std::string(r.type) == "hostfloat" ? hostfloat : r.type;
    // For colormap the prefix is "#1 attr colormap: atom_long 1 flags 0x08040000 clip 0 5 setter
    // label \"colormap output\"". The clip part is left out when clip is empty.
    std::string head = std::string("#1 attr ") + r.name + ": " + type + " " + std::to_string(r.size) + " flags " +
                       r.flags + (*r.clip ? std::string(" clip ") + r.clip : "") + " setter label " + quoted(r.label);
    // rfind with position 0 is a prefix test. The middle of the line (style, enumvals, invisible)
    // is checked separately below.
    EXPECT_EQ(lines[i].rfind(head, 0), 0u) << "want " << head << "\n got " << lines[i];
    const std::string tail = std::string("category \"") + r.category + "\"";
    EXPECT_EQ(lines[i].substr(lines[i].size() - tail.size()), tail) << lines[i];
  }
  // Menus, toggles and the attribute-attributes that hide or promote.
  auto line_of = [&](const char* name) {
    for (const std::string& l : lines)
      if (l.rfind(std::string("#1 attr ") + name + ":", 0) == 0) return l;
    return std::string();
  };
  EXPECT_NE(line_of("colormap").find(
                "style enumindex enumvals off ARGB \"ARGB (legacy)\" UYVY RGB \"RGBA (OpenGL)\" basic 1"),
            std::string::npos);
  EXPECT_NE(line_of("depthmap").find("style onoff basic 1"), std::string::npos);
  EXPECT_NE(line_of("type").find("style enum enumvals long float32 float64"), std::string::npos);
  EXPECT_NE(line_of("align").find("enumvals none \"color -> depth\" \"depth -> color\""), std::string::npos);
  EXPECT_NE(line_of("depthonlyplayers").find("\"depth, color, ir, pointcloud\" category"), std::string::npos);
  // translate is hidden although it shares one value with the visible position, which is checked
  // on the next line.
  for (const char* hidden : {"translate", "parentquat", "parentscale", "parentpos"})
    EXPECT_NE(line_of(hidden).find("invisible 1"), std::string::npos) << hidden;
  EXPECT_EQ(line_of("position").find("invisible"), std::string::npos);
}

TEST(JitAttributes, DerivedAttributesAreNotified) {
  // watch 1 makes the host print box 1's notifications.
  tztest::HostRun run = tztest::run_tzhost(
      "load\nnew tz.orvane\nwatch 1\n1 position 1 2 3\n1 translate 1 2 3\n1 rotatexyz 0 0 90\n1 quat 0 0 0 1\n"
      "1 align 2\n");
  std::vector<std::string> notes = run.starting_with("#1 notify: ");
  // Each setter notifies the attributes derived from it first and then itself. Position and
  // translate notify each other. Each rotation form notifies the other two. align notifies the
  // three resolutions and then align.
  const std::vector<std::string> want = {
      "#1 notify: attr_modified translate", "#1 notify: attr_modified position",
      "#1 notify: attr_modified position",  "#1 notify: attr_modified translate",
      "#1 notify: attr_modified quat",      "#1 notify: attr_modified rotate",
      "#1 notify: attr_modified rotatexyz", "#1 notify: attr_modified rotate",
      "#1 notify: attr_modified rotatexyz", "#1 notify: attr_modified quat",
      "#1 notify: attr_modified colormapres", "#1 notify: attr_modified depthmapres",
      "#1 notify: attr_modified irmapres",  "#1 notify: attr_modified align",
  };
  // The whole vector is compared, so both the order and the count of notifications matter.
  EXPECT_EQ(notes, want) << run.joined();
}

TEST(JitAttributes, Defaults) {
  run_cases({
      {"", "colormap", "0"},
      {"", "depthmap", "0"},
      {"", "depthmapres", "3"},
      {"", "colormapres", "5"},
      {"", "colortype", "char"},
      {"", "irmap", "0"},
      {"", "playermap", "0"},
      {"", "irmapres", "3"},
      {"", "type", "long"},
      {"", "irtype", "long"},
      {"", "pointcloud", "0"},
      {"", "floor", "0 0 0 0 0 0"},
      {"", "accel", "0 -1 0 0"},
      {"", "depthfov", "0 0 0"},
      {"", "colorfov", "0 0 0"},
      {"", "colorfocal", "0"},
      {"", "depthfocal", "0"},
      {"", "depthintrinsics", "0 0 0 0 0 0 0"},
      {"", "elevation", "0"},
      {"", "depthonlyplayers", "0"},
      {"", "distmeter", "1"},
      {"", "flipx", "0"},
      {"", "rotatemethod", "0"},
      {"", "position", "0 0 0"},
      {"", "translate", "0 0 0"},
      {"", "scale", "1 1 1"},
      {"", "rotate", "0 0 0 1"},
      {"", "rotatexyz", "0 0 0"},
      {"", "quat", "0 0 0 1"},
      {"", "parentquat", "0 0 0 1"},
      {"", "parentscale", "1 1 1"},
      {"", "parentpos", "0 0 0"},
      {"", "anim", "\"\""},
      {"", "irgamma", "1"},
      {"", "align", "0"},
      {"", "depthvis", "50"},
      {"", "smoothing", "0.5 0.5 0.5 0.05 0.04"},
  });
}

// An out-of-range value is clipped to the nearest bound, not refused. The empty-setting row reads
// depthmapres after the clipped "align 2" has changed it from 3 to 4.
TEST(JitAttributes, ClipsBoundValuesBeforeTheSetter) {
  run_cases({
      {"colormap 9", "colormap", "5"},
      {"colormap -3", "colormap", "0"},
      {"depthmap 4", "depthmap", "1"},
      {"irmap 7", "irmap", "2"},
      {"playermap 2", "playermap", "1"},
      {"depthvis 9000", "depthvis", "8000"},
      {"depthvis -5", "depthvis", "0"},
      {"depthonlyplayers 20", "depthonlyplayers", "15"},
      {"distmeter 3", "distmeter", "1"},
      {"flipx -1", "flipx", "0"},
      {"rotatemethod 5", "rotatemethod", "2"},
      {"align 5", "align", "2"},
      {"", "depthmapres", "4"},
      {"irgamma 0", "irgamma", "1.17549e-38"},
      {"irgamma -4", "irgamma", "1.17549e-38"},
      {"irgamma 2", "irgamma", "2"},
  });
}

// None of these produce an error line; the getter simply answers the default value.
TEST(JitAttributes, ReadOnlyAndHiddenAttributesRefuseMessages) {
  run_cases({
      {"depthmapres 4", "depthmapres", "3"},
      {"colormapres 4", "colormapres", "5"},
      {"irmapres 4", "irmapres", "3"},
      {"floor 1 2 3 4 5 6", "floor", "0 0 0 0 0 0"},
      {"accel 1 2 3 4", "accel", "0 -1 0 0"},
      {"depthfov 1 2 3", "depthfov", "0 0 0"},
      {"colorfov 1 2 3", "colorfov", "0 0 0"},
      {"colorfocal 7", "colorfocal", "0"},
      {"depthfocal 7", "depthfocal", "0"},
      {"depthintrinsics 1 2 3 4 5 6 7", "depthintrinsics", "0 0 0 0 0 0 0"},
      {"elevation 12", "elevation", "0"},
      {"parentpos 1 2 3", "parentpos", "0 0 0"},
      {"parentscale 2 2 2", "parentscale", "1 1 1"},
      {"parentquat 0 0 1 0", "parentquat", "0 0 0 1"},
  });
}

// A box that is never opened still checks settings that depend on each other. Smoothing takes
// exactly five values, so the four- and six-value messages leave the defaults in place.
TEST(JitAttributes, OutputSettersWhileClosed) {
  tztest::HostRun run;
  std::vector<std::string> got = on_box(
      "1 type char\n1 gettype\n"
      "1 type float64\n1 gettype\n"
      "1 irtype char\n1 getirtype\n"
      "1 irtype int\n1 getirtype\n"
      "1 colortype float32\n1 colormap 3\n1 getcolormap\n"
      "1 colortype char\n1 colormap 3\n1 colortype float32\n1 getcolortype\n"
      "1 pointcloud 1\n1 getpointcloud\n"
      "1 smoothing 1 2 3 4\n1 smoothing 1 2 3 4 5 6\n1 getsmoothing\n"
      "1 smoothing 0.1 0.2 0.3 0 0.5\n1 getsmoothing\n",
      &run);
  // Colormap 3 is UYVY, the fourth of the enumvals (off, ARGB, "ARGB (legacy)", UYVY). It is
  // refused while colortype is float32, and once UYVY is set, a change of colortype away from char
  // is refused too.
  const std::vector<std::string> want = {
      "type long",        // char is no depth type, refused silently
      "type float64",     "irtype char", "irtype char",
      "colormap 0",       // UYVY needs char
      "colortype char",   // and char while UYVY
      "pointcloud 0",     // no point-cloud outlet without gldepth
      "smoothing 0.5 0.5 0.5 0.05 0.04", "smoothing 0.1 0.2 0.3 0 0.5",
  };
  EXPECT_EQ(got, want) << run.joined();
  std::vector<std::string> errors = run.starting_with("error: ");
  // The two errors come from the two UYVY conflicts: colormap 3 while the type is float32, and
  // then float32 while colormap is 3.
  ASSERT_EQ(errors.size(), 2u) << run.joined();
  for (const std::string& e : errors) EXPECT_NE(e.find("colormap=UYVY requires colortype=char"), std::string::npos);
}

// A box created with gldepth has pointcloud 2 by default. Its dumpout answers arrive on out6. A
// value of 9 is clipped to 2, and 0 is accepted.
TEST(JitAttributes, PointcloudOnGldepthBox) {
  tztest::HostRun run = tztest::run_tzhost(
      "load\nnew tz.orvane gldepth\n1 getpointcloud\n1 pointcloud 1\n1 getpointcloud\n1 pointcloud 9\n"
      "1 getpointcloud\n1 pointcloud 0\n1 getpointcloud\nfree 1\n");
  EXPECT_EQ(jit_answers(run, "#1 out6: "),
            (std::vector<std::string>{"pointcloud 2", "pointcloud 1", "pointcloud 2", "pointcloud 0", "close 1"}))
      << run.joined();
}

// Both names set one stored value. Four values are accepted with the extra one dropped, while
// fewer than three are refused.
TEST(JitAttributes, PositionAndTranslateAreOneField) {
  run_cases({
      {"translate 1 2 3", "position", "1 2 3"},
      {"position 4 5 6", "translate", "4 5 6"},
      {"position 7 8 9 10", "position", "7 8 9"},
      {"position 1 2", "position", "7 8 9"},   // too few: refused
      {"translate 1", "translate", "7 8 9"},
  });
}

// A single scale value fills all three axes, while two or four values are refused. rotate takes
// the first four of five values but refuses three. "quat 0 0 1" is refused, so the quat still
// holds the turn of 90 degrees about Z set by "rotate 90 0 0 1".
TEST(JitAttributes, SetterCounts) {
  run_cases({
      {"scale 2", "scale", "2 2 2"},
      {"scale 1 2", "scale", "2 2 2"},
      {"scale 1 2 3", "scale", "1 2 3"},
      {"scale 4 5 6 7", "scale", "1 2 3"},
      {"rotate 90 0 0", "rotate", "0 0 0 1"},
      {"rotate 90 0 0 1 7", "rotate", "90 0 0 1"},
      {"quat 0 0 1", "quat", "0 0 0.707107 0.707107"},
      {"rotatexyz 1 2 3 4", "rotatexyz", "0 0 90"},
      {"rotatexyz 1 2", "rotatexyz", "0 0 90"},
      {"rotatemethod", "rotatemethod", "0"},
      {"smoothing", "smoothing", "0.5 0.5 0.5 0.05 0.04"},
  });
}

// A number too large for a double reads as an infinity: refused, and the
// transform keeps what it had.
TEST(JitAttributes, NonFiniteTransformValuesAreRefused) {
  // 1e400 overflows a double. A message with one infinite value is refused as a whole, and every
  // other component keeps its earlier value.
  run_cases({
      {"rotate 90 0 0 1", "rotate", "90 0 0 1"},
      {"rotate 1e400 0 0 1", "rotate", "90 0 0 1"},
      {"quat 0 0 -1e400 1", "quat", "0 0 0.707107 0.707107"},
      {"rotatexyz 0 1e400 0", "rotatexyz", "0 0 90"},
      {"", "rotate", "90 0 0 1"},
      {"scale 1e400", "scale", "1 1 1"},
      {"scale 1 1e400 1", "scale", "1 1 1"},
      {"position 1 2 1e400", "position", "0 0 0"},
      {"translate -1e400 0 0", "translate", "0 0 0"},
  });
}

// A turn of 90 degrees about Z becomes the quat (0, 0, sin 45°, cos 45°), which is (0, 0,
// 0.707107, 0.707107). The quat "0 0 0 2" is stored without normalising; its angle reads as zero,
// and its axis is reported as X. A zero axis gives a quat whose vector part is zero and whose w is
// cos 45°.
TEST(JitAttributes, RotationConversions) {
  run_cases({
      {"rotate 90 0 0 1", "quat", "0 0 0.707107 0.707107"},
      {"", "rotatexyz", "0 0 90"},
      {"rotatexyz 90 0 0", "quat", "0.707107 0 0 0.707107"},
      {"", "rotate", "90 1 0 0"},
      {"rotatexyz 10 20 30", "quat", "0.127679 0.189308 0.239298 0.943714"},
      {"", "rotate", "38.63 0.386017 0.572339 0.723477"},
      {"", "rotatexyz", "10 20 30"},
      {"quat 0 0 0 2", "quat", "0 0 0 2"},
      {"", "rotate", "0 1 0 0"},
      {"", "rotatexyz", "0 0 0"},
      {"rotate 90 0 0 0", "quat", "0 0 0 0.707107"},
      {"", "rotatexyz", "0 0 0"},
      {"", "rotate", "90 0 0 0"},
  });
}

// The quat that was printed for Euler 10 20 30 is fed back with seven digits and gives those
// angles within 1e-4. The second quat, a turn of 30 degrees about -Y, comes back as Euler angles
// with Y = 150 and X and Z at ±180, which is why only their magnitudes are checked.
TEST(JitAttributes, QuatRoundTripsAndEulerYStaysWithinHalfTurn) {
  std::vector<std::string> got = on_box(
      "1 rotatexyz 10 20 30\n1 quat 0.1276794 0.1893079 0.2392983 0.9437144\n1 getrotatexyz\n"
      "1 quat 0 -0.2588190 0 0.9659258\n1 getrotatexyz\n1 getrotate\n");
  // Three getters are sent, so three answers must come back.
  ASSERT_EQ(got.size(), 3u);
  expect_numbers(got[0], {10, 20, 30}, 1e-4);
  std::vector<double> turn = numbers_in_answer(got[1]);
  ASSERT_EQ(turn.size(), 3u);
  EXPECT_NEAR(std::abs(turn[0]), 180, 1e-3);
  EXPECT_NEAR(turn[1], 150, 1e-3);
  EXPECT_NEAR(std::abs(turn[2]), 180, 1e-3);
  expect_numbers(got[2], {30, 0, -1, 0}, 1e-4);
}

// Box 2 is the animation node. While box 1 is attached, its position, rotation, scale and
// parentpos follow every change made to box 2. Detaching resets parentpos but keeps the last
// position, 4 5 6, which does not change when the node later moves.
TEST(JitAttributes, AnimFollowsANamedAnimationNode) {
  tztest::HostRun run = tztest::run_tzhost(
      "load\n"
      "new tz.orvane\n"
      "new animnode @name kinectparent @position 1 2 3\n"
      "1 anim kinectparent\n1 getanim\n1 getposition\n"
      "2 position 4 5 6\n1 getposition\n1 gettranslate\n"
      "2 quat 0 0 0.7071068 0.7071068\n1 getrotatexyz\n1 getrotate\n"
      "2 scale 2 2 2\n1 getscale\n"
      "2 parentpos 7 8 9\n1 getparentpos\n"
      // Detaching resets the parent placement and stops following.
      "1 anim\n1 getanim\n1 getparentpos\n"
      "2 position 0 0 0\n1 getposition\n"
      // An unknown name attaches to nothing.
      "1 anim nosuchnode\n1 getanim\n"
      "free 1\nfree 2\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  const std::vector<std::string> want = {
      "anim kinectparent", "position 1 2 3", "position 4 5 6",  "translate 4 5 6", "rotatexyz 0 0 90",
      "rotate 90 0 0 1",   "scale 2 2 2",    "parentpos 7 8 9", "anim \"\"",        "parentpos 0 0 0",
      "position 4 5 6",    "anim \"\"",      "close 1",
  };
  EXPECT_EQ(jit_answers(run), want) << run.joined();
}

// Here the node is box 1 and tz.orvane is box 2, so the answers come on "#2 out5". The box takes
// the node's position at creation and follows it afterwards. After "free 2" there is no further
// answer from box 2, so only three lines are expected.
TEST(JitAttributes, AnimAsCreationArgument) {
  tztest::HostRun run = tztest::run_tzhost(
      "load\nnew animnode @name rig @position 0.5 0 0\nnew tz.orvane @anim rig\n2 getposition\n"
      "1 position 1 1 1\n2 getposition\nfree 2\n"
      // The freed box no longer listens.
      "1 position 2 2 2\nfree 1\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  EXPECT_EQ(jit_answers(run, "#2 out5: "), (std::vector<std::string>{"position 0.5 0 0", "position 1 1 1", "close 1"}))
      << run.joined();
}

}  // namespace
