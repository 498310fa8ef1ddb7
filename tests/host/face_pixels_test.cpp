// The face runtime's colour pixels agree with the sensor's own mapping: the
// face's box sits on the head's /skelcolor pixel and on what `skeltocolor`
// answers for the head, its five points on the high-definition points of
// the same face, near and far, centred and off to a side; the left eye and
// mouth corner are on the person's left; a head out of the cameras' view
// gives no face.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tzhost_run.h"

namespace {

std::vector<double> pixel_numbers_of(const tztest::HostRun& run, const std::string& prefix) {
  const std::vector<std::string> lines = run.starting_with(prefix);
  std::vector<double> v;
  if (lines.empty()) return v;
  std::istringstream in(lines.back().substr(prefix.size()));
  for (std::string w; in >> w;) v.push_back(std::atof(w.c_str()));
  return v;
}

// The mean of every other value from `first` on.
double mean(const std::vector<double>& v, size_t first) {
  double sum = 0;
  size_t n = 0;
  for (size_t k = first; k < v.size(); k += 2, ++n) sum += v[k];
  return n ? sum / double(n) : 0;
}

TEST(FacePixels, BoxAndPointsAgreeWithTheSkeletonAndTheHighDefinitionPoints) {
  struct Place {
    double x, z;
  } places[] = {{0, 1}, {0, 2}, {0, 3}, {0.6, 2}, {-0.35, 1}, {-0.9, 3}};
  for (const Place& p : places) {
    SCOPED_TRACE("at x " + std::to_string(p.x) + " z " + std::to_string(p.z));
    // The sensor at 1.4 m sees the head (at 1.62 m, 1 cm in front of the
    // body) even at 1 m.
    std::ostringstream head;
    head << p.x << " " << 1.62 - 1.4 << " " << p.z - 0.01;
    std::ostringstream script;
    script << "scene sensor 1.4 0\nscene person 1 enter " << p.x << " " << p.z << "\n"
           << "new tz.orvane @faces 1 @face2dpoints 2 @skelcolor 1 @posconfidence 0\n"
           << "new tz.orvane @faces 1 @face2dpoints 3\n"
           << "1 open\n2 open\nwait 1600\n1 bang\n2 bang\n1 skeltocolor " << head.str() << "\n1 close\n2 close\n";
    const tztest::HostRun run = tztest::run_tzhost(script.str());
    ASSERT_EQ(run.exit_code, 0) << run.err << run.joined();
    const std::vector<double> bounds = pixel_numbers_of(run, "#1 out4: /face/1/bounds ");
    const std::vector<double> points = pixel_numbers_of(run, "#1 out4: /face/1/points2d ");
    const std::vector<double> hd = pixel_numbers_of(run, "#2 out4: /face/1/points2d ");
    const std::vector<double> joint = pixel_numbers_of(run, "#1 out4: /skelcolor/1/head ");
    const std::vector<double> mapped = pixel_numbers_of(run, "#1 out5: skeltocolor ");
    ASSERT_EQ(bounds.size(), 4u) << run.joined();
    ASSERT_EQ(points.size(), 10u);
    ASSERT_EQ(hd.size(), 70u) << run.joined();
    ASSERT_GE(joint.size(), 2u);
    ASSERT_EQ(mapped.size(), 2u) << run.joined();
    const double centre_x = (bounds[0] + bounds[2]) / 2, centre_y = (bounds[1] + bounds[3]) / 2;
    EXPECT_NEAR(centre_x, joint[0], 3);
    EXPECT_NEAR(centre_y, joint[1], 3);
    EXPECT_NEAR(centre_x, mapped[0], 3);
    EXPECT_NEAR(centre_y, mapped[1], 3);
    // The five points and the 35 lie on the same face: their middles agree.
    EXPECT_NEAR(mean(points, 0), mean(hd, 0), 6);
    for (size_t k = 0; k < 10; k += 2) {
      EXPECT_GE(points[k], bounds[0]);
      EXPECT_LE(points[k], bounds[2]);
    }
    // Left eye and left mouth corner on the person's left: the image's left.
    EXPECT_LT(points[0], points[2] - 20 / p.z);
    EXPECT_LT(points[6], points[8] - 15 / p.z);
  }
}

// The k-th message of `prefix` (one per bang) as numbers; empty when there
// are not that many.
std::vector<double> nth_numbers(const tztest::HostRun& run, const std::string& prefix, size_t k) {
  const std::vector<std::string> lines = run.starting_with(prefix);
  std::vector<double> v;
  if (k >= lines.size()) return v;
  std::istringstream in(lines[k].substr(prefix.size()));
  for (std::string w; in >> w;) v.push_back(std::atof(w.c_str()));
  return v;
}

// The 35 high-definition points sit on the face's features: each eye's
// corners either side of the eye's basic point, the nose tip and the mouth
// corners on theirs, the chin below the mouth, the forehead above the eyes,
// all inside the face's box; near and far, with the sensor low and raised,
// the head turned either way.
TEST(FacePixels, HighDefinitionPointsSitOnTheFacesFeatures) {
  struct Place {
    double x, z, head_yaw;
  };
  struct Setup {
    double sensor_height;
    std::vector<Place> places;
  } setups[] = {
      {0.8, {{0, 2, 0}, {0, 3, 0}, {0, 4, 0}, {0.7, 2.5, 0}, {-0.9, 3.5, 0}, {0, 2, 45}, {0, 2, -45}, {0.5, 4, 45}}},
      {1.6, {{0, 1, 0}, {0, 1.5, 0}, {0.3, 1.2, 0}, {0, 1, 45}, {0, 1, -45}, {-0.2, 1.5, -45}}},
  };
  // The points of the table's order: each eye's inner and outer corners,
  // the mouth's corners, the nose tip, the forehead and the chin.
  enum { kLeftInner = 0, kLeftOuter = 1, kRightInner = 4, kRightOuter = 5, kMouthLeft = 14, kMouthRight = 15 };
  enum { kLowerLipBottom = 19, kNoseTip = 20, kForehead = 27, kChin = 32 };
  for (const Setup& setup : setups) {
    // The model is collected facing the sensor, then the person moves and
    // turns their head; one bang of each box per place.
    std::ostringstream script;
    script << "scene sensor " << setup.sensor_height << " 0\nscene person 1 enter " << setup.places[0].x << " "
           << setup.places[0].z << "\n"
           << "new tz.orvane @faces 1 @face2dpoints 2\nnew tz.orvane @faces 1 @face2dpoints 3\n"
           << "1 open\n2 open\nwait 1600\n";
    for (const Place& p : setup.places)
      script << "scene person 1 enter " << p.x << " " << p.z << "\nscene person 1 head " << p.head_yaw
             << " 0 0\nwait 100\n1 bang\n2 bang\n";
    script << "1 close\n2 close\n";
    const tztest::HostRun run = tztest::run_tzhost(script.str());
    ASSERT_EQ(run.exit_code, 0) << run.err << run.joined();
    for (size_t k = 0; k < setup.places.size(); ++k) {
      const Place& p = setup.places[k];
      SCOPED_TRACE("sensor at " + std::to_string(setup.sensor_height) + " m, person at x " + std::to_string(p.x) +
                   " z " + std::to_string(p.z) + ", head turned " + std::to_string(p.head_yaw));
      const std::vector<double> box = nth_numbers(run, "#1 out4: /face/1/bounds ", k);
      const std::vector<double> basic = nth_numbers(run, "#1 out4: /face/1/points2d ", k);
      const std::vector<double> hd = nth_numbers(run, "#2 out4: /face/1/points2d ", k);
      ASSERT_EQ(box.size(), 4u) << run.joined();
      ASSERT_EQ(basic.size(), 10u) << run.joined();
      ASSERT_EQ(hd.size(), 70u) << run.joined();
      auto hx = [&](int point) { return hd[2 * point]; };
      auto hy = [&](int point) { return hd[2 * point + 1]; };
      const struct {
        const char* what;
        double x, y;
        int basic;
      } matches[] = {
          {"left eye", (hx(kLeftInner) + hx(kLeftOuter)) / 2, (hy(kLeftInner) + hy(kLeftOuter)) / 2, 0},
          {"right eye", (hx(kRightInner) + hx(kRightOuter)) / 2, (hy(kRightInner) + hy(kRightOuter)) / 2, 1},
          {"nose tip", hx(kNoseTip), hy(kNoseTip), 2},
          {"left mouth corner", hx(kMouthLeft), hy(kMouthLeft), 3},
          {"right mouth corner", hx(kMouthRight), hy(kMouthRight), 4},
      };
      for (const auto& m : matches) {
        EXPECT_NEAR(m.x, basic[2 * m.basic], 6) << m.what;
        EXPECT_NEAR(m.y, basic[2 * m.basic + 1], 6) << m.what;
      }
      // Image rows grow downwards.
      EXPECT_GT(hy(kChin), std::max({hy(kMouthLeft), hy(kMouthRight), hy(kLowerLipBottom)}));
      EXPECT_LT(hy(kForehead), std::min({hy(kLeftInner), hy(kLeftOuter), hy(kRightInner), hy(kRightOuter)}));
      for (int point = 0; point < 35; ++point) {
        EXPECT_GE(hx(point), box[0]) << "point " << point;
        EXPECT_LE(hx(point), box[2]) << "point " << point;
        EXPECT_GE(hy(point), box[1]) << "point " << point;
        EXPECT_LE(hy(point), box[3]) << "point " << point;
      }
    }
  }
}

TEST(FacePixels, AHeadOutOfTheColourViewGivesNoFace) {
  // The sensor low and close: the body is tracked, the head above the colour
  // camera's view; as the person steps back the face is found.
  const tztest::HostRun run = tztest::run_tzhost(
      "scene sensor 0.3 0\nscene person 1 enter 0 1.7\n"
      "new tz.orvane @faces 1 @face2dpoints 2 @skeleton 1 @posconfidence 0\n"
      "1 open\nwait 400\n1 bang\n"
      "scene person 1 enter 0 3.2\nwait 400\n1 bang\n1 close\n");
  ASSERT_EQ(run.exit_code, 0) << run.err << run.joined();
  const std::vector<std::string> bounds = run.starting_with("#1 out4: /face/1/bounds ");
  ASSERT_FALSE(run.starting_with("#1 out4: /skel/1/torso ").empty()) << run.joined();
  ASSERT_EQ(bounds.size(), 1u) << run.joined();
}

}  // namespace
