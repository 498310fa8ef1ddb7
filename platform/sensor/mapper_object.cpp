// The coordinate mapper: the depth camera's calibration and the
// depth-to-camera table made from it.
#include <cstdint>

#include "camera_table.h"
#include "faults.h"
#include "objects.h"

namespace tzsensor {

CoordinateMapperObject::CoordinateMapperObject(KinectSensorObject* sensor)
    : ComObject("ICoordinateMapper"), sensor_(sensor) {
  sensor_->AddRef();
}

void CoordinateMapperObject::on_final_release() {
  {
    Device& d = device();
    std::lock_guard<std::mutex> g(d.lock);
    if (sensor_->mapper == this) sensor_->mapper = nullptr;
  }
  drop_subscriptions(this);
  sensor_->Release();
}

HRESULT CoordinateMapperObject::SubscribeCoordinateMappingChanged(WAITABLE_HANDLE* waitableHandle) {
  Gate gate = enter(this, "ICoordinateMapper::SubscribeCoordinateMappingChanged");
  if (waitableHandle) *waitableHandle = 0;
  if (!gate.proceed()) return gate.result();
  if (!waitableHandle) return E_POINTER;
  return subscribe(this, EventKind::CoordinateMappingChanged, waitableHandle);
}

HRESULT CoordinateMapperObject::UnsubscribeCoordinateMappingChanged(WAITABLE_HANDLE waitableHandle) {
  Gate gate = enter(this, "ICoordinateMapper::UnsubscribeCoordinateMappingChanged");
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
    std::lock_guard<std::mutex> g(d.lock);
    intrinsics = d.intrinsics;
    entries = d.table_entries;
  }
  if (entries == 0) return S_OK;
  if (entries > SIZE_MAX / sizeof(PointF)) return E_OUTOFMEMORY;
  // The caller frees the table with the COM task allocator.
  auto* table = static_cast<PointF*>(CoTaskMemAlloc(entries * sizeof(PointF)));
  if (!table) return E_OUTOFMEMORY;
  compute_camera_table(intrinsics, table, entries);
  *tableEntryCount = entries;
  *tableEntries = table;
  return S_OK;
}

HRESULT CoordinateMapperObject::GetDepthCameraIntrinsics(CameraIntrinsics* cameraIntrinsics) {
  return answer(this, "ICoordinateMapper::GetDepthCameraIntrinsics", cameraIntrinsics, [] {
    Device& d = device();
    std::lock_guard<std::mutex> g(d.lock);
    return d.intrinsics;
  });
}

// Point and frame mappings: not simulated yet.
HRESULT CoordinateMapperObject::MapCameraPointToDepthSpace(CameraSpacePoint, DepthSpacePoint*) { return E_NOTIMPL; }
HRESULT CoordinateMapperObject::MapCameraPointToColorSpace(CameraSpacePoint, ColorSpacePoint*) { return E_NOTIMPL; }
HRESULT CoordinateMapperObject::MapDepthPointToCameraSpace(DepthSpacePoint, UINT16, CameraSpacePoint*) {
  return E_NOTIMPL;
}
HRESULT CoordinateMapperObject::MapDepthPointToColorSpace(DepthSpacePoint, UINT16, ColorSpacePoint*) {
  return E_NOTIMPL;
}
HRESULT CoordinateMapperObject::MapDepthFrameToColorSpace(UINT, const UINT16*, UINT, ColorSpacePoint*) {
  return E_NOTIMPL;
}
HRESULT CoordinateMapperObject::MapDepthFrameToCameraSpace(UINT, const UINT16*, UINT, CameraSpacePoint*) {
  return E_NOTIMPL;
}
HRESULT CoordinateMapperObject::MapColorFrameToDepthSpace(UINT, const UINT16*, UINT, DepthSpacePoint*) {
  return E_NOTIMPL;
}

}  // namespace tzsensor
