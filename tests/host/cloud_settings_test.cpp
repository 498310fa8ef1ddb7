// Settings changed between two bangs show in the next point cloud: the
// transform, mirroring, alignment and a camera table reloaded after the
// sensor changed its coordinate mapping. The scene is still and noiseless,
// so both bangs see the same room.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tzhost_run.h"

namespace {

// A float32 .npy of rows x columns x planes as `save` writes it.
struct Cloud {
  long rows = 0, columns = 0, planes = 0;
  std::vector<float> values;
  float at(long row, long column, long plane) const { return values[(row * columns + column) * planes + plane]; }
};

Cloud read_cloud(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Cloud cloud;
  if (bytes.size() < 10) return cloud;
  const size_t headerSize = bytes[8] | bytes[9] << 8;
  if (bytes.size() < 10 + headerSize) return cloud;
  const std::string header(bytes.begin() + 10, bytes.begin() + 10 + static_cast<long>(headerSize));
  const size_t open = header.find("'shape': (");
  if (open == std::string::npos) return cloud;
  if (std::sscanf(header.c_str() + open, "'shape': (%ld, %ld, %ld)", &cloud.rows, &cloud.columns, &cloud.planes) != 3)
    return cloud;
  const size_t count = static_cast<size_t>(cloud.rows * cloud.columns * cloud.planes);
  if (bytes.size() != 10 + headerSize + count * 4) return Cloud{};
  cloud.values.resize(count);
  std::memcpy(cloud.values.data(), bytes.data() + 10 + headerSize, count * 4);
  return cloud;
}

// Opens a box with only the point cloud, bangs, applies `change`, bangs
// again; the two clouds go to before.npy and after.npy.
struct TwoBangs {
  tztest::TempDir dir;
  tztest::HostRun run;
  Cloud before, after;
  explicit TwoBangs(const std::string& change, const std::string& setup = "") {
    const std::string d = dir.path() + "/";
    run = tztest::run_tzhost("scene noise 0\n" + setup +
                             "new tz.orvane gldepth @depthmap 0\n"
                             "1 open\nwait 40\n1 bang\nsave 4 " + d + "before.npy\n" + change +
                             "wait 40\n1 bang\nsave 4 " + d + "after.npy\n");
    before = read_cloud(d + "before.npy");
    after = read_cloud(d + "after.npy");
  }
};

constexpr long kRows = 424, kColumns = 512;

TEST(CloudSettings, MirroringPairsTheMirroredDepthWithTheRayOfItsOwnColumn) {
  TwoBangs bangs("1 flipx 1\n");
  ASSERT_EQ(bangs.run.exit_code, 0) << bangs.run.joined();
  ASSERT_EQ(bangs.before.values.size(), static_cast<size_t>(kRows * kColumns * 4));
  ASSERT_EQ(bangs.after.values.size(), bangs.before.values.size());
  long points = 0;
  for (long r = 0; r < kRows; r += 7)
    for (long c = 0; c < kColumns; ++c) {
      const float z = bangs.before.at(r, kColumns - 1 - c, 2);
      if (z == 0.0f) continue;
      ++points;
      // Depth moves with the mirror; the ray stays with the column.
      ASSERT_EQ(bangs.after.at(r, c, 2), z) << r << " " << c;
      const float ray = bangs.before.at(r, c, 0) / bangs.before.at(r, c, 2);
      if (bangs.before.at(r, c, 2) != 0.0f) {
        EXPECT_NEAR(bangs.after.at(r, c, 0) / z, ray, 1e-5f) << r << " " << c;
      }
    }
  EXPECT_GT(points, 10000);
}

TEST(CloudSettings, ScaleAndPositionTakeEffectAtTheNextBang) {
  TwoBangs bangs("1 scale 2 2 2\n1 position 0 0 1\n");
  ASSERT_EQ(bangs.run.exit_code, 0) << bangs.run.joined();
  ASSERT_EQ(bangs.after.values.size(), bangs.before.values.size());
  ASSERT_FALSE(bangs.before.values.empty());
  long points = 0;
  for (long i = 0; i < kRows * kColumns; ++i) {
    const float* p = &bangs.before.values[static_cast<size_t>(i) * 4];
    const float* q = &bangs.after.values[static_cast<size_t>(i) * 4];
    if (p[3] == 0.0f) {
      ASSERT_EQ(q[3], 0.0f) << i;
      continue;
    }
    ++points;
    EXPECT_NEAR(q[0], 2 * p[0], 1e-4f) << i;
    EXPECT_NEAR(q[1], 2 * p[1], 1e-4f) << i;
    EXPECT_NEAR(q[2], 2 * p[2] + 1, 1e-4f) << i;
  }
  EXPECT_GT(points, 100000);
}

// A new focal length, announced as a coordinate-mapping change, reaches the
// cloud through the reloaded table: each point's x / z is its column's ray.
TEST(CloudSettings, AReloadedCameraTableGivesTheNewRays) {
  const double centre = 256;
  TwoBangs bangs("sensor intrinsics 500 500 256 212 0 0 0\nsensor mappingchanged\n",
                 "sensor intrinsics 365 365 256 212 0 0 0\n");
  ASSERT_EQ(bangs.run.exit_code, 0) << bangs.run.joined();
  ASSERT_FALSE(bangs.before.values.empty());
  ASSERT_EQ(bangs.after.values.size(), bangs.before.values.size());
  long points = 0;
  for (long r = 0; r < kRows; r += 5)
    for (long c = 0; c < kColumns; c += 3) {
      for (const auto& [cloud, focal] : {std::make_pair(&bangs.before, 365.0), std::make_pair(&bangs.after, 500.0)}) {
        const float z = cloud->at(r, c, 2);
        if (z == 0.0f) continue;
        ++points;
        EXPECT_NEAR(cloud->at(r, c, 0) / z, (c - centre) / focal, 1e-4) << r << " " << c << " focal " << focal;
      }
    }
  EXPECT_GT(points, 10000);
}

// Alignment to the colour image resizes the cloud to the colour frame and
// fills it from the depth pixels the colour pixels map to.
TEST(CloudSettings, AlignmentReshapesTheCloud) {
  TwoBangs bangs("1 align 2\n");
  ASSERT_EQ(bangs.run.exit_code, 0) << bangs.run.joined();
  EXPECT_EQ(bangs.before.rows, kRows);
  EXPECT_EQ(bangs.before.columns, kColumns);
  EXPECT_EQ(bangs.after.rows, 1080);
  EXPECT_EQ(bangs.after.columns, 1920);
  long points = 0;
  for (size_t i = 3; i < bangs.after.values.size(); i += 4) points += bangs.after.values[i] == 1.0f;
  EXPECT_GT(points, 1000000);
}

}  // namespace
