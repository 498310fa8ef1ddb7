/*
 * Shares one opened sensor among its users under a host mutex. AcquireSensor opens it through
 * OpenDefaultSensor only when none is held, then counts a use and adds a reference for the caller.
 * ReleaseSensor undoes one use and, at zero, closes the sensor and drops the holder's own
 * reference. OpenDefaultSensor polls with sleeps while the lock is held, and on failure leaves
 * `sensor` null.
 */
#include "frames/kinect2_collection.h"

#include "common/host_mutex_lock.h"
#include "tz_windows.h"

namespace {

constexpr int kIntrinsicsReads = 15;
constexpr int kAvailabilityReads = 8;
constexpr DWORD kPollMilliseconds = 500;

t_symbol* default_sensor_id() { return gensym("defaultkinectid"); }

}  // namespace

Kinect2Collection::Kinect2Collection() {
  // A null mutex is the marker every public method checks to refuse with E_UNEXPECTED.
  if (systhread_mutex_new(&mutex, SYSTHREAD_MUTEX_NORMAL) != 0) mutex = nullptr;
}

Kinect2Collection::~Kinect2Collection() {
  if (!mutex) return;
  while (users > 0) ReleaseSensor(sensor);
  systhread_mutex_free(mutex);
  mutex = nullptr;
}

HRESULT Kinect2Collection::AcquireSensor(t_symbol* id, IKinectSensor** out, bool* notavailable) {
  if (!mutex) return E_UNEXPECTED;
  // Symbols from gensym are unique per string, so comparing pointers compares the names.
  if (id != default_sensor_id()) return E_INVALIDARG;
  if (!out || !notavailable) return E_POINTER;

  HostMutexLock lock(mutex);
  HRESULT hr = S_OK;
  if (!sensor) {
    hr = OpenDefaultSensor(notavailable);
    if (FAILED(hr)) return hr;
  }
  ++users;
  // The holder keeps the reference from GetDefaultKinectSensor; this one belongs to the caller.
  sensor->AddRef();
  *out = sensor;
  return hr;
}

// Runs with the lock held. Leaves `sensor` null on every failure.
HRESULT Kinect2Collection::OpenDefaultSensor(bool* notavailable) {
  HRESULT hr = GetDefaultKinectSensor(&sensor);
  if (FAILED(hr)) {
    sensor = nullptr;
    return hr;
  }
  if (!sensor) return E_NOINTERFACE;

  hr = sensor->Open();
  if (FAILED(hr)) {
    sensor->Release();
    sensor = nullptr;
    return hr;
  }

  ICoordinateMapper* mapper = nullptr;
  hr = sensor->get_CoordinateMapper(&mapper);
  if (SUCCEEDED(hr) && !mapper) hr = E_NOINTERFACE;
  if (FAILED(hr)) {
    if (mapper) mapper->Release();
    return CloseHeldSensor(hr);
  }

  // The intrinsics arrive some time after the sensor opens; a focal length
  // of zero means they are not there yet.
  CameraIntrinsics intrinsics = {};
  bool intrinsicsReady = false;
  // Up to 15 reads with 14 sleeps between them: about 7 seconds at most before giving up.
  for (int read = 0; read < kIntrinsicsReads && !intrinsicsReady; ++read) {
    if (read > 0) Sleep(kPollMilliseconds);
    hr = mapper->GetDepthCameraIntrinsics(&intrinsics);
    intrinsicsReady = SUCCEEDED(hr) && intrinsics.FocalLengthX != 0.0f;
  }
  mapper->Release();
  // A last read that succeeded with focal length zero reports kHrSensorNotReady instead of S_OK.
  if (!intrinsicsReady) return CloseHeldSensor(FAILED(hr) ? hr : kHrSensorNotReady);

  BOOLEAN available = FALSE;
  bool availableSeen = false;
  for (int read = 0; read < kAvailabilityReads && !availableSeen; ++read) {
    if (read > 0) Sleep(kPollMilliseconds);
    available = FALSE;
    hr = sensor->get_IsAvailable(&available);
    availableSeen = SUCCEEDED(hr) && available;
  }
  // Only the last read's result counts; a sensor that answers FALSE every time still succeeds.
  if (FAILED(hr)) return CloseHeldSensor(hr);
  // An unavailable sensor is held all the same: it may come back while open.
  *notavailable = !availableSeen;
  return hr;
}

HRESULT Kinect2Collection::CloseHeldSensor(HRESULT failure) {
  sensor->Close();
  sensor->Release();
  sensor = nullptr;
  return failure;
}

HRESULT Kinect2Collection::ReleaseSensor(IKinectSensor* released) {
  if (!mutex) return E_UNEXPECTED;
  HostMutexLock lock(mutex);
  if (released != sensor) return E_INVALIDARG;
  if (users == 0) return kHrIllegalStateChange;
  --users;
  if (released) released->Release();
  if (users == 0) {
    sensor->Close();
    sensor->Release();
    sensor = nullptr;
  }
  return S_OK;
}

HRESULT Kinect2Collection::GetSensorIds(int32_t* count, t_atom** ids) {
  if (!mutex) return E_UNEXPECTED;
  if (!count || !ids) return E_POINTER;
  t_atom* list = static_cast<t_atom*>(sysmem_newptrclear(static_cast<long>(sizeof(t_atom))));
  if (!list) return E_OUTOFMEMORY;
  atom_setsym(list, default_sensor_id());
  *ids = list;
  *count = 1;
  return S_OK;
}
