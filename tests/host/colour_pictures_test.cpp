// What a person sees of the colour output and the skeleton: `save` pictures
// of every colour layout agree, the joint marks sit on the person, and the
// person stands in the colour picture where the depth picture has them.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "npy_file.h"
#include "tzhost_run.h"

namespace {

// The scene of every test: one person, still, frames without noise.
const char* const kScene =
    "scene noise 0\n"
    "scene person 1 enter 0.3 2.5\n"
    "scene person 1 arm left 60\n";

struct Rgb {
  int r = 0, g = 0, b = 0;
};

struct Image {
  long width = 0, height = 0;
  std::vector<unsigned char> px;  // RGB
  Rgb at(long x, long y) const {
    const unsigned char* c = &px[(size_t(y) * size_t(width) + size_t(x)) * 3];
    return {c[0], c[1], c[2]};
  }
};

Image read_png(const std::string& path) {
  Image img;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return img;
  image.format = PNG_FORMAT_RGB;
  img.px.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, img.px.data(), 0, nullptr)) {
    img.width = image.width;
    img.height = image.height;
  } else {
    img.px.clear();
  }
  png_image_free(&image);
  return img;
}

using tztest::Npy;
using tztest::read_npy;

std::vector<std::string> picture_words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

struct ImageJoint {
  std::string name;
  long x = 0, y = 0;
  double confidence = 0;
};

// "#N out4: /skelcolor/1/JOINT x y confidence" (or /skeldepth/ with the
// depth before the confidence) of box N.
std::vector<ImageJoint> image_joints(const tztest::HostRun& run, int box, const char* kind) {
  std::vector<ImageJoint> joints;
  const std::string prefix = "#" + std::to_string(box) + " out4: /" + kind + "/1/";
  for (const std::string& line : run.starting_with(prefix)) {
    const std::vector<std::string> w = picture_words(line);
    ImageJoint j;
    j.name = w[2].substr(w[2].rfind('/') + 1);
    j.x = std::atol(w[3].c_str());
    j.y = std::atol(w[4].c_str());
    j.confidence = std::atof(w.back().c_str());
    joints.push_back(j);
  }
  return joints;
}

long difference(const Rgb& a, const Rgb& b) {
  return std::max({std::labs(long(a.r) - b.r), std::labs(long(a.g) - b.g), std::labs(long(a.b) - b.b)});
}

bool red_shirt(const Rgb& c) { return c.r - c.b > 50 && c.r - c.g > 30; }

TEST(ColourPictures, EveryLayoutAndTypeGivesTheSamePicture) {
  struct Layout {
    int colormap;
    const char* type;
  };
  const Layout layouts[] = {{1, "char"}, {1, "float32"}, {2, "char"}, {2, "float32"}, {3, "char"},
                            {4, "char"}, {4, "float32"}, {5, "char"}, {5, "float32"}};
  // Full colour resolution as it comes, and resampled into depth space mirrored.
  for (const char* walk : {"@align 0 @flipx 0", "@align 1 @flipx 1"}) {
    tztest::TempDir dir;
    std::string script = kScene;
    int n = 0;
    for (const Layout& l : layouts)
      script += "new tz.orvane @colormap " + std::to_string(l.colormap) + " @colortype " + l.type + " " + walk + "\n";
    for (n = 1; n <= 9; ++n) script += std::to_string(n) + " open\n";
    script += "wait 100\n";
    for (n = 1; n <= 9; ++n)
      script += std::to_string(n) + " bang\nsave 1 " + dir.path() + "/" + std::to_string(n) + ".png\n";
    tztest::HostRun run = tztest::run_tzhost(script);
    ASSERT_EQ(run.exit_code, 0) << run.joined() << run.err;
    const Image first = read_png(dir.path() + "/1.png");
    ASSERT_GT(first.width, 0) << walk;
    long shirt = 0;
    for (long y = 0; y < first.height; ++y)
      for (long x = 0; x < first.width; ++x) shirt += red_shirt(first.at(x, y));
    EXPECT_GT(shirt, first.width * first.height / 100) << walk;  // the person is in the picture
    for (n = 2; n <= 9; ++n) {
      const Image other = read_png(dir.path() + "/" + std::to_string(n) + ".png");
      ASSERT_EQ(other.width, first.width) << walk << " box " << n;
      ASSERT_EQ(other.height, first.height) << walk << " box " << n;
      const bool pairs = layouts[n - 1].colormap == 3 && first.width == 512;
      long worst = 0, close = 0;
      for (long y = 0; y < first.height; ++y)
        for (long x = 0; x < first.width; ++x) {
          const long diff = difference(first.at(x, y), other.at(x, y));
          close += diff <= 1;
          // In depth space a UYVY pair takes its chroma from one of its two
          // depth pixels, so it shows what the others show only where both
          // pixels of the pair look alike.
          if (pairs && difference(first.at(x, y), first.at(x ^ 1, y)) > 1) continue;
          worst = std::max(worst, diff);
        }
      EXPECT_LE(worst, 1) << walk << ", colormap " << layouts[n - 1].colormap << " " << layouts[n - 1].type;
      EXPECT_GE(close * 20, first.width * first.height * 19) << walk << ", colormap " << layouts[n - 1].colormap;
    }
  }
}

// Every tracked joint mark lies on the person: its pixel, or one within its
// cross, is a player pixel of the picture's own space; most centres are.
void expect_on_person(const std::vector<ImageJoint>& joints, const Npy& player, const std::string& what) {
  ASSERT_GE(joints.size(), 20u) << what;
  size_t centred = 0;
  for (const ImageJoint& j : joints) {
    ASSERT_TRUE(j.x >= 0 && j.y >= 0 && j.x < player.width && j.y < player.height) << what << " " << j.name;
    if (player.at(j.x, j.y) != 0) ++centred;
    bool near = false;
    for (long d = -2; d <= 2 && !near; ++d)
      near = (j.x + d >= 0 && j.x + d < player.width && player.at(j.x + d, j.y) != 0) ||
             (j.y + d >= 0 && j.y + d < player.height && player.at(j.x, j.y + d) != 0);
    EXPECT_TRUE(near) << what << " " << j.name << " at " << j.x << " " << j.y;
  }
  EXPECT_GE(centred * 10, joints.size() * 9) << what;
}

void expect_marks_drawn(const Image& picture, const std::vector<ImageJoint>& joints, const std::string& what) {
  ASSERT_GT(picture.width, 0) << what;
  for (const ImageJoint& j : joints) {
    const Rgb c = picture.at(j.x, j.y);
    EXPECT_TRUE(c.r == 255 && c.g == 255 && c.b == 0) << what << " " << j.name;
  }
}

TEST(ColourPictures, JointMarksSitOnThePersonInEveryAlignmentMirroredAndNot) {
  for (int flip : {0, 1}) {
    tztest::TempDir dir;
    const std::string d = dir.path() + "/";
    std::string script = kScene;
    // Boxes 1, 2, 3: align 0, 1, 2.
    for (int align = 0; align <= 2; ++align)
      script += "new tz.orvane @depthmap 1 @playermap 1 @colormap 1 @skelcolor 1 @skeldepth 1 @posconfidence 1 @align " +
                std::to_string(align) + " @flipx " + std::to_string(flip) + "\n";
    // Box 4: the route form of the same colour joints.
    script += "new tz.orvane @colormap 1 @skelcolor 1 @skeletonformat 1 @posconfidence 1 @flipx " +
              std::to_string(flip) + "\n";
    script += "1 open\n2 open\n3 open\n4 open\nwait 100\n";
    for (int box = 1; box <= 3; ++box) {
      const std::string b = std::to_string(box);
      script += b + " bang\nsave 3 " + d + b + "-player.npy\nsave 3 " + d + b + "-player.png\nsave 1 " + d + b +
                "-colour.png\n";
    }
    script += "4 bang\nsave 1 " + d + "4-colour.png\n";
    tztest::HostRun run = tztest::run_tzhost(script);
    ASSERT_EQ(run.exit_code, 0) << run.joined() << run.err;
    const std::string f = flip ? " mirrored" : "";
    const Npy player0 = read_npy(d + "1-player.npy"), player1 = read_npy(d + "2-player.npy"),
              player2 = read_npy(d + "3-player.npy");
    ASSERT_EQ(player2.width, 1920);
    // Depth-image joints over the depth-space outputs: depth pixels at
    // align 0 and 1, colour pixels at align 2.
    expect_on_person(image_joints(run, 1, "skeldepth"), player0, "align 0 depth joints" + f);
    expect_on_person(image_joints(run, 2, "skeldepth"), player1, "align 1 depth joints" + f);
    expect_on_person(image_joints(run, 3, "skeldepth"), player2, "align 2 depth joints" + f);
    // Colour-image joints over the colour output: colour pixels at align 0
    // and 2 (where the align 2 player matrix shows the person), depth
    // pixels at align 1.
    expect_on_person(image_joints(run, 1, "skelcolor"), player2, "align 0 colour joints" + f);
    expect_on_person(image_joints(run, 2, "skelcolor"), player1, "align 1 colour joints" + f);
    expect_on_person(image_joints(run, 3, "skelcolor"), player2, "align 2 colour joints" + f);
    for (int box = 1; box <= 3; ++box) {
      const std::string b = std::to_string(box);
      expect_marks_drawn(read_png(d + b + "-player.png"), image_joints(run, box, "skeldepth"), "player " + b + f);
      expect_marks_drawn(read_png(d + b + "-colour.png"), image_joints(run, box, "skelcolor"), "colour " + b + f);
    }
    EXPECT_EQ(run.starting_with("save: out1 " + d + "1-colour.png char 1920x1080 planes 4 colormap 1 joints 25").size(),
              1u)
        << run.joined();
    EXPECT_EQ(run.starting_with("save: out1 " + d + "4-colour.png char 1920x1080 planes 4 colormap 1 joints 25").size(),
              1u)
        << run.joined();
    expect_marks_drawn(read_png(d + "4-colour.png"), image_joints(run, 1, "skelcolor"), "route form" + f);
  }
}

TEST(ColourPictures, PersonStandsInTheColourPictureWhereTheDepthPictureHasThem) {
  for (int flip : {0, 1}) {
    tztest::TempDir dir;
    const std::string d = dir.path() + "/";
    const std::string f = " @flipx " + std::to_string(flip);
    // Box 1 gives depth pixels and the full colour picture; box 2 the
    // colour picture resampled into depth space.
    std::string script = std::string(kScene) +
                         "new tz.orvane @depthmap 1 @playermap 1 @colormap 1 @skeldepth 1 @distmeter 0" + f + "\n" +
                         "new tz.orvane @colormap 1 @align 1" + f + "\n" +
                         "1 open\n2 open\nwait 100\n1 bang\n"
                         "save 0 " + d + "depth.npy\nsave 3 " + d + "player.npy\nsave 1 " + d + "colour.npy\n"
                         "2 bang\nsave 1 " + d + "aligned.npy\n";
    tztest::HostRun run = tztest::run_tzhost(script);
    ASSERT_EQ(run.exit_code, 0) << run.joined() << run.err;
    const Npy depth = read_npy(d + "depth.npy"), player = read_npy(d + "player.npy");
    ASSERT_EQ(depth.width, 512);
    ImageJoint torso;
    for (const ImageJoint& j : image_joints(run, 1, "skeldepth"))
      if (j.name == "torso") torso = j;
    ASSERT_NE(player.at(torso.x, torso.y), 0) << torso.x << " " << torso.y;
    // A wall pixel on the torso's row, on the side away from the raised left
    // arm: the image's right, the left when mirrored.
    long wall = -1;
    for (long x = torso.x + (flip ? -1 : 1) * 60; x >= 0 && x < 512; x += flip ? -1 : 1)
      if (player.at(x, torso.y) == 0 && depth.at(x, torso.y) > 0) {
        wall = x;
        break;
      }
    ASSERT_GE(wall, 0);

    // The colour pixels of the two depth pixels, through `depthtocolor`.
    tztest::HostRun map = tztest::run_tzhost(
        std::string(kScene) + "new tz.orvane @depthmap 1 @colormap 1 @distmeter 0" + f + "\n1 open\nwait 100\n1 bang\n" +
        "1 depthtocolor " + std::to_string(torso.x) + " " + std::to_string(torso.y) + " " +
        std::to_string(long(depth.at(torso.x, torso.y))) + " " + std::to_string(wall) + " " +
        std::to_string(torso.y) + " " + std::to_string(long(depth.at(wall, torso.y))) + "\n");
    ASSERT_EQ(map.exit_code, 0) << map.joined() << map.err;
    const std::vector<std::string> reply = map.starting_with("#1 out5: depthtocolor ");
    ASSERT_EQ(reply.size(), 1u) << map.joined();
    const std::vector<std::string> w = picture_words(reply[0]);
    ASSERT_EQ(w.size(), 7u);
    const Npy colour = read_npy(d + "colour.npy"), aligned = read_npy(d + "aligned.npy");
    ASSERT_EQ(colour.width, 1920);
    auto argb = [](const Npy& m, long x, long y) {
      return Rgb{int(m.at(x, y, 1)), int(m.at(x, y, 2)), int(m.at(x, y, 3))};
    };
    const Rgb on = argb(colour, std::atol(w[3].c_str()), std::atol(w[4].c_str()));
    const Rgb off = argb(colour, std::atol(w[5].c_str()), std::atol(w[6].c_str()));
    EXPECT_TRUE(red_shirt(on)) << "flip " << flip << ": " << on.r << " " << on.g << " " << on.b;
    EXPECT_FALSE(red_shirt(off)) << "flip " << flip << ": " << off.r << " " << off.g << " " << off.b;
    // In depth space the colour picture shows the shirt on the torso pixel
    // itself, and the wall beside it.
    EXPECT_TRUE(red_shirt(argb(aligned, torso.x, torso.y))) << "flip " << flip;
    const Rgb wall_aligned = argb(aligned, wall, torso.y);
    EXPECT_FALSE(red_shirt(wall_aligned)) << "flip " << flip;
    EXPECT_GT(wall_aligned.r + wall_aligned.g + wall_aligned.b, 300) << "flip " << flip;
  }
}

}  // namespace
