// Frame sources and their frame descriptions, the body source and the
// audio source.
#pragma once

#include "kinect/audio.h"
#include "kinect/types.h"
#include "win/com.h"

struct IFrameDescription : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Width(int* width) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Height(int* height) = 0;
  // Fields of view in degrees.
  virtual HRESULT STDMETHODCALLTYPE get_HorizontalFieldOfView(float* horizontalFieldOfView) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_VerticalFieldOfView(float* verticalFieldOfView) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DiagonalFieldOfView(float* diagonalFieldOfView) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LengthInPixels(unsigned int* lengthInPixels) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BytesPerPixel(unsigned int* bytesPerPixel) = 0;
};

struct IDepthFrameSource : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_FrameDescription(IFrameDescription** frameDescription) = 0;
};

// The colour source describes its raw frames (two bytes per pixel).
struct IColorFrameSource : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_FrameDescription(IFrameDescription** rawFrameDescription) = 0;
};

struct IInfraredFrameSource : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_FrameDescription(IFrameDescription** frameDescription) = 0;
};

struct ILongExposureInfraredFrameSource : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_FrameDescription(IFrameDescription** frameDescription) = 0;
};

struct IBodyIndexFrameSource : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_FrameDescription(IFrameDescription** frameDescription) = 0;
};

struct IBodyFrameReader;

struct IBodyFrameSource : public IUnknown {
  // Number of body slots of every body frame.
  virtual HRESULT STDMETHODCALLTYPE get_BodyCount(INT32* bodyCount) = 0;
  // A reader of body frames alone, independent of any multi-source reader.
  virtual HRESULT STDMETHODCALLTYPE OpenReader(IBodyFrameReader** reader) = 0;
};

struct IAudioSource : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_SubFrameLengthInBytes(UINT32* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AudioBeams(IAudioBeamList** audioBeamList) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenReader(IAudioBeamFrameReader** reader) = 0;
};
