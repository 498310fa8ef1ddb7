// A near speaker over a murmur: another person in the room, three voices
// reading different texts at once 25 dB below the commands, must not deafen
// the decoding engine. Each voice says the eight commands after `open`, in
// a quiet room and with the murmur; the murmur's voices and texts are not
// the ones the gate was chosen on (scripts/speech_eval.py's tuning murmur).
// The murmur is made here: one tzhost says the texts and the commands, and
// `save audio` keeps each; they are mixed, set to the level, and played by
// the second person while the first says the commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "test_emulator.h"
#include "tzhost_run.h"
#include "tzsim/speech.h"

namespace {

const char kMurmurCommandGrammar[] = R"(<?xml version="1.0" encoding="utf-8"?>
<grammar version="1.0" xml:lang="en-US" root="command" xmlns="http://www.w3.org/2001/06/grammar">
  <rule id="command" scope="public"><one-of>
    <item><tag>PLAY</tag>play</item><item><tag>PAUSE</tag>pause</item>
    <item><tag>NEXT</tag>next track</item><item><tag>BACK</tag>go back</item>
    <item><tag>VOLUP</tag>volume up</item><item><tag>VOLDOWN</tag>volume down</item>
    <item><tag>LIGHTSON</tag>lights on</item><item><tag>LIGHTSOFF</tag>lights off</item>
  </one-of></rule>
</grammar>
)";

struct SpokenCommand {
  const char* words;
  const char* value;
};
const SpokenCommand kSpokenCommands[] = {{"play", "PLAY"},          {"pause", "PAUSE"},         {"next track", "NEXT"},
                             {"go back", "BACK"},       {"volume up", "VOLUP"},     {"volume down", "VOLDOWN"},
                             {"lights on", "LIGHTSON"}, {"lights off", "LIGHTSOFF"}};

// The murmur: three voices, three texts.
struct MurmurReader {
  const char* voice;
  const char* text;
};
const MurmurReader kMurmur[] = {
    {"en-us+m6",
     "The old harbour town woke slowly under a grey sky. Fishing boats rocked against the stone wall while gulls "
     "argued over scraps on the quay, and a baker pushed open his shutters."},
    {"en+f5",
     "To make a simple soup, chop two onions, a few carrots and a stick of celery, and soften them gently in a "
     "little oil for about ten minutes before you add the lentils."},
    {"en+croak",
     "The committee met on Thursday evening to discuss the plans for the new library. Several members raised "
     "concerns about the cost of the building and the loss of the park."},
};

constexpr double kMurmurTestBelowDb = 25;

std::vector<int16_t> read_murmur_pcm16(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> out;
  for (size_t i = 44; i + 1 < b.size(); i += 2) out.push_back(static_cast<int16_t>(b[i] | b[i + 1] << 8));
  return out;
}

void write_murmur_pcm16(const std::string& path, const std::vector<int16_t>& samples) {
  std::string h = "RIFF0000WAVEfmt ";
  auto u32 = [&h](uint32_t v) { for (int i = 0; i < 4; ++i) h += char(v >> (8 * i)); };
  auto u16 = [&h](uint16_t v) { h += char(v), h += char(v >> 8); };
  u32(16), u16(1), u16(1), u32(16000), u32(32000), u16(2), u16(16);
  h += "data";
  u32(static_cast<uint32_t>(samples.size() * 2));
  const uint32_t riff = static_cast<uint32_t>(h.size() - 8 + samples.size() * 2);
  for (int i = 0; i < 4; ++i) h[4 + i] = char(riff >> (8 * i));
  std::ofstream out(path, std::ios::binary);
  out << h;
  out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
}

// Energies of the 20 ms frames within 30 dB of the loudest: the speech, not
// its pauses or the room between.
std::vector<double> speech_frame_energies(const std::vector<int16_t>& s) {
  std::vector<double> e;
  for (size_t i = 0; i + 320 <= s.size(); i += 320) {
    double sum = 0;
    for (size_t k = i; k < i + 320; ++k) sum += double(s[k]) * s[k];
    e.push_back(sum / 320);
  }
  const double top = e.empty() ? 0 : *std::max_element(e.begin(), e.end());
  e.erase(std::remove_if(e.begin(), e.end(), [top](double v) { return v < top * 1e-3; }), e.end());
  return e;
}

double speech_level_rms(const std::vector<int16_t>& s) {
  const std::vector<double> e = speech_frame_energies(s);
  double sum = 0;
  for (double v : e) sum += v;
  return e.empty() ? 0 : std::sqrt(sum / double(e.size()));
}

// The part of a recording from its first to its last loud frame.
std::vector<int16_t> loud_part(const std::vector<int16_t>& s) {
  double top = 0;
  for (int16_t v : s) top = std::max(top, std::fabs(double(v)));
  size_t first = 0, last = s.size();
  while (first < last && std::fabs(double(s[first])) < top * 0.05) ++first;
  while (last > first && std::fabs(double(s[last - 1])) < top * 0.05) --last;
  return std::vector<int16_t>(s.begin() + std::ptrdiff_t(first), s.begin() + std::ptrdiff_t(last));
}

class SpeechMurmur : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tzsim::speech::real_engine_available()) GTEST_SKIP() << "this build has no decoding engine";
    // Several voices decoding at once take many minutes under the emulator;
    // the gate is the same code on both widths.
    if (kTestEmulator[0]) GTEST_SKIP() << "too slow under the emulator (the 64-bit suites run it)";
    std::ofstream(dir_.path() + "/commands.grxml") << kMurmurCommandGrammar;
  }

  // Says the murmur's texts and the voice's commands, one at a time in a
  // room without noise, and writes the murmur mixed at its level.
  void make_murmur(const std::string& voice, const std::string& path) {
    std::string script = "audio noise 0\nscene person 1 enter 0.3 2.2\nnew tz.orvane @soundinfooutput 1\n1 open\nwait 256\n";
    for (size_t i = 0; i < std::size(kMurmur); ++i)
      script += std::string("scene say 1 \"") + kMurmur[i].text + "\" " + kMurmur[i].voice + "\nwait 14000\nsave audio " +
                dir_.path() + "/" + voice + "-text" + std::to_string(i) + ".wav 14\n";
    for (const SpokenCommand& c : kSpokenCommands)
      script += std::string("scene say 1 \"") + c.words + "\" " + voice + "\nwait 2000\n";
    script += "save audio " + dir_.path() + "/" + voice + "-commands.wav 16\n1 close\n";
    const tztest::HostRun r = tztest::run_tzhost(script, {}, {}, 300);
    ASSERT_FALSE(r.timed_out) << r.joined();
    ASSERT_EQ(r.exit_code, 0) << r.joined() << r.err;
    const double level = speech_level_rms(read_murmur_pcm16(dir_.path() + "/" + voice + "-commands.wav"));
    ASSERT_GT(level, 0);
    std::vector<std::vector<double>> tracks;
    size_t length = SIZE_MAX;
    for (size_t i = 0; i < std::size(kMurmur); ++i) {
      const std::vector<int16_t> t = loud_part(read_murmur_pcm16(dir_.path() + "/" + voice + "-text" + std::to_string(i) + ".wav"));
      double sum = 0;
      for (int16_t v : t) sum += double(v) * v;
      ASSERT_GT(sum, 0) << kMurmur[i].voice;
      const double rms = std::sqrt(sum / double(t.size()));
      std::vector<double> unit;
      for (int16_t v : t) unit.push_back(v / rms);
      length = std::min(length, unit.size());
      tracks.push_back(std::move(unit));
    }
    std::vector<double> mix(length, 0);
    for (const std::vector<double>& t : tracks)
      for (size_t k = 0; k < length; ++k) mix[k] += t[k];
    double sum = 0;
    for (double v : mix) sum += v * v;
    const double gain = level * std::pow(10.0, -kMurmurTestBelowDb / 20) / std::sqrt(sum / double(length));
    std::vector<int16_t> out;
    for (double v : mix) out.push_back(static_cast<int16_t>(std::clamp(std::lround(v * gain), -32768L, 32767L)));
    write_murmur_pcm16(path, out);
  }

  // How many of the eight commands the box heard right at normal or high
  // confidence, with `murmur` (a WAV file) played by a second person, or
  // in a quiet room.
  static int commands_right(const std::string& dir, const std::string& voice, const std::string& murmur) {
    std::string script = "searchpath Z:" + dir + "\nscene person 1 enter 0.3 2.2\n" +
                         "new tz.orvane @speech 1 @speechconf 0 @grammarfile commands.grxml\n1 open\nwait 600\n";
    if (!murmur.empty()) {
      // The second person is already talking when the first speaks.
      script += "scene person 2 enter -0.8 3.0\n";
      for (int i = 0; i < 4; ++i) script += "scene play 2 " + murmur + "\n";
      script += "wait 4000\n";
    }
    for (const SpokenCommand& c : kSpokenCommands)
      script += std::string("scene show\nscene say 1 \"") + c.words + "\" " + voice + "\nwait 2600\n";
    script += "1 close\n";
    const tztest::HostRun r = tztest::run_tzhost(script, {}, {}, 300);
    EXPECT_FALSE(r.timed_out) << r.joined();
    EXPECT_EQ(r.exit_code, 0) << r.joined() << r.err;
    std::vector<std::vector<std::string>> heard(std::size(kSpokenCommands));
    int said = -1;
    for (const std::string& line : r.lines) {
      if (line.rfind("scene: time", 0) == 0) ++said;
      if (said < 0 || said >= int(heard.size()) || line.find(" out4: /speech/recognize/") == std::string::npos)
        continue;
      std::istringstream in(line);
      std::string box, outlet, address, value;
      double confidence = -1;
      in >> box >> outlet >> address >> value >> confidence;
      if (confidence >= 0.5) heard[size_t(said)].push_back(value);
    }
    int right = 0;
    for (size_t i = 0; i < heard.size(); ++i) right += heard[i] == std::vector<std::string>{kSpokenCommands[i].value};
    return right;
  }

  tztest::TempDir dir_;
};

TEST_F(SpeechMurmur, CommandsAreHeardOverAQuietSecondTalker) {
  // Voices the gate was not chosen on (scripts/speech_eval.py's reported set).
  const std::vector<std::string> voices = {"en-us+m3", "en-gb-scotland"};
  std::vector<std::future<void>> makes;
  for (const std::string& v : voices)
    makes.push_back(std::async(std::launch::async, [this, v] { make_murmur(v, dir_.path() + "/" + v + "-murmur.wav"); }));
  for (auto& m : makes) m.get();
  if (HasFatalFailure()) return;
  std::vector<std::future<int>> quiet, murmur;
  for (const std::string& v : voices) {
    quiet.push_back(std::async(std::launch::async, commands_right, dir_.path(), v, std::string()));
    murmur.push_back(std::async(std::launch::async, commands_right, dir_.path(), v, dir_.path() + "/" + v + "-murmur.wav"));
  }
  for (size_t i = 0; i < voices.size(); ++i) {
    const int in_quiet = quiet[i].get(), in_murmur = murmur[i].get();
    // The quiet room is the measure: the voice's commands are heard there.
    EXPECT_GE(in_quiet, 7) << voices[i];
    EXPECT_GE(in_murmur, 6) << voices[i] << ": " << in_murmur << " of 8 with the murmur, " << in_quiet << " in quiet";
  }
}

}  // namespace
