// Holt double-exponential smoothing of the face animation units of one body.
#pragma once

#include <cstdint>

#include "common/refcounted.h"
#include "tz_max.h"

// History of one value; framecount 0 means empty.
struct HoltValueState {
  float raw;
  float filtered;
  float trend;
  int64_t framecount;
};

// One per body slot of the face worker. Runs on the face worker's thread
// while the attribute setter may change its parameters, so everything it
// holds is guarded by its own host mutex. Create with new, then NewMutex,
// then Init; give the reference up with Release.
class HoltDoubleExpFilterArray : public RefCounted {
 public:
  // Number of values smoothed once Init has run: the face animation units.
  static constexpr uint32_t kValueCount = 17;

  HoltDoubleExpFilterArray() = default;

  // Creates the filter's host mutex. S_OK, also when it already has one;
  // E_OUTOFMEMORY when the host cannot make one.
  HRESULT NewMutex();
  // Allocates the history and sets the parameters, once per filter:
  // E_UNEXPECTED without a mutex, E_ACCESSDENIED when already initialised
  // (parameters unchanged), E_OUTOFMEMORY when the history cannot be had.
  HRESULT Init(float smoothing, float correction, float prediction, float jitterRadius,
               float maxDeviationRadius);
  // Empties every history entry and keeps the parameters; E_UNEXPECTED
  // without a history.
  HRESULT Reset();
  // Replaces the parameters and goes on from the current history.
  void SetParameters(float smoothing, float correction, float prediction, float jitterRadius,
                     float maxDeviationRadius);
  // Smooths kValueCount values in place. Leaves them as they are when the
  // filter has no history, when smoothing is exactly 0, or when values is null.
  void Update(float* values);

 private:
  ~HoltDoubleExpFilterArray() override;

  t_systhread_mutex mutex = nullptr;
  HoltValueState* history = nullptr;  // host memory, valuecount entries
  uint32_t valuecount = 0;
  float smoothing = 0.0f;
  float correction = 0.0f;
  float prediction = 0.0f;
  float jitterradius = 0.0f;
  float maxdeviationradius = 0.0f;
};
