// The gate of speaker_gate.h.
#include "speaker_gate.h"

#include <algorithm>
#include <cmath>

namespace tzspeech {

namespace {

// The mean square of the samples, in dB, so it equals 20 log10 RMS; the +1 keeps a silent frame at
// 0 dB rather than minus infinity. Example: every sample 1000 gives 60 dB.
double frame_level_db(const std::vector<int16_t>& samples) {
  double energy = 0;
  for (int16_t s : samples) energy += double(s) * s;
  return 10 * std::log10(energy / double(std::max<size_t>(samples.size(), 1)) + 1);
}

}  // namespace

// Precondition: at least one level in history_db_, which end_frame ensures by pushing before
// asking. Example: 150 levels and share 0.5 pick index 74 after a partial sort.
double SpeakerGate::share_of_history(size_t frames, double share) {
  scratch_.assign(history_db_.end() - static_cast<std::ptrdiff_t>(std::min(frames, history_db_.size())),
                  history_db_.end());
  const size_t at = static_cast<size_t>(share * double(scratch_.size() - 1));
  std::nth_element(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(at), scratch_.end());
  return scratch_[at];
}

void SpeakerGate::end_frame() {
  Frame f;
  const double db = frame_level_db(partial_);
  f.samples.swap(partial_);
  // The new frame's level enters the history before the shares are read, so it counts in its own
  // background.
  history_db_.push_back(db);
  if (history_db_.size() > kHistoryFrames) history_db_.pop_front();
  f.background_db = share_of_history(kBackgroundFrames, 0.5);
  const double fifth = share_of_history(kHistoryFrames, 0.2);
  // A murmur needs a loud quiet end (the fifth at 30 dB or more) and a speech-like spread (the
  // twentieth at least 4 dB lower); a steady fan fails the spread.
  f.murmur = fifth >= kLoudBackgroundDb && fifth - share_of_history(kHistoryFrames, 0.05) >= kMurmurSpreadDb;
  f.speaker = db >= f.background_db + kSpeakerOverBackgroundDb;
  held_.push_back(std::move(f));
}

void SpeakerGate::release(const Frame& f, bool open, std::vector<int16_t>& out) {
  // Recorded even when the gate is open, so take_murmur reports a murmur under the speaker's own
  // words too.
  if (f.murmur) murmur_since_ = true;
  if (open || !f.murmur) {
    out.insert(out.end(), f.samples.begin(), f.samples.end());
    return;
  }
  // Capped at 1: a background already under the closed level is never raised. Example: a 44 dB
  // background gives gain 10^(-20/20) = 0.1.
  const double gain = std::min(1.0, std::pow(10.0, (kClosedLevelDb - f.background_db) / 20));
  for (int16_t s : f.samples) out.push_back(static_cast<int16_t>(std::lround(s * gain)));
}

void SpeakerGate::push(const int16_t* samples, size_t count, std::vector<int16_t>& out) {
  for (size_t i = 0; i < count; ++i) {
    partial_.push_back(samples[i]);
    if (partial_.size() < kFrame) continue;
    end_frame();
    // Until kLookaheadFrames frames follow the front one, nothing is released; this is the
    // output's delay.
    if (held_.size() <= kLookaheadFrames) continue;
    const Frame& f = held_.front();
    // Saturates at SIZE_MAX, so a long quiet never wraps round to look like a recent speaker.
    since_speaker_ = f.speaker ? 0 : (since_speaker_ == SIZE_MAX ? SIZE_MAX : since_speaker_ + 1);
    const bool speaker_ahead = std::any_of(held_.begin(), held_.end(), [](const Frame& h) { return h.speaker; });
    // Open when the front frame or any of the frames after it is the speaker's, or within
    // kHangoverFrames of the last one.
    release(f, speaker_ahead || since_speaker_ <= kHangoverFrames, out);
    held_.pop_front();
  }
}

void SpeakerGate::flush(std::vector<int16_t>& out) {
  // A frame shorter than kFrame is still measured and held, so no samples are lost at the end.
  if (!partial_.empty()) end_frame();
  // Everything left goes out unchanged, open, as the stream ended.
  for (const Frame& f : held_) release(f, true, out);
  held_.clear();
}

}  // namespace tzspeech
