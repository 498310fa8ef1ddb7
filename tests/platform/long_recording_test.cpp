// A recording a person says lasts as long as its samples, also past 268 s,
// where its length in milliseconds would wrap in 32-bit arithmetic.
#include <string>
#include <vector>

#include "sensor_fixture.h"
#include "tzsim/audio.h"
#include "tzsim/clock.h"
#include "tzsim/scene.h"

namespace {

class LongRecording : public SensorTest {};

TEST_F(LongRecording, APersonSpeaksForTheWholeOfAFiveMinuteRecording) {
  ASSERT_TRUE(tzsim::scene::enter(1, 0, 2.5));
  const uint64_t start = tzsim::clock::now_ms();
  std::string error;
  ASSERT_TRUE(tzsim::sensor::play_person(1, std::vector<float>(300 * tzsim::sensor::kAudioSampleRate, 0.0f),
                                         "five minutes", &error))
      << error;
  EXPECT_TRUE(tzsim::scene::snapshot_at(start + 299000)->people[0].speaking);
  EXPECT_FALSE(tzsim::scene::snapshot_at(start + 301000)->people[0].speaking);
}

}  // namespace
