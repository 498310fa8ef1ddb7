// Control surface of the simulated sensor runtime (Kinect20.dll), for tests
// and tzhost. The external never includes this; it only sees the runtime's
// interfaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tz_kinect.h"
#include "tzsim/ledger.h"

#define TZSIM_SENSOR_API __attribute__((visibility("default")))

namespace tzsim {
namespace sensor {

// --- Fault injection -----------------------------------------------------
// Every simulated call has a stable name: "GetDefaultKinectSensor" and
// "INTERFACE::METHOD" (for instance "IKinectSensor::Open",
// "ICoordinateMapper::GetDepthCameraIntrinsics"); call_names() lists them.
// A fault applies to the next `count` calls of that name, or to every call
// until cleared when `count` is negative. `target` aims the fault at one
// object: the body of slot `target` (0 .. 5) for the IBody calls; -1 aims it
// at every object. The first `skip` calls that match go through unharmed
// before the fault applies, so a failure can be staged in the middle of a
// walk over the slots. Setting a fault replaces the one before for the same
// name and target; a targeted fault comes before an untargeted one. Unknown
// names and a count of 0 are refused (false).

// The call returns `hr` (a failure normally) and clears its outputs. Calls
// whose output is the caller's own array (GetAndRefreshBodyData) leave it
// as it was.
TZSIM_SENSOR_API bool set_fault(const std::string& call, int32_t hr, int count = -1, int target = -1,
                                unsigned skip = 0);
// The call succeeds but clears its outputs: null interfaces and tables,
// zero numbers, FALSE flags, a zeroed intrinsics record. A call without
// outputs (Open, Close, Unsubscribe...) succeeds without doing anything.
TZSIM_SENSOR_API bool set_null(const std::string& call, int count = -1, int target = -1, unsigned skip = 0);
// Clears every fault of that name, whatever its target.
TZSIM_SENSOR_API bool clear_fault(const std::string& call);
TZSIM_SENSOR_API void clear_faults();
TZSIM_SENSOR_API const std::vector<std::string>& call_names();
TZSIM_SENSOR_API bool is_call_name(const std::string& call);
// How often a call was made since the last reset, faulted calls included.
TZSIM_SENSOR_API unsigned call_count(const std::string& call);

// --- Reference ledger ----------------------------------------------------
// Every object the runtime hands out is in the ledger from its creation.
// References the runtime's own objects hold on each other (a source on its
// sensor, for instance) count too, so everything is at zero once the
// callers have released all they were given.
using LedgerObject = tzsim::LedgerObject;
TZSIM_SENSOR_API int64_t outstanding_references();
TZSIM_SENSOR_API size_t live_objects();
TZSIM_SENSOR_API std::vector<LedgerObject> ledger_live();
// The ledger record of an interface pointer the runtime gave out, live or
// recently freed; false for a pointer the ledger does not know.
TZSIM_SENSOR_API bool ledger_lookup(const void* interface_pointer, LedgerObject& out);
// Misuse seen since the last reset: a Release or AddRef on a freed object,
// a method called on a freed object, an object freed while its
// subscriptions were still open. Freed objects are kept as tombstones so
// that such calls are reported instead of crashing.
TZSIM_SENSOR_API std::vector<std::string> ledger_problems();
// Frame sets (the images of one frame time) still in memory: those a
// frame object still holds, and the last one made. A freed frame's
// tombstone holds none, so a long run stays flat.
TZSIM_SENSOR_API size_t live_frame_sets();

// --- Sensor state ---------------------------------------------------------
// Plugging and unplugging signal every is-available subscription when the
// sensor's availability changes. The sensor reports itself available while
// it is plugged in and open.
TZSIM_SENSOR_API void set_plugged(bool plugged);
TZSIM_SENSOR_API bool plugged();
TZSIM_SENSOR_API bool sensor_open();
// Signals every coordinate-mapping subscription.
TZSIM_SENSOR_API void signal_mapping_changed();
// The depth camera's intrinsics (defaults: the published depth camera
// calibration).
TZSIM_SENSOR_API void set_depth_intrinsics(const CameraIntrinsics& intrinsics);
TZSIM_SENSOR_API CameraIntrinsics default_depth_intrinsics();
// The sensor's camera model for the other simulated runtimes (the faces):
// where a camera-space point lands in the colour image and in the depth
// (and infrared) image with the current calibration, as the coordinate
// mapper maps it but not limited to the image; false behind the camera.
TZSIM_SENSOR_API bool project_to_color(const CameraSpacePoint& point, PointF& pixel);
TZSIM_SENSOR_API bool project_to_depth(const CameraSpacePoint& point, PointF& pixel);
TZSIM_SENSOR_API void set_capabilities(uint32_t capabilities);  // default Vision|Audio|Face
// Entry count of the depth-to-camera table (default 512 x 424).
TZSIM_SENSOR_API void set_camera_table_entries(uint32_t entries);

enum class FrameKind { Depth, Color, Infrared, LongExposureInfrared, BodyIndex };
struct FrameGeometry {
  int width = 0;
  int height = 0;
  unsigned bytes_per_pixel = 0;
  float horizontal_fov = 0;  // degrees
  float vertical_fov = 0;
  float diagonal_fov = 0;
};
TZSIM_SENSOR_API FrameGeometry frame_geometry(FrameKind kind);
TZSIM_SENSOR_API void set_frame_geometry(FrameKind kind, const FrameGeometry& geometry);
TZSIM_SENSOR_API bool frame_kind_from_name(const std::string& name, FrameKind& kind);

// The raw buffer of the last frame made of a kind (colour as YUY2 bytes,
// the others as their 16-bit or 8-bit pixels in memory order); false before
// any frame.
struct RawFrame {
  int width = 0, height = 0;
  std::vector<uint8_t> bytes;
};
TZSIM_SENSOR_API bool last_frame(FrameKind kind, RawFrame& out);

// The mask of the last OpenMultiSourceFrameReader call since the last
// reset (-1 before any).
TZSIM_SENSOR_API int64_t last_reader_mask();
// Subscriptions (is-available and coordinate-mapping) not yet unsubscribed.
TZSIM_SENSOR_API size_t open_subscriptions();

// Back to a plugged-in healthy sensor with the default state; clears the
// faults, the call counts, the ledger's problems and the last reader mask.
// Objects still held keep working, and an open sensor stays open.
TZSIM_SENSOR_API void reset();

}  // namespace sensor
}  // namespace tzsim
