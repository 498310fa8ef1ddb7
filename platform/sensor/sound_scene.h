// The room's sound as the microphone array hears it: a steady quiet-room
// noise plus what the people in the scene say, each from where their head
// is. The beam renders it sub-frame by sub-frame.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "tz_kinect.h"

namespace tzsensor {

struct SubFrameSound {
  float angle = 0;       // radians, atan2(X, Z) of the speaker's head within +-50 degrees
  float confidence = 0;  // the speech's share of the sub-frame's energy
  uint64_t speaker = 0;  // tracking id of the loudest speaker, 0 for none
};

// Where a scene person's head is now (camera space) and their tracking id
// (0 while not tracked); false when the person is not in the room.
bool person_voice(int person, CameraSpacePoint& head, uint64_t& tracking_id);

class SoundScene {
 public:
  void set_noise(float rms) { noise_rms_ = rms; }
  // `start` is a beam sample index; an utterance already under way delays
  // the new one until it ends, as one person cannot say two things at once.
  void add(uint64_t start, uint64_t tracking_id, CameraSpacePoint head, std::vector<float> samples);
  // The same for a person of the scene (1 or 2): heard from where that
  // person's head is at each sub-frame, with their tracking id.
  void add_person(uint64_t start, int person, std::vector<float> samples);
  // Fills `n` samples from beam index `start` on (calls come in order).
  void render(uint64_t start, uint32_t n, float* out, SubFrameSound& info);
  uint64_t pending(uint64_t now) const;
  void clear();

 private:
  struct Utterance {
    uint64_t start = 0;
    uint64_t tracking_id = 0;
    CameraSpacePoint head{};
    int person = 0;  // a scene person, or 0 for the fixed head and id
    std::vector<float> samples;
  };
  float noise_sample();

  float noise_rms_ = 0.0005f;
  uint32_t noise_state_ = 0x2545F491u;
  std::deque<Utterance> utterances_;
};

}  // namespace tzsensor
