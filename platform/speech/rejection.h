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
// Neither alone tells a grammar phrase from a word forced onto one: a
// synthetic voice far from the model's speakers leaves its own phrases a gap
// as large as another voice's wrong words. Together they do better: the
// misfit is
//
//   misfit = 3 x unexplained share + gap per speech frame / 100
//
// and the rule (kept here, in one place) is
//
//   unexplained share at least 0.4, or misfit above 1   rejected: no recognition
//   misfit above 0.75                                   low confidence (-1)
//   misfit above 0.12                                   normal confidence (0)
//   misfit 0.12 or less                                 high confidence (1)
//
// The weights and thresholds were chosen on the tuning voices of
// scripts/speech_eval.py; docs/tzhost.md has its trade-off table, measured
// on other voices and held-out grammars too. Normal from 0.75 down keeps
// 98.9 % of the tuning voices' phrases (95.4 % of other voices', 91.1 % on
// grammars nobody tuned on; the default voice's colours after other
// phrases reached 0.72) but still lets about a fifth of other words
// through (nearer a third on the held-out grammars, whose words include
// near-misses of their commands) and 1 to 4 % of sentences; high, from 0.12
// down, takes a quarter to a third of the tuning grammars' phrases, a tenth
// of the held-out ones', and now and then another word (2 of 640 held-out
// words in a quiet room, 6 in room noise). No weighting of the two measures does much
// better: "horse" forced onto "pause" fits as well as "pause" itself in the
// voices far from the model. A word one sound away from a grammar word
// ("bread" for "red") fits as well as the word itself and is taken for it,
// as by any recogniser of a small grammar.
//
// Over a murmur of other voices (speaker_gate.h says when), the loop also
// follows them beside and under the speaker's words, and the commands heard
// right on the tuning murmur left 0.3 to 0.4 of their speech unexplained:
// there the share counts only above kMurmurUnexplained, scaled back to 0..1.
//
// The gap is in the engine's own acoustic score units (about 0.1 of a
// natural log each). The engine confidence carried with the result is
// exp(-misfit): 1 for a perfect fit, towards 0 as the misfit grows.
#pragma once

namespace tzspeech {

struct UtteranceFit {
  long speech_frames = 0;       // frames the phone loop heard as speech
  long unexplained_frames = 0;  // of those, frames the grammar gave to silence or noise
  double score_gap = 0;         // the loop's acoustic score minus the grammar's
  bool over_murmur = false;     // heard over a murmur (speaker_gate.h)
};

struct Verdict {
  bool accepted = false;
  int confidence = 0;  // -1 low, 0 normal, 1 high
  float engine_confidence = 0;
};

// 0.4: between the grammar's own phrases (at most 0.16 unexplained when it
// was set) and a sentence around a grammar word or a longer word (0.5 to 0.85).
constexpr double kRejectUnexplained = 0.4;
constexpr double kUnexplainedWeight = 3;
constexpr double kGapScale = 100;
constexpr double kRejectMisfit = 1;
constexpr double kLowMisfit = 0.75;
constexpr double kHighMisfit = 0.12;
// Over a murmur, the share of the loop's speech taken as the other voices'
// before the rest counts as unexplained: chosen on the tuning murmur, where
// the commands heard right left some 0.3 to 0.4 unexplained.
constexpr double kMurmurUnexplained = 0.45;

Verdict judge(const UtteranceFit& fit);

}  // namespace tzspeech
