// The Jitter side of an open sensor: body, joint and filter arrays, the
// coordinate mapper with its change subscription and the depth-to-camera
// table, and their release.
#include <cstdint>
#include <cstdlib>
#include <new>

#include "common/symbols.h"
#include "frames/aligned_buffer.h"
#include "frames/ray_planes.h"
#include "frames/world_transform.h"
#include "object/jit_tz_orvane.h"
#include "object/max_jit_tz_orvane.h"
#include "tracking/holt_joint_filter.h"

namespace {

// Host memory takes sizes as a 32-bit count of bytes.
constexpr uint64_t kLargestOpenBlock = INT32_MAX;

// Zeroed host memory for `count` items of `size` bytes; null when it does
// not fit.
void* new_cleared_open(int32_t count, size_t size) {
  const uint64_t bytes = static_cast<uint64_t>(count) * size;
  if (count < 1 || bytes > kLargestOpenBlock) return nullptr;
  return sysmem_newptrclear(static_cast<long>(bytes));
}

// Slots of a host block of pointers; counted from the block itself, so a
// release never walks past what was allocated.
long slots_of(void* block) { return sysmem_ptrsize(block) / static_cast<long>(sizeof(void*)); }

void notify_open_wrapper(t_jit_tz_orvane* x, t_symbol* name) {
  if (x->maxwrapper) notify_attr_modified(x->maxwrapper, name);
}

// Releases whatever of the open state is held, in close order, and clears
// it. Serves close and an open that stopped part-way.
void release_sensor_side(t_jit_tz_orvane* x) {
  if (x->bodies) {
    // Every runtime interface begins with IUnknown's slots (the COM layout).
    for (long i = slots_of(x->bodies) - 1; i >= 0; --i)
      if (x->bodies[i]) reinterpret_cast<IUnknown*>(x->bodies[i])->Release();
    sysmem_freeptr(x->bodies);
    x->bodies = nullptr;
  }
  std::free(x->joints);
  x->joints = nullptr;
  sysmem_freeptr(x->rawjoints);
  x->rawjoints = nullptr;
  if (x->jointfilters) {
    for (long i = slots_of(x->jointfilters) - 1; i >= 0; --i)
      if (x->jointfilters[i]) x->jointfilters[i]->Release();
    sysmem_freeptr(x->jointfilters);
    x->jointfilters = nullptr;
  }
  sysmem_freeptr(x->trackingids);
  x->trackingids = nullptr;
  sysmem_freeptr(x->jointsincamera);
  x->jointsincamera = nullptr;
  if (x->coordmapchanged) {
    if (x->coordmapper) x->coordmapper->UnsubscribeCoordinateMappingChanged(x->coordmapchanged);
    x->coordmapchanged = 0;
  }
  if (x->cameratable) {
    CoTaskMemFree(x->cameratable);
    x->cameratable = nullptr;
  }
  free_aligned_buffer(&x->rayplanes);
  x->rayplanesready = false;
  if (ICoordinateMapper* mapper = x->coordmapper) {
    x->coordmapper = nullptr;
    mapper->Release();
  }
}

// The open steps; on false the caller releases what they left.
bool open_sensor_side(t_jit_tz_orvane* x) {
  if ((x->depthonlyplayers & 2) && x->align == 0) {
    object_error(reinterpret_cast<t_object*>(x), "Filter of colormap by player indices requires alignment");
    return false;
  }
  if (x->colormap == 3 && x->colortype != _jit_sym_char) {
    object_error(reinterpret_cast<t_object*>(x), "colormap=UYVY requires colortype=char");
    return false;
  }

  const int32_t count = x->bodycount;
  if (count < 1) return false;
  x->bodies = static_cast<IBody**>(new_cleared_open(count, sizeof(IBody*)));
  if (!x->bodies) return false;
  const uint64_t jointBytes = static_cast<uint64_t>(count) * JointType_Count * sizeof(Joint);
  if (jointBytes > kLargestOpenBlock) return false;
  x->joints = static_cast<Joint*>(std::calloc(1, static_cast<size_t>(jointBytes)));
  if (!x->joints) return false;
  x->rawjoints = static_cast<CameraSpacePoint*>(new_cleared_open(count, JointType_Count * sizeof(CameraSpacePoint)));
  if (!x->rawjoints) return false;
  x->jointfilters = static_cast<HoltDoubleExpFilterJoints**>(new_cleared_open(count, sizeof(HoltDoubleExpFilterJoints*)));
  if (!x->jointfilters) return false;

  const float* s = x->smoothing;
  for (int32_t i = count - 1; i >= 0; --i) {
    auto* filter = new (std::nothrow) HoltDoubleExpFilterJoints();
    if (!filter) return false;
    filter->Init(s[0], s[1], s[2], s[3], s[4]);
    x->jointfilters[i] = filter;
  }

  x->trackingids = static_cast<uint64_t*>(new_cleared_open(count, sizeof(uint64_t)));
  if (!x->trackingids) return false;
  // No slot holds camera-space joints yet.
  x->jointsincamera = static_cast<char*>(new_cleared_open(count, sizeof(char)));
  if (!x->jointsincamera) return false;

  IKinectSensor* sensor = x->maxwrapper ? x->maxwrapper->sensor : nullptr;
  if (!sensor) return false;
  if (FAILED(sensor->get_CoordinateMapper(&x->coordmapper)) || !x->coordmapper) return false;
  WAITABLE_HANDLE changed = 0;
  const HRESULT subscribed = x->coordmapper->SubscribeCoordinateMappingChanged(&changed);
  if (FAILED(subscribed)) return false;
  x->coordmapchanged = changed;
  if (!x->coordmapchanged) return false;
  // Without memory for the prepared rays the kernel lays each row out itself
  // (a failed allocation leaves any earlier buffer, freed here).
  const size_t planeBytes = ray_planes_floats(512 * 424) * sizeof(float);
  if (FAILED(realloc_aligned_buffer(&x->rayplanes, planeBytes))) free_aligned_buffer(&x->rayplanes);
  if (FAILED(jit_tz_orvane_load_coordmap(x))) return false;
  return true;
}

}  // namespace

bool jit_tz_orvane_open(t_jit_tz_orvane* x) {
  if (!x) return false;
  if (x->isopen) return true;
  if (!open_sensor_side(x)) {
    release_sensor_side(x);
    return false;
  }

  x->tilt = 0;
  x->elevation = 0;
  x->accel[0] = 0.0f;
  x->accel[1] = -1.0f;
  x->accel[2] = 0.0f;
  x->isopen = 1;
  for (float& f : x->floor) f = 0.0f;
  if (x->xform) transform_block_reset_gravity(x->xform);

  notify_open_wrapper(x, g_sym_elevation);
  notify_open_wrapper(x, g_sym_accel);
  notify_open_wrapper(x, g_sym_floor);
  return true;
}

void jit_tz_orvane_close(t_jit_tz_orvane* x) {
  if (!x || !x->isopen) return;
  x->isopen = 0;
  release_sensor_side(x);
}
