#include "sound_scene.h"

#include <algorithm>
#include <cmath>

namespace tzsensor {

namespace {

// The beam steers within +-50 degrees of the sensor's axis and reports its
// angle within that. A speaker further round is heard off the beam: 1 dB
// quieter for each degree beyond it, at most 30 dB (from 80 degrees on).
constexpr double kBeamDegreesPerRadian = 57.29577951308232;
constexpr double kBeamLimitDegrees = 50.0;
constexpr double kBeamOffLossPerDegree = 1.0;  // dB
constexpr double kBeamOffLossMost = 30.0;      // dB

float beam_gain(double azimuth) {
  const double beyond = std::fabs(azimuth) * kBeamDegreesPerRadian - kBeamLimitDegrees;
  if (!(beyond > 0)) return 1.0f;
  const double loss = std::min(kBeamOffLossMost, beyond * kBeamOffLossPerDegree);
  return static_cast<float>(std::pow(10.0, -loss / 20.0));
}

float beam_angle(double azimuth) {
  const double limit = kBeamLimitDegrees / kBeamDegreesPerRadian;
  return static_cast<float>(std::clamp(azimuth, -limit, limit));
}

}  // namespace

float SoundScene::noise_sample() {
  // xorshift32: uniform in [-1, 1), scaled so that its RMS is noise_rms_.
  noise_state_ ^= noise_state_ << 13;
  noise_state_ ^= noise_state_ >> 17;
  noise_state_ ^= noise_state_ << 5;
  const float u = static_cast<float>(noise_state_) / 2147483648.0f - 1.0f;
  return u * noise_rms_ * 1.7320508f;
}

void SoundScene::add(uint64_t start, uint64_t tracking_id, CameraSpacePoint head, std::vector<float> samples) {
  for (const Utterance& u : utterances_)
    if (u.tracking_id == tracking_id) start = std::max<uint64_t>(start, u.start + u.samples.size());
  utterances_.push_back(Utterance{start, tracking_id, head, 0, std::move(samples)});
}

void SoundScene::add_person(uint64_t start, int person, std::vector<float> samples) {
  for (const Utterance& u : utterances_)
    if (u.person == person) start = std::max<uint64_t>(start, u.start + u.samples.size());
  Utterance u;
  u.start = start;
  u.person = person;
  u.samples = std::move(samples);
  utterances_.push_back(std::move(u));
}

void SoundScene::render(uint64_t start, uint32_t n, float* out, SubFrameSound& info) {
  info = SubFrameSound{};
  double noise_energy = 0;
  for (uint32_t i = 0; i < n; ++i) {
    out[i] = noise_sample();
    noise_energy += double(out[i]) * out[i];
  }
  double loudest = 0;
  for (const Utterance& u : utterances_) {
    const uint64_t end = u.start + u.samples.size();
    if (end <= start || u.start >= start + n) continue;
    CameraSpacePoint head = u.head;
    uint64_t id = u.tracking_id;
    if (u.person != 0 && !person_voice(u.person, head, id)) id = 0;
    const double azimuth = std::atan2(head.X, head.Z);
    const float gain = beam_gain(azimuth);
    double energy = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint64_t at = start + i;
      if (at < u.start || at >= end) continue;
      const float s = gain * u.samples[at - u.start];
      out[i] += s;
      energy += double(s) * s;
    }
    if (energy > loudest) {
      loudest = energy;
      info.speaker = id;
      info.angle = beam_angle(azimuth);
    }
  }
  // The beam is sure of its angle in proportion to how much of what it
  // hears is the speech; a room without speech gives 0.
  if (loudest > 0) info.confidence = static_cast<float>(loudest / (loudest + noise_energy));
  // Only speech louder than the room makes the speaker a correlated body.
  if (loudest <= noise_energy) info.speaker = 0;
  while (!utterances_.empty() && utterances_.front().start + utterances_.front().samples.size() <= start + n)
    utterances_.pop_front();
}

uint64_t SoundScene::pending(uint64_t now) const {
  uint64_t left = 0;
  for (const Utterance& u : utterances_) {
    const uint64_t end = u.start + u.samples.size();
    if (end > now) left += end - std::max(now, u.start);
  }
  return left;
}

void SoundScene::clear() {
  utterances_.clear();
  noise_rms_ = 0.0005f;
  noise_state_ = 0x2545F491u;
}

}  // namespace tzsensor
