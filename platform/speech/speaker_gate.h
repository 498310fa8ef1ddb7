// The near speaker over a murmur: other voices talking quietly in the room
// keep the engine's voice detection in speech for as long as they last, so
// an utterance never ended and the command inside it was judged with the
// murmur around it (and rejected). The gate passes the sound where it is
// well above the running background (the speaker's speech, with a short
// margin before and after) and brings the rest down to a quiet room's
// level, so that the engine hears the stretches between the speaker's
// words as quiet and ends the utterance. It acts only on a background that
// is loud and rises and falls as speech does; a quiet room, or a steady
// noise such as a fan's, passes unchanged.
//
// The sound comes out kLookaheadFrames frames late: the gate opens before
// the speech it sees coming.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace tzspeech {

class SpeakerGate {
 public:
  // 10 ms frames at 16 kHz: one engine frame each.
  static constexpr size_t kFrame = 160;
  // The background is the median frame level of the last 1.5 s: the
  // murmur between the speaker's words, not the speaker.
  static constexpr size_t kBackgroundFrames = 150;
  // Levels are of int16 samples, 20 log10 RMS. A frame this far over the
  // background is the speaker's (a murmur 25 dB down peaks some 10 dB over
  // its median).
  static constexpr double kSpeakerOverBackgroundDb = 18;
  // The gate stays open this long before and after the speaker's frames:
  // onsets and endings of words sit near the background.
  static constexpr size_t kLookaheadFrames = 3;
  static constexpr size_t kHangoverFrames = 5;
  // The level a closed gate brings the sound down to: the simulated room's
  // own quiet (`audio noise` 0.0005).
  static constexpr double kClosedLevelDb = 24;
  // Whether there is a murmur is read from the quieter frames of the last
  // 4 s, which a speaker's own phrases and their pauses leave at the room's
  // level: a murmur when a fifth of them are above a quiet room's (6 dB
  // over the closed level) and they spread as speech does, the twentieth
  // this far below the fifth (a steady noise's are within a decibel or two).
  static constexpr size_t kHistoryFrames = 400;
  static constexpr double kLoudBackgroundDb = 30;
  static constexpr double kMurmurSpreadDb = 4;
  // The chosen values (and rejection.h's kMurmurUnexplained) were chosen
  // on the tuning murmur of scripts/speech_eval.py.

  // Appends to `out` what the gate lets through so far of `samples`.
  void push(const int16_t* samples, size_t count, std::vector<int16_t>& out);
  // Appends the sound still held back (the stream ended).
  void flush(std::vector<int16_t>& out);
  // Whether any frame let through since the last call was heard over a
  // murmur.
  bool take_murmur() {
    const bool murmur = murmur_since_;
    murmur_since_ = false;
    return murmur;
  }

 private:
  struct Frame {
    std::vector<int16_t> samples;
    bool speaker = false;
    bool murmur = false;
    double background_db = 0;
  };
  void end_frame();
  void release(const Frame& f, bool open, std::vector<int16_t>& out);
  // The level that `share` of the last `frames` frames are at or below.
  double share_of_history(size_t frames, double share);

  std::vector<int16_t> partial_;     // the frame being filled
  std::deque<Frame> held_;           // frames waiting for what follows them
  std::deque<double> history_db_;    // the last kHistoryFrames frame levels
  std::vector<double> scratch_;      // for the background's shares
  size_t since_speaker_ = SIZE_MAX;  // released frames since the last speaker frame
  bool murmur_since_ = false;
};

}  // namespace tzspeech
