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

  // Point mappings. An unmappable point (no depth, off the frame, in an
  // occlusion shadow) comes back as -infinity with S_OK.
  virtual HRESULT STDMETHODCALLTYPE MapCameraPointToDepthSpace(CameraSpacePoint cameraPoint,
                                                               DepthSpacePoint* depthPoint) = 0;
  virtual HRESULT STDMETHODCALLTYPE MapCameraPointToColorSpace(CameraSpacePoint cameraPoint,
                                                               ColorSpacePoint* colorPoint) = 0;
  virtual HRESULT STDMETHODCALLTYPE MapDepthPointToCameraSpace(DepthSpacePoint depthPoint, UINT16 depth,
                                                               CameraSpacePoint* cameraPoint) = 0;
  virtual HRESULT STDMETHODCALLTYPE MapDepthPointToColorSpace(DepthSpacePoint depthPoint, UINT16 depth,
                                                              ColorSpacePoint* colorPoint) = 0;

  // Whole-frame mappings over a depth frame of depthPointCount values.
  virtual HRESULT STDMETHODCALLTYPE MapDepthFrameToColorSpace(UINT depthPointCount, const UINT16* depthFrameData,
                                                              UINT colorPointCount,
                                                              ColorSpacePoint* colorSpacePoints) = 0;
  virtual HRESULT STDMETHODCALLTYPE MapDepthFrameToCameraSpace(UINT depthPointCount, const UINT16* depthFrameData,
                                                               UINT cameraPointCount,
                                                               CameraSpacePoint* cameraSpacePoints) = 0;
  virtual HRESULT STDMETHODCALLTYPE MapColorFrameToDepthSpace(UINT depthDataPointCount, const UINT16* depthFrameData,
                                                              UINT depthPointCount,
                                                              DepthSpacePoint* depthSpacePoints) = 0;
};
