// The coordinate mapper: the depth camera's calibration and the
// depth-to-camera table made from it.
#include <cstdint>
#include <cstring>
#include <limits>

#include "tzsim/race.h"
#include "camera_table.h"
#include "cameras.h"
#include "mapping.h"
#include "objects.h"
#include "runtime.h"

namespace tzsensor {

// The reference taken on the sensor keeps it alive as long as the mapper; on_final_release gives
// it back.
CoordinateMapperObject::CoordinateMapperObject(KinectSensorObject* sensor)
    : ComObject("ICoordinateMapper"), sensor_(sensor) {
  sensor_->AddRef();
}

void CoordinateMapperObject::on_final_release() {
  {
    Device& d = device();
    std::lock_guard<tzsim::race::RuntimeMutex> g(d.lock);
    // The sensor's cached pointer is cleared only if it still points at this mapper, and under the
    // device lock, so the sensor stops handing it out.
    if (sensor_->mapper == this) sensor_->mapper = nullptr;
  }
  drop_subscriptions(this);
  // Released last, because the steps above still use sensor_.
  sensor_->Release();
}

HRESULT CoordinateMapperObject::SubscribeCoordinateMappingChanged(WAITABLE_HANDLE* waitableHandle) {
  Gate gate = enter(this, "ICoordinateMapper::SubscribeCoordinateMappingChanged");
  // Cleared before the gate, so a faulted call hands back a 0 handle.
  if (waitableHandle) *waitableHandle = 0;
  if (!gate.proceed()) return gate.result();
  if (!waitableHandle) return E_POINTER;
  return subscribe(this, EventKind::CoordinateMappingChanged, waitableHandle);
}

HRESULT CoordinateMapperObject::UnsubscribeCoordinateMappingChanged(WAITABLE_HANDLE waitableHandle) {
  Gate gate = enter(this, "ICoordinateMapper::UnsubscribeCoordinateMappingChanged");
  // This call has no output, so nothing is cleared before the gate.
  if (!gate.proceed()) return gate.result();
  return unsubscribe(this, EventKind::CoordinateMappingChanged, waitableHandle);
}

HRESULT CoordinateMapperObject::GetDepthFrameToCameraSpaceTable(UINT32* tableEntryCount, PointF** tableEntries) {
  Gate gate = enter(this, "ICoordinateMapper::GetDepthFrameToCameraSpaceTable");
  if (tableEntryCount) *tableEntryCount = 0;
  if (tableEntries) *tableEntries = nullptr;
  if (!gate.proceed()) return gate.result();
  if (!tableEntryCount || !tableEntries) return E_POINTER;
  CameraIntrinsics intrinsics;
  uint32_t entries;
  {
    Device& d = device();
    std::lock_guard<tzsim::race::RuntimeMutex> g(d.lock);
    intrinsics = d.intrinsics;
    entries = d.table_entries;
  }
  // With zero entries the caller gets S_OK with the 0 count and null table already set.
  if (entries == 0) return S_OK;
  // Only a 32-bit process can overflow here.
  if (static_cast<size_t>(entries) > std::numeric_limits<size_t>::max() / sizeof(PointF)) return E_OUTOFMEMORY;
  // The caller frees the table with the COM task allocator.
  auto* table = static_cast<PointF*>(CoTaskMemAlloc(entries * sizeof(PointF)));
  if (!table) return E_OUTOFMEMORY;
  compute_camera_table(intrinsics, table, entries);
  *tableEntryCount = entries;
  *tableEntries = table;
  return S_OK;
}

HRESULT CoordinateMapperObject::GetDepthCameraIntrinsics(CameraIntrinsics* cameraIntrinsics) {
  // The intrinsics record is copied under the device lock and returned by value.
  return answer(this, "ICoordinateMapper::GetDepthCameraIntrinsics", cameraIntrinsics, [] {
    Device& d = device();
    std::lock_guard<tzsim::race::RuntimeMutex> g(d.lock);
    return d.intrinsics;
  });
}

namespace {

// Returns a copy, so a mapping uses one calibration throughout even if it is changed meanwhile.
CameraIntrinsics current_intrinsics() {
  Device& d = device();
  std::lock_guard<tzsim::race::RuntimeMutex> g(d.lock);
  return d.intrinsics;
}

// A point mapping: the gate, then one answer.
template <class Out, class Map>
HRESULT map_point(const LedgerEntry* self, const char* call, Out* out, Map map) {
  // The lambda captures by reference and passes a fresh intrinsics copy to map.
  return answer(self, call, out, [&] { return map(current_intrinsics()); });
}

// A frame mapping over the depth frame: counts checked, outputs zeroed when
// faulted.
template <class Out, class Map>
HRESULT map_frame(const LedgerEntry* self, const char* call, UINT depth_count, const UINT16* depth,
                  UINT out_count, UINT expected_out, Out* out, Map map) {
  Gate gate = enter(self, call);
  // The sizes are checked before the gate so a faulted call zeroes the output only when it has the
  // expected count. With a wrong count, the caller's memory is left untouched.
  bool sizes = depth_count == kDepthPixels && out_count == expected_out;
  if (!gate.proceed()) {
    if (out && sizes) std::memset(static_cast<void*>(out), 0, size_t(out_count) * sizeof(Out));
    return gate.result();
  }
  // Null pointers are checked before sizes, so a null array with a wrong count gives E_POINTER.
  if (!depth || !out) return E_POINTER;
  if (!sizes) return E_INVALIDARG;
  map(current_intrinsics(), depth, out);
  return S_OK;
}

}  // namespace

HRESULT CoordinateMapperObject::MapCameraPointToDepthSpace(CameraSpacePoint cameraPoint, DepthSpacePoint* depthPoint) {
  return map_point(this, "ICoordinateMapper::MapCameraPointToDepthSpace", depthPoint,
                   [&](const CameraIntrinsics& ci) { return camera_point_to_depth(ci, cameraPoint); });
}

HRESULT CoordinateMapperObject::MapCameraPointToColorSpace(CameraSpacePoint cameraPoint, ColorSpacePoint* colorPoint) {
  // The colour mapping ignores the intrinsics argument, so changing the depth calibration does not
  // change its result.
  return map_point(this, "ICoordinateMapper::MapCameraPointToColorSpace", colorPoint,
                   [&](const CameraIntrinsics&) { return camera_point_to_color(cameraPoint); });
}

HRESULT CoordinateMapperObject::MapDepthPointToCameraSpace(DepthSpacePoint depthPoint, UINT16 depth,
                                                           CameraSpacePoint* cameraPoint) {
  return map_point(this, "ICoordinateMapper::MapDepthPointToCameraSpace", cameraPoint,
                   [&](const CameraIntrinsics& ci) { return depth_point_to_camera(ci, depthPoint, depth); });
}

HRESULT CoordinateMapperObject::MapDepthPointToColorSpace(DepthSpacePoint depthPoint, UINT16 depth,
                                                          ColorSpacePoint* colorPoint) {
  return map_point(this, "ICoordinateMapper::MapDepthPointToColorSpace", colorPoint,
                   [&](const CameraIntrinsics& ci) { return depth_point_to_color(ci, depthPoint, depth); });
}

HRESULT CoordinateMapperObject::MapDepthFrameToColorSpace(UINT depthPointCount, const UINT16* depthFrameData,
                                                          UINT colorPointCount, ColorSpacePoint* colorSpacePoints) {
  // One colour point is written for each of the kDepthPixels depth pixels.
  return map_frame(this, "ICoordinateMapper::MapDepthFrameToColorSpace", depthPointCount, depthFrameData,
                   colorPointCount, kDepthPixels, colorSpacePoints, depth_frame_to_color);
}

HRESULT CoordinateMapperObject::MapDepthFrameToCameraSpace(UINT depthPointCount, const UINT16* depthFrameData,
                                                           UINT cameraPointCount, CameraSpacePoint* cameraSpacePoints) {
  return map_frame(this, "ICoordinateMapper::MapDepthFrameToCameraSpace", depthPointCount, depthFrameData,
                   cameraPointCount, kDepthPixels, cameraSpacePoints, depth_frame_to_camera);
}

HRESULT CoordinateMapperObject::MapColorFrameToDepthSpace(UINT depthDataPointCount, const UINT16* depthFrameData,
                                                          UINT depthPointCount, DepthSpacePoint* depthSpacePoints) {
  // The input is still a depth frame, but the output holds one depth point per colour pixel
  // (kColorPixels).
  return map_frame(this, "ICoordinateMapper::MapColorFrameToDepthSpace", depthDataPointCount, depthFrameData,
                   depthPointCount, kColorPixels, depthSpacePoints, color_frame_to_depth);
}

}  // namespace tzsensor

namespace tzsim {
namespace sensor {

bool project_to_color(const CameraSpacePoint& point, PointF& pixel) {
  double column, row;
  // `pixel` is left untouched when the helper reports false.
  if (!tzsensor::camera_to_color_pixel(point.X, point.Y, point.Z, column, row)) return false;
  pixel = PointF{float(column), float(row)};
  return true;
}

bool project_to_depth(const CameraSpacePoint& point, PointF& pixel) {
  double column, row;
  // Uses the current depth calibration, unlike the colour projection above.
  if (!tzsensor::camera_to_depth_pixel(tzsensor::current_intrinsics(), point.X, point.Y, point.Z, column, row))
    return false;
  pixel = PointF{float(column), float(row)};
  return true;
}

}  // namespace sensor
}  // namespace tzsim
