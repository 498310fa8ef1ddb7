// The process-wide holder of the one sensor: the first user opens it and
// waits until it is usable, later users share it, the last one closes it.
#pragma once

#include <cstdint>

#include "common/hresults.h"
#include "common/refcounted.h"
#include "tz_kinect.h"
#include "tz_max.h"

// The sensor's intrinsics never arrived: posted as hardware unavailable.
constexpr HRESULT kHrSensorNotReady = static_cast<HRESULT>(0x80070288);

// Made by the first Max object and released by the last (each object holds
// one reference). Everything runs on the host's main thread; the mutex still
// guards `users` and `sensor`, so the holder stays sound if that changes.
class Kinect2Collection : public RefCounted {
 public:
  // Count 1, no users, no sensor, a new host mutex. A holder whose mutex
  // could not be made refuses every call with E_UNEXPECTED.
  Kinect2Collection();

  // Gives the caller the shared sensor with a reference of its own. Only the
  // id "defaultkinectid" exists (else E_INVALIDARG). The first user opens
  // the sensor and waits for its intrinsics (up to 15 reads) and its
  // availability (up to 8 reads), 500 ms apart, with the lock held.
  // `notavailable` is written only by that first user: 1 when the sensor
  // never reported itself available, which is not a failure.
  HRESULT AcquireSensor(t_symbol* id, IKinectSensor** out, bool* notavailable);
  // Gives back one use and the caller's reference; the last use closes the
  // sensor. E_INVALIDARG for a pointer other than the held sensor,
  // E_ILLEGAL_STATE_CHANGE when no use is counted.
  HRESULT ReleaseSensor(IKinectSensor* released);
  // The ids that can be opened: one atom, the symbol "defaultkinectid", in
  // new host memory that the caller frees with sysmem_freeptr.
  HRESULT GetSensorIds(int32_t* count, t_atom** ids);

 protected:
  // Gives back every use still counted, so the sensor is closed and its
  // references are released.
  ~Kinect2Collection() override;

 private:
  HRESULT OpenDefaultSensor(bool* notavailable);
  HRESULT CloseHeldSensor(HRESULT failure);

  t_systhread_mutex mutex = nullptr;
  int32_t users = 0;
  IKinectSensor* sensor = nullptr;
};
