// The speech engine's gate against a murmur: a quiet room and a steady
// noise pass unchanged, a murmur is brought down to the room's quiet between
// the speaker's sounds, and the speaker passes as said.
#if defined(TZ_TEST_SPEECH_ENGINE)

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "speaker_gate.h"

namespace {

constexpr size_t kRate = 16000;

uint32_t next_random(uint32_t& state) {
  state ^= state << 13, state ^= state >> 17, state ^= state << 5;
  return state;
}

// Uniform noise of RMS `rms` over `seconds`, from a fixed seed; with a
// `swing_db`, every 50 ms at a level drawn evenly from that many dB below
// to 8 dB above, as the syllables of several voices come and go.
std::vector<int16_t> noise(double seconds, double rms, double swing_db, uint32_t& state) {
  std::vector<int16_t> out;
  double level = rms;
  for (size_t i = 0; i < size_t(seconds * kRate); ++i) {
    if (i % (kRate / 20) == 0 && swing_db > 0)
      level = rms * std::pow(10.0, (8 - (swing_db + 8) * double(next_random(state)) / 4294967296.0) / 20);
    const double u = double(next_random(state)) / 2147483648.0 - 1.0;
    out.push_back(static_cast<int16_t>(std::lround(u * level * 1.7320508)));
  }
  return out;
}

double rms_of(const std::vector<int16_t>& s, size_t from, size_t to) {
  double e = 0;
  for (size_t i = from; i < to; ++i) e += double(s[i]) * s[i];
  return std::sqrt(e / double(to - from));
}

// The share of the 10 ms frames from `from` to `to` that come out at least
// 15 dB below what went in.
double turned_down_share(const std::vector<int16_t>& in, const std::vector<int16_t>& out, size_t from, size_t to) {
  size_t down = 0, frames = 0;
  for (size_t at = from; at + 160 <= to; at += 160, ++frames)
    down += rms_of(out, at, at + 160) < 0.18 * rms_of(in, at, at + 160);
  return double(down) / double(frames);
}

struct GateRun {
  std::vector<int16_t> out;
  bool murmur = false;
};

GateRun through_gate(const std::vector<int16_t>& in) {
  tzspeech::SpeakerGate gate;
  GateRun r;
  for (size_t at = 0; at < in.size(); at += 1600) gate.push(in.data() + at, std::min<size_t>(1600, in.size() - at), r.out);
  gate.flush(r.out);
  r.murmur = gate.take_murmur();
  return r;
}

TEST(SpeakerGate, AQuietRoomAndASteadyNoisePassUnchanged) {
  struct Case {
    const char* room;
    double rms;
  };
  for (const Case c : {Case{"the room's own quiet", 16}, Case{"a steady noise", 400}}) {
    uint32_t seed = 0x2545F491u;
    std::vector<int16_t> in = noise(6, c.rms, 0, seed);
    const std::vector<int16_t> word = noise(0.5, 8000, 0, seed);
    in.insert(in.begin() + 5 * kRate, word.begin(), word.end());
    const GateRun r = through_gate(in);
    EXPECT_EQ(r.out, in) << c.room;
    EXPECT_FALSE(r.murmur) << c.room;
  }
}

TEST(SpeakerGate, AMurmurIsBroughtDownAroundTheSpeaker) {
  uint32_t seed = 0x2545F491u;
  std::vector<int16_t> in = noise(6, 250, 20, seed);
  const std::vector<int16_t> word = noise(0.5, 8000, 0, seed);
  const size_t word_at = 5 * kRate;
  in.insert(in.begin() + word_at, word.begin(), word.end());
  const std::vector<int16_t> after = noise(1.5, 250, 20, seed);
  in.insert(in.end(), after.begin(), after.end());
  const GateRun r = through_gate(in);
  ASSERT_EQ(r.out.size(), in.size());
  EXPECT_TRUE(r.murmur);
  // Before the word, once the murmur is known: turned down towards the
  // room's quiet. (In the 1.3 s after a word this loud, less than half of
  // it is, as the word weighs in the background's median.)
  EXPECT_GT(turned_down_share(in, r.out, 4 * kRate, word_at - kRate / 10), 0.9);
  // The word itself as it came.
  EXPECT_TRUE(std::equal(word.begin(), word.end(), r.out.begin() + std::ptrdiff_t(word_at)));
}

}  // namespace

#endif  // TZ_TEST_SPEECH_ENGINE
