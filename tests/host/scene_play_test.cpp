// `scene play`: a person says a WAV file. Files of every kind it takes come
// out of the beam as the same tone at 16 kHz, stereo mixed down; a file it
// cannot take stops the script with a message naming it; a recording of
// speech is recognised as the synthesised phrase it was made from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "tzhost_run.h"
#include "tzsim/speech.h"

namespace {

// A WAV file's bytes, built field by field.
struct WavBytes {
  std::vector<unsigned char> b;
  void tag(const char* four) { b.insert(b.end(), four, four + 4); }
  void u16(uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
  void u32(uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
  void f32(float v) {
    uint32_t raw;
    std::memcpy(&raw, &v, sizeof raw);
    u32(raw);
  }
};

struct WavSpec {
  uint16_t tag = 1;  // 1 PCM, 3 float, 0xFFFE extensible (float inside)
  uint16_t channels = 1;
  uint32_t rate = 16000;
  uint16_t bits = 16;
  bool extra_chunk = false;  // an odd-length chunk between the format and the sound
};

// `seconds` of a 440 Hz tone, channel c at amplitude `amp[c]`, with a
// second of `pre` silence; `spoil` may replace samples (float files only).
std::vector<unsigned char> tone_wav(const WavSpec& s, double seconds, const std::vector<float>& amp,
                                    const std::function<float(size_t, float)>& spoil = nullptr) {
  WavBytes w;
  const size_t frames = static_cast<size_t>(seconds * s.rate);
  const uint32_t sample_bytes = s.bits / 8;
  const uint32_t data = static_cast<uint32_t>(frames * s.channels * sample_bytes);
  const uint32_t fmt = s.tag == 0xFFFE ? 40 : 16;
  w.tag("RIFF");
  w.u32(4 + 8 + fmt + (s.extra_chunk ? 8 + 4 : 0) + 8 + data);
  w.tag("WAVE");
  w.tag("fmt ");
  w.u32(fmt);
  w.u16(s.tag);
  w.u16(s.channels);
  w.u32(s.rate);
  w.u32(s.rate * s.channels * sample_bytes);
  w.u16(s.channels * sample_bytes);
  w.u16(s.bits);
  if (s.tag == 0xFFFE) {
    w.u16(22);
    w.u16(s.bits);
    w.u32(0);
    w.u16(3);  // the sub-format: float
    for (int i = 0; i < 14; ++i) w.b.push_back(0);
  }
  if (s.extra_chunk) {
    w.tag("LIST");
    w.u32(3);
    w.b.insert(w.b.end(), {'a', 'b', 'c', 0});  // padded to even
  }
  w.tag("data");
  w.u32(data);
  for (size_t i = 0; i < frames; ++i) {
    const float v = static_cast<float>(std::sin(2 * 3.14159265358979 * 440.0 * i / s.rate));
    for (uint16_t c = 0; c < s.channels; ++c) {
      float x = v * amp[c % amp.size()];
      if (s.bits == 16) {
        w.u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(x * 32767))));
      } else {
        if (spoil) x = spoil(i, x);
        w.f32(x);
      }
    }
  }
  return w.b;
}

void write_wav_bytes(const std::string& path, const std::vector<unsigned char>& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

std::vector<float> read_pcm16_wav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> out;
  for (size_t i = 44; i + 1 < b.size(); i += 2) out.push_back(static_cast<int16_t>(b[i] | b[i + 1] << 8) / 32768.0f);
  return out;
}

const char kPlayRoom[] = "scene person 1 enter 0.3 2.2\nnew tz.orvane @soundinfooutput 1\n1 open\nwait 256\n";

TEST(ScenePlay, EveryKindOfFileIsHeardAsTheSameToneAt16kHz) {
  tztest::TempDir dir;
  struct Case {
    const char* label;
    WavSpec spec;
    std::vector<float> amp;  // per channel
    double heard;            // the amplitude the beam carries
    std::function<float(size_t, float)> spoil;
  };
  const Case cases[] = {
      {"16-bit mono at the beam's rate", {1, 1, 16000, 16}, {0.5f}, 0.5, nullptr},
      {"16-bit stereo at 44.1 kHz, mixed down", {1, 2, 44100, 16}, {0.5f, 0.1f}, 0.3, nullptr},
      {"16-bit mono at 22.05 kHz with another chunk first", {1, 1, 22050, 16, true}, {0.4f}, 0.4, nullptr},
      {"float mono at 8 kHz", {3, 1, 8000, 32}, {0.5f}, 0.5, nullptr},
      {"extensible float stereo at 48 kHz", {0xFFFE, 2, 48000, 32}, {0.4f, 0.4f}, 0.4, nullptr},
      // Not a number is silence and nothing is louder than full scale; a
      // few such samples leave the tone's energy as it was.
      {"float with broken samples", {3, 1, 16000, 32}, {0.5f}, 0.5,
       [](size_t i, float x) {
         if (i == 100) return std::nanf("");
         if (i == 200) return HUGE_VALF;
         if (i == 300) return -HUGE_VALF;
         if (i == 400) return 40.0f;
         return x;
       }},
  };
  // Every file in its own tzhost, all at once.
  std::vector<std::future<tztest::HostRun>> runs;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string n = std::to_string(i);
    write_wav_bytes(dir.path() + "/tone" + n + ".wav", tone_wav(cases[i].spec, 0.5, cases[i].amp, cases[i].spoil));
    const std::string script = std::string(kPlayRoom) + "scene play 1 " + dir.path() + "/tone" + n +
                               ".wav\nwait 1024\nsave audio " + dir.path() + "/beam" + n + ".wav 1.2\n";
    runs.push_back(std::async(std::launch::async, [script] { return tztest::run_tzhost(script); }));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.label);
    const tztest::HostRun r = runs[i].get();
    ASSERT_EQ(r.exit_code, 0) << r.joined() << r.err;
    const std::vector<float> beam = read_pcm16_wav(dir.path() + "/beam" + std::to_string(i) + ".wav");
    ASSERT_EQ(beam.size(), 19200u);
    // The tone's length and loudness: its energy is amp^2 / 2 per sample
    // for 8000 samples; its pitch: 440 crossings from loud to loud.
    double energy = 0, peak = 0;
    int crossings = 0, side = 0;
    for (float x : beam) {
      energy += double(x) * x;
      peak = std::max(peak, double(std::fabs(x)));
      const int now = x > 0.05f ? 1 : (x < -0.05f ? -1 : 0);
      if (now != 0 && side != 0 && now != side) ++crossings;
      if (now != 0) side = now;
    }
    EXPECT_NEAR(energy / (c.heard * c.heard / 2), 8000, 8000 * 0.03);
    EXPECT_LE(peak, c.spoil ? 1.01 : c.heard * 1.05 + 0.01);
    EXPECT_NEAR(crossings, 440, 4);
  }
}

TEST(ScenePlay, AFileThatCannotBePlayedStopsTheScriptNamingIt) {
  tztest::TempDir dir;
  const std::string d = dir.path() + "/";
  auto spec = [](uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    WavSpec s;
    s.tag = tag;
    s.channels = channels;
    s.rate = rate;
    s.bits = bits;
    return s;
  };
  std::vector<unsigned char> cut = tone_wav(spec(1, 1, 16000, 16), 0.1, {0.5f});
  cut.resize(30);  // inside the format chunk
  std::vector<unsigned char> no_data = tone_wav(spec(1, 1, 16000, 16), 0.1, {0.5f});
  no_data.resize(36);  // the format chunk whole, then nothing
  const std::vector<unsigned char> text = {'h', 'e', 'l', 'l', 'o', '\n'};
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;  // empty: no file at all
    const char* why;
  };
  const Case cases[] = {
      {"missing.wav", {}, "No such file or directory"},
      {"text.wav", text, "not a WAV file"},
      {"cut.wav", cut, "not a WAV file"},
      {"nodata.wav", no_data, "has no sound"},
      {"empty.wav", tone_wav(spec(1, 1, 16000, 16), 0, {0.5f}), "has no sound"},
      {"pcm24.wav", tone_wav(spec(1, 1, 16000, 24), 0.1, {0.5f}), "not 16-bit PCM or 32-bit float"},
      {"float16.wav", tone_wav(spec(3, 1, 16000, 16), 0.1, {0.5f}), "not 16-bit PCM or 32-bit float"},
      {"three.wav", tone_wav(spec(1, 3, 16000, 16), 0.1, {0.5f}), "not mono or stereo"},
      {"fast.wav", tone_wav(spec(1, 1, 96000, 16), 0.1, {0.5f}), "rate outside 8 to 48 kHz"},
      {"slow.wav", tone_wav(spec(1, 1, 4000, 16), 0.1, {0.5f}), "rate outside 8 to 48 kHz"},
      {"long.wav", tone_wav(spec(1, 1, 8000, 16), 61, {0.5f}), "longer than 60 seconds"},
  };
  std::vector<std::future<tztest::HostRun>> runs;
  for (const Case& c : cases) {
    if (!c.bytes.empty()) write_wav_bytes(d + c.name, c.bytes);
    const std::string script = std::string(kPlayRoom) + "scene play 1 " + d + c.name + "\nscene show\n";
    runs.push_back(std::async(std::launch::async, [script] { return tztest::run_tzhost(script); }));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const tztest::HostRun r = runs[i].get();
    EXPECT_EQ(r.exit_code, 1) << r.joined();
    EXPECT_NE(r.err.find(std::string("tzhost: scene play: cannot play ") + d + c.name + ": " + c.why),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(r.starting_with("scene: time").empty()) << r.joined();  // the script stopped there
  }
}

// A phrase said by the synthesiser and saved from the beam, played back as
// a stereo float file, is heard as the phrase.
TEST(ScenePlay, ARecordingOfAPhraseIsRecognised) {
  if (!tzsim::speech::real_engine_available()) GTEST_SKIP() << "this build has no decoding engine";
  tztest::TempDir dir;
  const std::string d = dir.path() + "/";
  std::ofstream(d + "colours.grxml") << R"(<?xml version="1.0" encoding="utf-8"?>
<grammar version="1.0" xml:lang="en-US" root="colour" xmlns="http://www.w3.org/2001/06/grammar">
  <rule id="colour" scope="public"><one-of>
    <item><tag>RED</tag>red</item><item><tag>GREEN</tag>green</item><item><tag>YELLOW</tag>yellow</item>
  </one-of></rule>
</grammar>
)";
  const tztest::HostRun said = tztest::run_tzhost(std::string(kPlayRoom) + "wait 500\nscene say 1 yellow\nwait 1500\n" +
                                                  "save audio " + d + "said.wav 1.8\n");
  ASSERT_EQ(said.exit_code, 0) << said.joined() << said.err;
  const std::vector<float> mono = read_pcm16_wav(d + "said.wav");
  ASSERT_GT(mono.size(), 16000u);
  WavBytes w;
  const uint32_t data = static_cast<uint32_t>(mono.size() * 8);
  w.tag("RIFF");
  w.u32(36 + data);
  w.tag("WAVE");
  w.tag("fmt ");
  w.u32(16);
  w.u16(3);
  w.u16(2);
  w.u32(16000);
  w.u32(16000 * 8);
  w.u16(8);
  w.u16(32);
  w.tag("data");
  w.u32(data);
  for (float x : mono) {
    w.f32(x);
    w.f32(x);
  }
  write_wav_bytes(d + "stereo.wav", w.b);
  const tztest::HostRun r = tztest::run_tzhost(
      "searchpath Z:" + dir.path() + "\nscene person 1 enter 0.3 2.2\n"
      "new tz.orvane @speech 1 @speechconf 0 @grammarfile colours.grxml\n1 open\nwait 600\n"
      "scene play 1 " + d + "stereo.wav\nwait 3000\n1 close\n",
      {}, {}, 60);
  ASSERT_FALSE(r.timed_out) << r.joined();
  ASSERT_EQ(r.exit_code, 0) << r.joined() << r.err;
  const std::vector<std::string> speech = r.starting_with("#1 out4: /speech/recognize/colour ");
  ASSERT_EQ(speech.size(), 1u) << r.joined();
  EXPECT_EQ(speech[0].rfind("#1 out4: /speech/recognize/colour YELLOW ", 0), 0u) << speech[0];
}

}  // namespace
