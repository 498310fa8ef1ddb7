// How the decoding engine tells speech of its grammar from other speech.
//
// Each utterance is decoded twice from the same frames: by the grammar, and
// by a free loop of the model's phones, which can follow any speech. Both
// score every senone of every frame, so their acoustic scores are on one
// scale. Two things say the grammar does not fit the sound:
// - unexplained speech: frames the loop heard as phones but the grammar had
//   to cover with silence or noise because no phrase of it fits them (a
//   sentence around a grammar word, a longer word that starts like one);
// - the score gap: how far the grammar's acoustic score falls behind the
//   loop's, per frame of speech (a word of the grammar forced onto another).
//
// The rule (kept here, in one place):
//
//   unexplained share of the speech   score gap per speech frame   result
//   at least 0.4                      any                          rejected: no recognition
//   at least 0.25                     any                          low confidence (-1)
//   below 0.25                        above 65                     low confidence (-1)
//   below 0.25                        65 or less                   normal confidence (0)
//
// Measured with the scene's synthesised voices: words of the grammar leave
// at most 0.16 of their speech unexplained (the two decoders place a word's
// edges a few frames apart) with gaps up to 58; a sentence around a
// grammar word, or a longer word, leaves 0.5 to 0.85. A word one sound away
// from a grammar word ("bread" for "red", "hello" for "yellow") fits as
// well as the word itself and is taken for it, as by any recogniser of a
// small grammar.
//
// The gap is in the engine's own acoustic score units (about 0.1 of a
// natural log each). The engine confidence carried with the result is the
// share of the speech the grammar's words explain, times exp(-gap / 100):
// 1 for a perfect fit, towards 0 as either measure grows.
#pragma once

namespace tzspeech {

struct UtteranceFit {
  long speech_frames = 0;       // frames the phone loop heard as speech
  long unexplained_frames = 0;  // of those, frames the grammar gave to silence or noise
  double score_gap = 0;         // the loop's acoustic score minus the grammar's
};

struct Verdict {
  bool accepted = false;
  int confidence = 0;  // -1 low, 0 normal
  float engine_confidence = 0;
};

constexpr double kRejectUnexplained = 0.4;
constexpr double kLowUnexplained = 0.25;
constexpr double kLowGapPerFrame = 65;
constexpr double kGapScale = 100;

Verdict judge(const UtteranceFit& fit);

}  // namespace tzspeech
