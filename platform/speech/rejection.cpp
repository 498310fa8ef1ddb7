// The rule of rejection.h.
#include "rejection.h"

#include <algorithm>
#include <cmath>

namespace tzspeech {

Verdict judge(const UtteranceFit& fit) {
  Verdict v;
  // No speech in the loop's ears at all: the grammar's words are the only
  // account of the sound, so nothing is unexplained and there is no gap.
  const double speech = static_cast<double>(std::max(fit.speech_frames, 1L));
  const double unexplained = std::min(1.0, std::max(0.0, fit.unexplained_frames / speech));
  const double gap = std::isfinite(fit.score_gap) ? std::max(0.0, fit.score_gap / speech) : HUGE_VAL;
  const double misfit = kUnexplainedWeight * unexplained + gap / kGapScale;
  v.engine_confidence = static_cast<float>(std::exp(-misfit));
  if (unexplained >= kRejectUnexplained || !(misfit <= kRejectMisfit)) return v;
  v.accepted = true;
  v.confidence = misfit > kLowMisfit ? -1 : (misfit > kHighMisfit ? 0 : 1);
  return v;
}

}  // namespace tzspeech
