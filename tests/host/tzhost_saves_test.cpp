// What tzhost's `save` writes for a person to look at or listen to: the
// player picture shows the person, and `save audio` says when it wrote less
// than asked and when it could not write at all.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tzhost_run.h"

namespace {

// Counts the picture's pixels of each colour other than black.
std::vector<std::vector<unsigned char>> colours_of(const std::string& path, long& coloured) {
  // The count is reset first, so a picture that cannot be opened reports zero coloured pixels
  // along with an empty list.
  coloured = 0;
  png_image image;
  // libpng's simplified API needs a zeroed struct with its version set before the read begins.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  std::vector<std::vector<unsigned char>> seen;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return seen;
  // Asks libpng to convert to 8-bit RGB, so each pixel is three bytes whatever the stored format
  // is.
  image.format = PNG_FORMAT_RGB;
  // PNG_IMAGE_SIZE uses the format just set, so this must follow it: width times height times 3
  // bytes.
  std::vector<unsigned char> px(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) {
    // The i + 2 bound keeps every three-byte read inside the buffer.
    for (size_t i = 0; i + 2 < px.size(); i += 3) {
      std::vector<unsigned char> c(&px[i], &px[i + 3]);
      if (c == std::vector<unsigned char>{0, 0, 0}) continue;
      ++coloured;
      bool known = false;
      // A linear search is enough, since one colour per person keeps the list short.
      for (const auto& s : seen) known = known || s == c;
      if (!known) seen.push_back(c);
    }
  }
  // This releases libpng's state on both the success and the failure path of finish_read.
  png_image_free(&image);
  return seen;
}

TEST(TzhostSaves, ThePlayerPictureShowsEachPersonInTheirOwnColour) {
  tztest::TempDir dir;
  struct Case {
    const char* people;
    size_t colours;
  };
  // The expected count is one distinct colour per person and none for an empty scene.
  const Case cases[] = {
      {"scene person 1 enter 0 2.5\n", 1},
      {"scene person 1 enter -0.6 2.5\nscene person 2 enter 0.6 2.5\n", 2},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.people);
    const std::string png = dir.path() + "/player.png";
    // The previous case's picture is removed so that a save that never happened cannot pass on a
    // stale file.
    std::filesystem::remove(png);
    const tztest::HostRun run = tztest::run_tzhost(std::string("scene noise 0\n") + c.people +
                                                   "new tz.orvane @playermap 1\n1 open\nwait 100\n1 bang\nsave 3 " +
                                                   png + "\n1 close\n");
    ASSERT_EQ(run.exit_code, 0) << run.err << run.joined();
    long coloured = 0;
    EXPECT_EQ(colours_of(png, coloured).size(), c.colours);
    if (c.colours > 0) {
      // The threshold tells a drawn body apart from a few scattered pixels.
      EXPECT_GT(coloured, 1000);  // a whole person, not a stray pixel
    }
  }
}

TEST(TzhostSaves, SaveAudioSaysWhenItWritesLessOrNothing) {
  tztest::TempDir dir;
  const std::string wav = dir.path() + "/sound.wav";
  const std::string box = "new tz.orvane @soundinfooutput 1\n1 open\nwait 1024\n";
  struct Case {
    std::string label;
    std::string script;
    int exit_code;
    std::string said;   // on stderr; "" for nothing
    long wav_bytes;     // -1: no file
  };
  // The sizes are a 44-byte header plus two bytes a sample at 16000 samples a second, so 0.5 s is
  // 8000 samples and the 1.024 s carried after wait 1024 is 16384.
  const Case cases[] = {
      {"all that was asked", box + "save audio " + wav + " 0.5\n", 0, "", 44 + 8000 * 2},
      {"more than the beam carried", box + "save audio " + wav + " 5\n", 0,
       "tzhost: save audio: warning: wrote 1.024 s of the 5 s asked (all the beam has carried so far)",
       44 + 16384 * 2},
      {"no sound yet", "save audio " + wav + " 1\n", 1, "the beam has carried no sound yet", -1},
      {"a folder that is not there", box + "save audio " + dir.path() + "/no/sound.wav 1\n", 1,
       "cannot write " + dir.path() + "/no/sound.wav: No such file or directory", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The old file is removed so that the existence and size checks see only this case's write.
    std::filesystem::remove(wav);
    const tztest::HostRun run = tztest::run_tzhost(c.script);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    if (c.said.empty()) {
      // A full save must leave stderr with no warning that names the command.
      EXPECT_EQ(run.err.find("save audio"), std::string::npos) << run.err;
    } else {
      EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
    if (c.wav_bytes < 0) {
      EXPECT_FALSE(std::filesystem::exists(wav));
    } else {
      ASSERT_TRUE(std::filesystem::exists(wav));
      EXPECT_EQ(static_cast<long>(std::filesystem::file_size(wav)), c.wav_bytes);
    }
  }
}

// A write that fails after the file was opened is reported, not lost.
TEST(TzhostSaves, SaveAudioReportsAFullDisk) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const tztest::HostRun run =
      tztest::run_tzhost("new tz.orvane @soundinfooutput 1\n1 open\nwait 256\nsave audio /dev/full 1\n");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("cannot write /dev/full: No space left on device"), std::string::npos) << run.err;
  // The device is still there afterwards, so the failed save neither removed nor replaced it.
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

}  // namespace
