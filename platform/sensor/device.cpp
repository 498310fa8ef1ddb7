/*
 * Holds the one simulated device of the process and every change to it: plug and open state, depth
 * intrinsics, capabilities, frame geometry and event subscriptions. Each read or change holds the
 * device lock, taken here or, for the _locked helpers, by the caller. A change that can flip
 * availability (plugged and open both true) compares it before and after, and when it differs sets
 * the event of each is-available subscription. The tzsim::sensor functions control the device from
 * outside, and reset restores the defaults through that same check before clearing faults,
 * problems, audio and the last frame set.
 */
#include "device.h"

#include <cmath>

#include "audio_device.h"
#include "cameras.h"
#include "frame_set.h"
#include "runtime.h"
#include "tzsim/events.h"
#include "tzsim/scene.h"

namespace tzsensor {

namespace {

// Diagonal field of view of a pinhole camera with the given horizontal and
// vertical fields of view, all in degrees.
float diagonal_fov(double horizontal, double vertical) {
  const double to_radians = 3.14159265358979323846 / 180.0;
  double th = std::tan(horizontal * to_radians / 2), tv = std::tan(vertical * to_radians / 2);
  // The tangent of the half diagonal is the hypotenuse of the two half-angle tangents. For
  // example, 90° by 90° gives th = tv = 1, atan(√2) ≈ 54.7°, so about 109.5° in all.
  return static_cast<float>(2 * std::atan(std::sqrt(th * th + tv * tv)) / to_radians);
}

// The scene tracks bodies by what the depth camera sees, as the mapper
// projects it.
void set_intrinsics_locked(Device& d, const CameraIntrinsics& intrinsics) {
  d.intrinsics = intrinsics;
  // The scene gets the projection function and these intrinsics, so going through here keeps
  // d.intrinsics and what the scene projects in step.
  tzsim::scene::set_depth_camera(&camera_to_depth_pixel, intrinsics, kDepthWidth, kDepthHeight);
}

tzsim::sensor::FrameGeometry geometry(int width, int height, unsigned bytes_per_pixel, float h, float v) {
  tzsim::sensor::FrameGeometry g;
  g.width = width;
  g.height = height;
  g.bytes_per_pixel = bytes_per_pixel;
  g.horizontal_fov = h;
  g.vertical_fov = v;
  g.diagonal_fov = diagonal_fov(h, v);
  return g;
}

void restore_defaults_locked(Device& d) {
  // plugged goes back to true while open is left as it is, so a reset can make an open sensor
  // available again.
  d.plugged = true;
  set_intrinsics_locked(d, tzsim::sensor::default_depth_intrinsics());
  d.capabilities = KinectCapabilities_Vision | KinectCapabilities_Audio | KinectCapabilities_Face;
  d.table_entries = kDepthPixels;
  using K = tzsim::sensor::FrameKind;
  // The infrared and body-index images come from the depth camera.
  d.geometry[int(K::Depth)] = geometry(kDepthWidth, kDepthHeight, 2, 70.6f, 60.0f);
  d.geometry[int(K::Color)] = geometry(1920, 1080, 2, 84.1f, 53.8f);
  d.geometry[int(K::Infrared)] = geometry(kDepthWidth, kDepthHeight, 2, 70.6f, 60.0f);
  d.geometry[int(K::LongExposureInfrared)] = geometry(kDepthWidth, kDepthHeight, 2, 70.6f, 60.0f);
  d.geometry[int(K::BodyIndex)] = geometry(kDepthWidth, kDepthHeight, 1, 70.6f, 60.0f);
  // Back to -1, the value a new Device starts with.
  d.last_reader_mask = -1;
}

void signal_locked(Device& d, EventKind kind) {
  // Each subscription of this kind has its event set, whichever object owns it.
  for (const Subscription& s : d.subscriptions)
    if (s.kind == kind) SetEvent(s.event);
}

// Runs `change` under the lock and signals the is-available subscriptions
// when it changed the availability.
template <class Change>
void change_availability(Change change) {
  tzsim::race::RuntimeWork runtime;  // the runtime's thread tells of it
  Device& d = device();
  std::lock_guard<tzsim::race::RuntimeMutex> g(d.lock);
  // For example, with plugged true and open false the sensor is unavailable; unplugging it leaves
  // it unavailable, so nothing is signalled.
  bool before = sensor_available_locked(d);
  change(d);
  if (sensor_available_locked(d) != before) signal_locked(d, EventKind::IsAvailableChanged);
}

}  // namespace

Device& device() {
  // Made once on the first call, and never deleted. restore_defaults_locked runs without the lock
  // because no other code can reach the device yet.
  static Device* d = [] {
    Device* made = new Device;
    restore_defaults_locked(*made);
    return made;
  }();
  return *d;
}

namespace {

// Made when the runtime is loaded, so that the scene knows the camera
// before anything asks the sensor.
[[maybe_unused]] const bool kDeviceMadeAtLoad = (device(), true);

}  // namespace

bool sensor_available_locked(const Device& d) { return d.plugged && d.open; }

void set_device_open_locked(Device& d, bool open) {
  bool before = sensor_available_locked(d);
  d.open = open;
  // For example, closing a plugged, open device makes it unavailable and signals; closing an
  // unplugged one signals nothing.
  if (sensor_available_locked(d) != before) signal_locked(d, EventKind::IsAvailableChanged);
}

void set_device_open(bool open) {
  Device& d = device();
  std::lock_guard<tzsim::race::RuntimeMutex> g(d.lock);
  set_device_open_locked(d, open);
}

HRESULT subscribe(const LedgerEntry* owner, EventKind kind, WAITABLE_HANDLE* handle) {
  // The event is created before the lock is taken; if creation fails, nothing is recorded. handle
  // is written with no null check, so callers pass a valid pointer.
  HANDLE event = tzsim::create_runtime_event(true, false);
  if (!event) return E_OUTOFMEMORY;
  Device& d = device();
  std::lock_guard<tzsim::race::RuntimeMutex> g(d.lock);
  d.subscriptions.push_back(Subscription{event, kind, owner});
  *handle = reinterpret_cast<WAITABLE_HANDLE>(event);
  return S_OK;
}

HRESULT unsubscribe(const LedgerEntry* owner, EventKind kind, WAITABLE_HANDLE handle) {
  HANDLE event = nullptr;
  {
    Device& d = device();
    std::lock_guard<tzsim::race::RuntimeMutex> g(d.lock);
    for (auto it = d.subscriptions.begin(); it != d.subscriptions.end(); ++it) {
      // A subscription is removed only when owner, kind and handle all match. A handle from
      // another object or event kind is left in place and gives E_INVALIDARG.
      if (it->owner == owner && it->kind == kind && reinterpret_cast<WAITABLE_HANDLE>(it->event) == handle) {
        event = it->event;
        d.subscriptions.erase(it);
        break;
      }
    }
  }
  if (!event) return E_INVALIDARG;
  // Closed after the lock is released; only the first match was removed.
  CloseHandle(event);
  return S_OK;
}

bool is_subscribed(const LedgerEntry* owner, EventKind kind, WAITABLE_HANDLE handle) {
  Device& d = device();
  std::lock_guard<tzsim::race::RuntimeMutex> g(d.lock);
  for (const Subscription& s : d.subscriptions)
    if (s.owner == owner && s.kind == kind && reinterpret_cast<WAITABLE_HANDLE>(s.event) == handle) return true;
  return false;
}

void drop_subscriptions(const LedgerEntry* owner) {
  // Handles are gathered under the lock and closed only after it is released.
  std::vector<HANDLE> dropped;
  {
    Device& d = device();
    std::lock_guard<tzsim::race::RuntimeMutex> g(d.lock);
    for (auto it = d.subscriptions.begin(); it != d.subscriptions.end();) {
      if (it->owner == owner) {
        dropped.push_back(it->event);
        it = d.subscriptions.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (dropped.empty()) return;
  // Reports, for example, "<label> freed with 2 subscription(s) still open". owner is dereferenced
  // only when something was dropped.
  runtime().report_problem(owner->label() + " freed with " + std::to_string(dropped.size()) + " subscription(s) still open");
  for (HANDLE h : dropped) CloseHandle(h);
}

}  // namespace tzsensor

namespace tzsim {
namespace sensor {

using tzsensor::Device;
using tzsensor::device;

namespace {

// Runs `f` on the device under its lock; returns what `f` returns.
template <class F>
auto with_device(F f) -> decltype(f(device())) {
  Device& d = device();
  std::lock_guard<tzsim::race::RuntimeMutex> g(d.lock);
  // The lock is held while f runs, and f's result is returned by value.
  return f(d);
}

}  // namespace

void set_plugged(bool plugged) {
  // Goes through change_availability, so unplugging an open sensor signals is-available
  // subscribers.
  tzsensor::change_availability([plugged](Device& d) { d.plugged = plugged; });
}

bool plugged() {
  return with_device([](Device& d) { return d.plugged; });
}

bool sensor_open() {
  return with_device([](Device& d) { return d.open; });
}

void signal_mapping_changed() {
  tzsim::race::RuntimeWork runtime;
  with_device([](Device& d) { tzsensor::signal_locked(d, tzsensor::EventKind::CoordinateMappingChanged); });
}

CameraIntrinsics default_depth_intrinsics() {
  // The published calibration of the depth camera.
  CameraIntrinsics c;
  c.FocalLengthX = 365.456f;
  c.FocalLengthY = 365.456f;
  c.PrincipalPointX = 254.878f;
  c.PrincipalPointY = 205.395f;
  c.RadialDistortionSecondOrder = 0.0905474f;
  c.RadialDistortionFourthOrder = -0.26819f;
  c.RadialDistortionSixthOrder = 0.0950862f;
  return c;
}

void set_depth_intrinsics(const CameraIntrinsics& intrinsics) {
  // Routed through set_intrinsics_locked so the scene's camera changes too. No coordinate-mapping
  // event is set; signal_mapping_changed does that on its own.
  with_device([&](Device& d) { tzsensor::set_intrinsics_locked(d, intrinsics); });
}

void set_capabilities(uint32_t capabilities) {
  with_device([&](Device& d) { d.capabilities = capabilities; });
}

void set_camera_table_entries(uint32_t entries) {
  with_device([&](Device& d) { d.table_entries = entries; });
}

FrameGeometry frame_geometry(FrameKind kind) {
  // kind indexes the five-entry geometry array; a copy is returned.
  return with_device([&](Device& d) { return d.geometry[int(kind)]; });
}

void set_frame_geometry(FrameKind kind, const FrameGeometry& geometry) {
  with_device([&](Device& d) { d.geometry[int(kind)] = geometry; });
}

bool frame_kind_from_name(const std::string& name, FrameKind& kind) {
  static const struct {
    const char* name;
    FrameKind kind;
  } kNames[] = {{"depth", FrameKind::Depth},
                {"color", FrameKind::Color},
                {"infrared", FrameKind::Infrared},
                {"longexposureinfrared", FrameKind::LongExposureInfrared},
                {"bodyindex", FrameKind::BodyIndex}};
  // Names must match exactly and in lower case; "Depth" is not found and leaves kind untouched.
  for (const auto& n : kNames) {
    if (name == n.name) {
      kind = n.kind;
      return true;
    }
  }
  return false;
}

int64_t last_reader_mask() {
  return with_device([](Device& d) { return d.last_reader_mask; });
}

size_t open_subscriptions() {
  // Counts the open subscriptions of every owner and both event kinds.
  return with_device([](Device& d) { return d.subscriptions.size(); });
}

void reset() {
  // The defaults are restored under the availability check. For example, an unplugged but open
  // device becomes available and signals its subscribers.
  tzsensor::change_availability([](Device& d) { tzsensor::restore_defaults_locked(d); });
  // The remaining clean-up runs after the device lock has been released.
  tzsensor::runtime().reset_faults_and_counts();
  tzsensor::runtime().clear_problems();
  tzsensor::reset_audio();
  tzsensor::forget_last_frame_set();
}

}  // namespace sensor
}  // namespace tzsim
