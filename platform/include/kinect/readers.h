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

// A reader of the body frames alone.
struct IBodyFrameReader : public IUnknown {
  // The newest body frame; fails with E_PENDING while no new frame has
  // arrived since the last one this reader gave.
  virtual HRESULT STDMETHODCALLTYPE AcquireLatestFrame(IBodyFrame** bodyFrame) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsPaused(BOOLEAN* isPaused) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsPaused(BOOLEAN isPaused) = 0;
};
