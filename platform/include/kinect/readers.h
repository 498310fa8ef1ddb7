// The multi-source frame reader.
#pragma once

#include "kinect/types.h"
#include "win/com.h"

#include "kinect/frames.h"

struct IMultiSourceFrameReader : public IUnknown {
  // The newest frame of the enabled kinds; fails with E_PENDING while no
  // new frame has arrived.
  virtual HRESULT STDMETHODCALLTYPE AcquireLatestFrame(IMultiSourceFrame** multiSourceFrame) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FrameSourceTypes(DWORD* enabledFrameSourceTypes) = 0;
};
