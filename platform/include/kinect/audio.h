// The audio source's beams: beam lists, the beam frame reader and its
// events, beam frames with their sub-frames of float samples, and the bodies
// the runtime correlates with the sound.
#pragma once

#include "kinect/types.h"
#include "win/com.h"
#include "win/stream.h"

struct IAudioBodyCorrelation : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_BodyTrackingId(UINT64* trackingId) = 0;
};

// 16 ms of mono 32-bit float samples at 16 kHz, and where they came from.
struct IAudioBeamSubFrame : public IUnknown {
  // The sub-frame's own bytes; valid while the sub-frame is held.
  virtual HRESULT STDMETHODCALLTYPE AccessUnderlyingBuffer(UINT* capacity, BYTE** buffer) = 0;
  // Radians; 0 straight ahead of the sensor.
  virtual HRESULT STDMETHODCALLTYPE get_BeamAngle(float* beamAngle) = 0;
  // 0 to 1.
  virtual HRESULT STDMETHODCALLTYPE get_BeamAngleConfidence(float* beamAngleConfidence) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AudioBodyCorrelationCount(UINT* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAudioBodyCorrelation(UINT index, IAudioBodyCorrelation** correlation) = 0;
};

struct IAudioBeamFrame : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_SubFrameCount(UINT* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSubFrame(UINT subFrameIndex, IAudioBeamSubFrame** subFrame) = 0;
};

// One frame per beam, all covering the same time.
struct IAudioBeamFrameList : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_BeamCount(UINT* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenAudioBeamFrame(UINT index, IAudioBeamFrame** audioBeamFrame) = 0;
};

struct IAudioBeamFrameReference : public IUnknown {
  // The frames, or a failure once newer frames have replaced them.
  virtual HRESULT STDMETHODCALLTYPE AcquireBeamFrames(IAudioBeamFrameList** audioBeamFrameList) = 0;
};

struct IAudioBeamFrameArrivedEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_FrameReference(IAudioBeamFrameReference** audioBeamFrameReference) = 0;
};

struct IAudioBeamFrameReader : public IUnknown {
  // The handle is signalled once for each frame that arrives.
  virtual HRESULT STDMETHODCALLTYPE SubscribeFrameArrived(WAITABLE_HANDLE* waitableHandle) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnsubscribeFrameArrived(WAITABLE_HANDLE waitableHandle) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFrameArrivedEventData(WAITABLE_HANDLE waitableHandle,
                                                             IAudioBeamFrameArrivedEventArgs** eventData) = 0;
};

struct IAudioBeam : public IUnknown {
  // The beam's samples as a byte stream (float32, 16 kHz, mono) from now
  // on, with a read position of its own.
  virtual HRESULT STDMETHODCALLTYPE OpenInputStream(IStream** stream) = 0;
};

struct IAudioBeamList : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_BeamCount(UINT* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenAudioBeam(UINT index, IAudioBeam** audioBeam) = 0;
};
