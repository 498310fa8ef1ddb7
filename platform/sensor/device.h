// The simulated device behind the runtime's objects: whether it is plugged
// in and open, its calibration and geometry, and the subscriptions to its
// events. One per process, behind one lock.
#pragma once

#include <cstdint>
#include <mutex>

#include "tzsim/race.h"
#include <vector>

#include "runtime.h"
#include "tz_kinect.h"
#include "tzsim/sensor.h"

namespace tzsensor {

class KinectSensorObject;

constexpr int kDepthWidth = 512;
constexpr int kDepthHeight = 424;
constexpr uint32_t kDepthPixels = kDepthWidth * kDepthHeight;
constexpr INT32 kBodyCount = 6;
// 16 ms of 32-bit float mono samples at 16 kHz.
constexpr UINT32 kAudioSubFrameBytes = 256 * 4;

enum class EventKind { IsAvailableChanged, CoordinateMappingChanged };

struct Subscription {
  HANDLE event = nullptr;
  EventKind kind = EventKind::IsAvailableChanged;
  const LedgerEntry* owner = nullptr;
};

struct Device {
  tzsim::race::RuntimeMutex lock;
  bool plugged = true;
  bool open = false;
  CameraIntrinsics intrinsics{};
  uint32_t capabilities = 0;
  uint32_t table_entries = kDepthPixels;
  tzsim::sensor::FrameGeometry geometry[5];
  int64_t last_reader_mask = -1;
  std::vector<Subscription> subscriptions;
  // The sensor object while one exists; it holds no reference.
  KinectSensorObject* sensor = nullptr;
};

Device& device();

bool sensor_available_locked(const Device& d);
// Opens or closes the device, signalling is-available subscriptions when
// the availability changes.
void set_device_open_locked(Device& d, bool open);

// The rest take the device lock themselves.
void set_device_open(bool open);
HRESULT subscribe(const LedgerEntry* owner, EventKind kind, WAITABLE_HANDLE* handle);
HRESULT unsubscribe(const LedgerEntry* owner, EventKind kind, WAITABLE_HANDLE handle);
bool is_subscribed(const LedgerEntry* owner, EventKind kind, WAITABLE_HANDLE handle);
// Closes what an object being freed still has subscribed, and reports it.
void drop_subscriptions(const LedgerEntry* owner);

}  // namespace tzsensor
