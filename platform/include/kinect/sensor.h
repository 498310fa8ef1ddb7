// The sensor: opening it, its availability, and the way to its sources,
// readers and coordinate mapper.
#pragma once

#include "kinect/mapper.h"
#include "kinect/readers.h"
#include "kinect/sources.h"
#include "kinect/types.h"
#include "win/com.h"

// Gives the runtime's exported entry point default visibility, so it stays reachable from the
// shared library under hidden-by-default builds.
#define KINECT_RUNTIME_API __attribute__((visibility("default")))

// The payload of an availability change. Fetch it with GetIsAvailableChangedEventData, using the
// handle that SubscribeIsAvailableChanged returned.
struct IIsAvailableChangedEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsAvailable(BOOLEAN* isAvailable) = 0;
};

struct IKinectSensor : public IUnknown {
  // The handle is signalled whenever the sensor's availability changes.
  virtual HRESULT STDMETHODCALLTYPE SubscribeIsAvailableChanged(WAITABLE_HANDLE* waitableHandle) = 0;
  // Takes the same handle the subscription produced, which ends that subscription.
  virtual HRESULT STDMETHODCALLTYPE UnsubscribeIsAvailableChanged(WAITABLE_HANDLE waitableHandle) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIsAvailableChangedEventData(WAITABLE_HANDLE waitableHandle,
                                                                   IIsAvailableChangedEventArgs** eventData) = 0;
  // Open and Close form a pair on the one sensor object that GetDefaultKinectSensor returns.
  virtual HRESULT STDMETHODCALLTYPE Open() = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsAvailable(BOOLEAN* isAvailable) = 0;
  // A bit set of KinectCapabilities values. For example, 0x7 means Vision, Audio and Face
  // together.
  virtual HRESULT STDMETHODCALLTYPE get_KinectCapabilities(KinectCapabilities* capabilities) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ColorFrameSource(IColorFrameSource** colorFrameSource) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DepthFrameSource(IDepthFrameSource** depthFrameSource) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BodyFrameSource(IBodyFrameSource** bodyFrameSource) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BodyIndexFrameSource(IBodyIndexFrameSource** bodyIndexFrameSource) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_InfraredFrameSource(IInfraredFrameSource** infraredFrameSource) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LongExposureInfraredFrameSource(
      ILongExposureInfraredFrameSource** longExposureInfraredFrameSource) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AudioSource(IAudioSource** audioSource) = 0;
  // enabledFrameSourceTypes is a FrameSourceTypes mask. For example, Depth | Body = 0x8 | 0x20 =
  // 0x28. Frames from this reader return null references for any kind outside the mask.
  virtual HRESULT STDMETHODCALLTYPE OpenMultiSourceFrameReader(DWORD enabledFrameSourceTypes,
                                                               IMultiSourceFrameReader** multiSourceFrameReader) = 0;
  // The mapper converts between camera, depth and colour spaces using the depth camera's
  // calibration.
  virtual HRESULT STDMETHODCALLTYPE get_CoordinateMapper(ICoordinateMapper** coordinateMapper) = 0;
};

extern "C" {
// The one sensor of the machine, with a reference for the caller.
KINECT_RUNTIME_API HRESULT WINAPI GetDefaultKinectSensor(IKinectSensor** defaultKinectSensor);
}
