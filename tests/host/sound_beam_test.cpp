// The beam's angle as a patch sees it: a speaker's direction within the
// beam's +-50 degrees, and a speaker further round heard off the beam,
// 1 dB quieter for each degree beyond it, at most 30 dB.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tzhost_run.h"

namespace {

// The mean square of a 16-bit PCM WAV file's samples (-1 when unreadable).
double wav_power(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t at = 12; at + 8 <= bytes.size();) {
    uint32_t size = 0;
    std::memcpy(&size, &bytes[at + 4], 4);
    if (std::memcmp(&bytes[at], "data", 4) != 0) {
      at += 8 + size;
      continue;
    }
    const size_t count = std::min<size_t>(size, bytes.size() - at - 8) / 2;
    double sum = 0;
    for (size_t k = 0; k < count; ++k) {
      int16_t v = 0;
      std::memcpy(&v, &bytes[at + 8 + 2 * k], 2);
      sum += double(v) * v;
    }
    return count ? sum / double(count) : -1;
  }
  return -1;
}

TEST(SoundBeam, TheAngleStaysWithinFiftyDegreesAndASpeakerBeyondIsQuieter) {
  struct Case {
    double x, z;         // where the person stands (the head 1 cm in front)
    double degrees;      // the beam's angle reported
    double loss;         // dB below a speaker in front
  } cases[] = {
      {0, 2, 0, 0},
      {1.678, 2, 40, 0},       // 40 degrees: on the beam
      {-2.38, 2, -50, 0},      // 50 degrees: its edge
      {1.732, 1, 50, 10},      // 60 degrees
      {1.985, 0.35, 50, 30},   // 80 degrees
      {-1.985, 0.35, -50, 30},
      {2.0, 0.02, 50, 30},     // beside the sensor: no more than 30 dB
  };
  tztest::TempDir dir;
  // The room silent, so that the beam carries the speech alone; each case
  // takes 45 frames of 64 ms, so each phrase starts at the same point of a
  // frame.
  std::ostringstream script;
  script << "audio noise 0\nnew tz.orvane @soundinfooutput 2\n1 open\nwait 640\n";
  size_t n = 0;
  for (const Case& c : cases) {
    script << "scene person 1 enter " << c.x << " " << c.z << "\nscene say 1 \"seven\"\nwait 320\n1 bang\nwait 2560\n"
           << "save audio " << dir.path() << "/" << n++ << ".wav 2.88\n";
  }
  script << "1 close\n";
  const tztest::HostRun run = tztest::run_tzhost(script.str());
  ASSERT_EQ(run.exit_code, 0) << run.err << run.joined();
  const std::vector<std::string> info = run.starting_with("#1 out4: /soundinfo ");
  ASSERT_EQ(info.size(), n) << run.joined();
  const double front = wav_power(dir.path() + "/0.wav");
  ASSERT_GT(front, 0);
  for (size_t k = 0; k < n; ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE("at x " + std::to_string(c.x) + " z " + std::to_string(c.z));
    std::istringstream in(info[k].substr(std::strlen("#1 out4: /soundinfo ")));
    double level = 0, angle = 0, confidence = 0;
    in >> level >> angle >> confidence;
    EXPECT_NEAR(angle, c.degrees, 0.5);
    const double power = wav_power(dir.path() + "/" + std::to_string(k) + ".wav");
    ASSERT_GT(power, 0);
    EXPECT_NEAR(10 * std::log10(front / power), c.loss, 1.0);
  }
}

}  // namespace
