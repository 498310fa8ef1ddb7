// The face step of open: the face worker, the wrapper's copies of its
// records, the face-model buffers and the message atoms; and the releases
// of what only the face step knows how to give back.
#include <new>

#include "object/jit_tz_orvane.h"
#include "object/max_jit_tz_orvane.h"
#include "object/max_open_steps.h"
#include "tracking/kinect2_face_tracking.h"

namespace {

constexpr uint64_t kLargestFacesBlock = INT32_MAX;

template <class T>
T* new_cleared_faces(int64_t count) {
  if (count < 1) return nullptr;
  const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(T);
  if (bytes > kLargestFacesBlock) return nullptr;
  return static_cast<T*>(sysmem_newptrclear(static_cast<long>(bytes)));
}

bool wants_hd(const t_max_jit_tz_orvane* x) {
  return x->facesuau != 0 || x->face2dpoints == 3 || x->facecolors != 0 || x->face3dmodel >= 3;
}

// The model's geometry as the worker read it at its Init.
HRESULT read_face_model(t_max_jit_tz_orvane* x) {
  Kinect2FaceTracking* tracker = x->facetracker;
  systhread_mutex_lock(tracker->mutex);
  HRESULT hr = S_OK;
  if (!tracker->sensor || !tracker->triangles) {
    hr = kHrIllegalMethodCall;
  } else {
    x->facevertexcount = tracker->vertexcount;
    x->facetrianglecount = tracker->trianglecount;
    x->facetriangles = tracker->triangles;
  }
  systhread_mutex_unlock(tracker->mutex);
  return hr;
}

}  // namespace

HRESULT max_jit_tz_orvane_open_faces(t_max_jit_tz_orvane* x) {
  const int32_t slots = x->jitob ? x->jitob->bodycount : 0;
  Kinect2FaceTracking* tracker = new (std::nothrow) Kinect2FaceTracking();
  if (!tracker) return E_OUTOFMEMORY;
  x->facetracker = tracker;
  if (!tracker->mutex) return E_OUTOFMEMORY;

  HRESULT hr = tracker->Init(x->sensor, max_jit_tz_orvane_face_features(x), x->facesuausmooth);
  if (FAILED(hr)) {
    if (hr == kHrFaceDatabase)
      object_error(&x->ob, "Unable to start face tracking. The NuiDatabase folder may be missing or incorrect version.");
    return hr;
  }

  x->facebasic = new_cleared_faces<FaceBasicRecord>(slots);
  if (!x->facebasic) return E_OUTOFMEMORY;
  if (wants_hd(x)) {
    x->facehd = new_cleared_faces<FaceHdRecord>(slots);
    if (!x->facehd) return E_OUTOFMEMORY;
    x->facescratch = new_cleared_faces<uint64_t>(slots);
    if (!x->facescratch) return E_OUTOFMEMORY;
  }

  if (x->face3dmodel >= 3) {
    hr = read_face_model(x);
    if (FAILED(hr)) return hr;
    for (int32_t i = 0; i < slots; ++i) {
      // Even an empty model gets a block, so that every slot has one.
      const int64_t vertices = x->facevertexcount ? x->facevertexcount : 1;
      x->facehd[i].vertices = new_cleared_faces<CameraSpacePoint>(vertices);
      if (!x->facehd[i].vertices) return E_OUTOFMEMORY;
      x->facehd[i].vertexcount = x->facevertexcount;
    }
    hr = max_jit_tz_orvane_open_face_model(x);
    if (FAILED(hr)) return hr;
  }
  return max_jit_tz_orvane_open_face_atoms(x);
}

void max_jit_tz_orvane_release_facetracker(t_max_jit_tz_orvane* x) {
  Kinect2FaceTracking* tracker = x->facetracker;
  x->facetracker = nullptr;
  // The last reference: stops and joins the worker.
  if (tracker) tracker->Release();
}

void max_jit_tz_orvane_free_face_vertices(t_max_jit_tz_orvane* x) {
  if (!x->facehd) return;
  // Counted from the block, which open sized by the body count.
  const long slots = sysmem_ptrsize(x->facehd) / static_cast<long>(sizeof(FaceHdRecord));
  for (long i = 0; i < slots; ++i) {
    sysmem_freeptr(x->facehd[i].vertices);
    x->facehd[i].vertices = nullptr;
  }
}
