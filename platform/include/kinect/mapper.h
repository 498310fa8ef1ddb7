// The coordinate mapper: the depth camera's calibration and the tables
// derived from it.
#pragma once

#include "kinect/types.h"
#include "win/com.h"

struct ICoordinateMapper : public IUnknown {
  // The handle is signalled whenever the mapping changes; it stays
  // signalled until reset.
  virtual HRESULT STDMETHODCALLTYPE SubscribeCoordinateMappingChanged(WAITABLE_HANDLE* waitableHandle) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnsubscribeCoordinateMappingChanged(WAITABLE_HANDLE waitableHandle) = 0;
  // One (X/Z, Y/Z) pair per depth pixel in row order; the table is the
  // caller's and is freed with CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE GetDepthFrameToCameraSpaceTable(UINT32* tableEntryCount,
                                                                    PointF** tableEntries) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDepthCameraIntrinsics(CameraIntrinsics* cameraIntrinsics) = 0;
};
