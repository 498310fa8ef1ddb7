// Frames of the multi-source reader: references, the frames they acquire,
// their buffers, and the body frame with its bodies.
#pragma once

#include "kinect/types.h"
#include "win/com.h"

enum _HandState {
  HandState_Unknown = 0,
  HandState_NotTracked = 1,
  HandState_Open = 2,
  HandState_Closed = 3,
  HandState_Lasso = 4
};
typedef int HandState;

enum _TrackingConfidence { TrackingConfidence_Low = 0, TrackingConfidence_High = 1 };
typedef int TrackingConfidence;

// Edges of the field of view a body crosses, as bits.
enum _FrameEdges {
  FrameEdge_None = 0,
  FrameEdge_Right = 0x1,
  FrameEdge_Left = 0x2,
  FrameEdge_Top = 0x4,
  FrameEdge_Bottom = 0x8
};
typedef DWORD FrameEdges;

// Buffers handed out by AccessUnderlyingBuffer stay valid while the frame
// is held; the capacity counts elements (bytes for the raw colour frame).
struct IDepthFrame : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AccessUnderlyingBuffer(UINT* capacity, UINT16** buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RelativeTime(INT64* relativeTime) = 0;
};

// The raw colour frame: YUY2, 2 bytes per pixel.
struct IColorFrame : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AccessRawUnderlyingBuffer(UINT* capacity, BYTE** buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RelativeTime(INT64* relativeTime) = 0;
};

struct IInfraredFrame : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AccessUnderlyingBuffer(UINT* capacity, UINT16** buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RelativeTime(INT64* relativeTime) = 0;
};

struct ILongExposureInfraredFrame : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AccessUnderlyingBuffer(UINT* capacity, UINT16** buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RelativeTime(INT64* relativeTime) = 0;
};

// 255 marks a pixel that belongs to no body; 0..5 name a body slot.
struct IBodyIndexFrame : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AccessUnderlyingBuffer(UINT* capacity, BYTE** buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RelativeTime(INT64* relativeTime) = 0;
};

// One body slot. It answers from the data of its last refresh.
struct IBody : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetJoints(UINT capacity, Joint* joints) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetJointOrientations(UINT capacity, JointOrientation* jointOrientations) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsRestricted(BOOLEAN* isRestricted) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsTracked(BOOLEAN* tracked) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TrackingId(UINT64* trackingId) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ClippedEdges(DWORD* clippedEdges) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HandLeftState(HandState* handState) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HandLeftConfidence(TrackingConfidence* confidence) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HandRightState(HandState* handState) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HandRightConfidence(TrackingConfidence* confidence) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Lean(PointF* amount) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LeanTrackingState(TrackingState* trackingState) = 0;
};

struct IBodyFrame : public IUnknown {
  // Fills each null entry of `bodies` with a new body (the caller's
  // reference) and refreshes the bodies already there.
  virtual HRESULT STDMETHODCALLTYPE GetAndRefreshBodyData(UINT capacity, IBody** bodies) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FloorClipPlane(Vector4* floorClipPlane) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RelativeTime(INT64* relativeTime) = 0;
};

struct IDepthFrameReference : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AcquireFrame(IDepthFrame** depthFrame) = 0;
};
struct IColorFrameReference : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AcquireFrame(IColorFrame** colorFrame) = 0;
};
struct IInfraredFrameReference : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AcquireFrame(IInfraredFrame** infraredFrame) = 0;
};
struct ILongExposureInfraredFrameReference : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AcquireFrame(ILongExposureInfraredFrame** longExposureInfraredFrame) = 0;
};
struct IBodyIndexFrameReference : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AcquireFrame(IBodyIndexFrame** bodyIndexFrame) = 0;
};
struct IBodyFrameReference : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AcquireFrame(IBodyFrame** bodyFrame) = 0;
};

// One moment of every kind the reader was opened for. A kind outside the
// reader's mask gives a null reference with S_OK.
struct IMultiSourceFrame : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_DepthFrameReference(IDepthFrameReference** depthFrameReference) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ColorFrameReference(IColorFrameReference** colorFrameReference) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_InfraredFrameReference(IInfraredFrameReference** infraredFrameReference) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LongExposureInfraredFrameReference(
      ILongExposureInfraredFrameReference** longExposureInfraredFrameReference) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BodyIndexFrameReference(IBodyIndexFrameReference** bodyIndexFrameReference) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BodyFrameReference(IBodyFrameReference** bodyFrameReference) = 0;
};
