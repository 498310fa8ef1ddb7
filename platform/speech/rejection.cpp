// The rule of rejection.h.
#include "rejection.h"

#include <algorithm>
#include <cmath>

namespace tzspeech {

Verdict judge(const UtteranceFit& fit) {
  Verdict v;
  // No speech in the loop's ears at all: nothing is unexplained, and the
  // whole score gap counts as that of one frame, so a grammar that fits the
  // sound much worse than the loop's silence is still rejected.
  const double speech = static_cast<double>(std::max(fit.speech_frames, 1L));
  double unexplained = std::min(1.0, std::max(0.0, fit.unexplained_frames / speech));
  // Over a murmur the loop also follows the other voices beside and under
  // the speaker's words: that much of the speech is not the speaker's.
  if (fit.over_murmur) unexplained = std::max(0.0, unexplained - kMurmurUnexplained) / (1 - kMurmurUnexplained);
  const double gap = std::isfinite(fit.score_gap) ? std::max(0.0, fit.score_gap / speech) : HUGE_VAL;
  const double misfit = kUnexplainedWeight * unexplained + gap / kGapScale;
  v.engine_confidence = static_cast<float>(std::exp(-misfit));
  if (unexplained >= kRejectUnexplained || !(misfit <= kRejectMisfit)) return v;
  v.accepted = true;
  v.confidence = misfit > kLowMisfit ? -1 : (misfit > kHighMisfit ? 0 : 1);
  return v;
}

}  // namespace tzspeech
