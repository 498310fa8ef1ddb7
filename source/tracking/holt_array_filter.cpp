/*
 * Smooths the record's animation units with a double-exponential filter: each value keeps its last
 * raw, filtered and trend numbers, and Update blends the new sample with them, adds a predicted
 * step, then pulls the output back toward the raw value. Every member except the destructor locks
 * the filter's own mutex, so parameter changes and updates from different threads never interleave
 * within one value.
 */
#include "tracking/holt_array_filter.h"

#include <cmath>

#include "common/host_mutex_lock.h"
#include "tracking/holt_common.h"

HoltDoubleExpFilterArray::~HoltDoubleExpFilterArray() {
  sysmem_freeptr(history);
  history = nullptr;
  valuecount = 0;
  // The destructor is private, so it runs only through Release; the mutex is freed last.
  if (mutex) systhread_mutex_free(mutex);
}

HRESULT HoltDoubleExpFilterArray::NewMutex() {
  if (mutex) return S_OK;
  // A failed creation leaves mutex null, so Init, Reset and Update then refuse to work.
  if (systhread_mutex_new(&mutex, 0) != MAX_ERR_NONE || !mutex) {
    mutex = nullptr;
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT HoltDoubleExpFilterArray::Init(float smoothing, float correction, float prediction,
                                       float jitterRadius, float maxDeviationRadius) {
  if (!mutex) return E_UNEXPECTED;
  HostMutexLock lock(mutex);
  if (history) return E_ACCESSDENIED;
  // Cleared memory gives every entry framecount 0, so each value begins as an empty history.
  history = static_cast<HoltValueState*>(
      sysmem_newptrclear(static_cast<long>(kValueCount * sizeof(HoltValueState))));
  if (!history) return E_OUTOFMEMORY;
  valuecount = kValueCount;
  this->smoothing = smoothing;
  this->correction = correction;
  this->prediction = prediction;
  jitterradius = HoltJitterRadius(jitterRadius);
  maxdeviationradius = maxDeviationRadius;
  return S_OK;
}

HRESULT HoltDoubleExpFilterArray::Reset() {
  // Without a mutex Init cannot have run, so there is no history either.
  if (!mutex) return E_UNEXPECTED;
  HostMutexLock lock(mutex);
  if (!history) return E_UNEXPECTED;
  for (uint32_t i = 0; i < valuecount; ++i) history[i] = HoltValueState{};
  return S_OK;
}

void HoltDoubleExpFilterArray::SetParameters(float smoothing, float correction, float prediction,
                                             float jitterRadius, float maxDeviationRadius) {
  if (!mutex) return;
  HostMutexLock lock(mutex);
  this->smoothing = smoothing;
  this->correction = correction;
  this->prediction = prediction;
  jitterradius = HoltJitterRadius(jitterRadius);
  maxdeviationradius = maxDeviationRadius;
}

void HoltDoubleExpFilterArray::Update(float* values) {
  if (!mutex || !values) return;
  HostMutexLock lock(mutex);
  // With smoothing exactly 0 the history is not advanced either; a later nonzero value resumes
  // from the old history.
  if (!history || valuecount == 0 || smoothing == 0.0f) return;

  const float jr = jitterradius;
  const float md = maxdeviationradius;
  for (uint32_t i = 0; i < valuecount; ++i) {
    const float r = values[i];
    const HoltValueState& h = history[i];
    // A history that is not finite (an overflow, or a non-finite sample)
    // would stay so: the value starts again.
    const bool finite = std::isfinite(h.raw) && std::isfinite(h.filtered) && std::isfinite(h.trend);
    const int64_t framecount = finite ? h.framecount : 0;

    float f;
    float t;
    // The first sample passes through unchanged, and the second is averaged with the first.
    if (framecount == 0) {
      f = r;
      t = 0.0f;
    } else if (framecount == 1) {
      f = (r + h.raw) * 0.5f;
      t = (f - h.filtered) * correction + h.trend * (1.0f - correction);
    } else {
      const float d = std::fabs(r - h.filtered);
      // Jitter step: for jr 0.1 and d 0.05, f is half the raw value and half the last filtered
      // one; a jump beyond jr is taken whole.
      f = d <= jr ? r * (d / jr) + h.filtered * (1.0f - d / jr) : r;
      f = f * (1.0f - smoothing) + (h.filtered + h.trend) * smoothing;
      t = (f - h.filtered) * correction + h.trend * (1.0f - correction);
    }

    float p = f + t * prediction;
    // e > 0 as well: a negative radius must not turn p == r into 0/0.
    const float e = std::fabs(p - r);
    // Pulls p back to exactly md from r: for md 0.1 and e 0.4, p becomes 0.25 p + 0.75 r.
    if (e > md && e > 0.0f) p = p * (md / e) + r * (1.0f - md / e);
    // A prediction beyond float range: the raw value is the nearest sound one.
    if (!std::isfinite(p)) p = r;

    // The history stores the raw sample and the unpredicted f, never the clamped output.
    history[i] = HoltValueState{r, f, t, framecount + 1};
    values[i] = p;
  }
}
