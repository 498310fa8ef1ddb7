// The face worker's object: Init, the worker thread and the teardown that
// gives the face runtime back after its last user.
#include "tracking/kinect2_face_tracking.h"

#include <cstring>
#include <new>

#include "object/startup.h"
#include "tracking/holt_array_filter.h"

// Number of tracking objects whose Init has counted them; read and changed only under
// g_faceDllMutex, and the runtime library is unloaded when it falls back to 0.
uint32_t g_faceDllUsers = 0;

namespace {

// Between two frame passes the worker waits this long on the stop event.
constexpr DWORD kFacePollMilliseconds = 28;
// Host memory counts bytes in a 32-bit long.
constexpr uint64_t kLargestFaceBlock = INT32_MAX;

// Zeroed host memory for `count` elements (at least one, so that an empty
// array is still a block), or null.
template <class T>
T* new_cleared_face(int64_t count) {
  // A count of 0 or below still gives a one-element block, so the array pointers are non-null
  // exactly when allocation succeeded.
  if (count < 1) count = 1;
  const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(T);
  // Example: 2^28 eight-byte pointers need 2^31 bytes, which exceeds INT32_MAX, so null is
  // returned instead of a truncated length.
  if (bytes > kLargestFaceBlock) return nullptr;
  return static_cast<T*>(sysmem_newptrclear(static_cast<long>(bytes)));
}

template <class T>
void release_slots(T**& array, int32_t count) {
  if (!array) return;
  // Slots are released from last to first; a null slot, left by an Init that stopped early, is
  // skipped.
  for (int32_t i = count - 1; i >= 0; --i)
    if (array[i]) {
      array[i]->Release();
      array[i] = nullptr;
    }
  sysmem_freeptr(array);
  array = nullptr;
}

template <class T>
void release_face(T*& object) {
  if (!object) return;
  object->Release();
  object = nullptr;
}

template <class T>
void free_face_block(T*& block) {
  if (!block) return;
  sysmem_freeptr(block);
  block = nullptr;
}

}  // namespace

Kinect2FaceTracking::Kinect2FaceTracking() {
  // On failure mutex stays null, and Init then returns E_UNEXPECTED.
  if (systhread_mutex_new(&mutex, SYSTHREAD_MUTEX_NORMAL) != 0) mutex = nullptr;
}

HRESULT Kinect2FaceTracking::Init(IKinectSensor* givenSensor, uint32_t featureWord, const float* smoothing) {
  if (!mutex) return E_UNEXPECTED;
  if (!givenSensor) return E_POINTER;
  // The basic feature is required, and no bit above kFaceFeaturesAll may be set.
  if ((featureWord & kFaceFeaturesBasic) == 0 || featureWord > kFaceFeaturesAll) return E_INVALIDARG;
  // counteduser marks an Init that has already run, whether it succeeded or not, so a second call
  // is refused.
  if (counteduser) return kHrIllegalStateChange;
  if (!g_faceDllMutex) return E_UNEXPECTED;

  systhread_mutex_lock(g_faceDllMutex);
  // The user is counted before any runtime call, so the destructor's decrement also balances a
  // failed Init.
  ++g_faceDllUsers;
  systhread_mutex_unlock(g_faceDllMutex);
  counteduser = 1;

  givenSensor->AddRef();
  sensor = givenSensor;

  HRESULT hr = S_OK;
  // The lambda lets each step leave early with hr set; whatever it has allocated by then is freed
  // by the destructor.
  [&] {
    IBodyFrameSource* source = nullptr;
    HRESULT step = sensor->get_BodyFrameSource(&source);
    if (FAILED(step) || !source) {
      step = E_NOINTERFACE;
    } else {
      step = source->OpenReader(&bodyreader);
      if (SUCCEEDED(step) && bodyreader) step = source->get_BodyCount(&bodycount);
      source->Release();
    }
    // A negative body count would make the per-slot arrays unusable, so it fails the whole Init.
    if (FAILED(step) || bodycount < 0) {
      hr = E_FAIL;
      return;
    }

    bodies = new_cleared_face<IBody*>(bodycount);
    facesources = new_cleared_face<IFaceFrameSource*>(bodycount);
    facereaders = new_cleared_face<IFaceFrameReader*>(bodycount);
    basicboundids = new_cleared_face<uint64_t>(bodycount);
    if (!bodies || !facesources || !facereaders || !basicboundids) {
      hr = E_OUTOFMEMORY;
      return;
    }

    // Runtime feature bits pass through as they are; the properties bit adds the runtime's
    // property features.
    const DWORD sourceFeatures =
        (featureWord & kFaceFeaturesRuntime) | ((featureWord & kFaceFeatureProperties) ? kFaceRuntimePropertyFeatures : 0);
    for (int32_t i = 0; i < bodycount; ++i) {
      hr = CreateFaceFrameSource(sensor, 0, sourceFeatures, &facesources[i]);
      if (FAILED(hr)) return;
      if (!facesources[i]) {
        hr = E_NOINTERFACE;
        return;
      }
      hr = facesources[i]->OpenReader(&facereaders[i]);
      if (FAILED(hr)) return;
      if (!facereaders[i]) {
        hr = E_NOINTERFACE;
        return;
      }
      // Each reader starts paused.
      facereaders[i]->put_IsPaused(TRUE);
    }

    basicrecords = new_cleared_face<FaceBasicRecord>(bodycount);
    if (!basicrecords) {
      hr = E_OUTOFMEMORY;
      return;
    }
    // Matches the cleared state that clear_face_basic_record gives: zero everywhere, scale 1.0.
    for (int32_t i = 0; i < bodycount; ++i) basicrecords[i].scale = 1.0f;

    if (featureWord & kFaceFeaturesHd) {
      hr = InitHd(featureWord, smoothing);
      if (FAILED(hr)) return;
    }
    features = featureWord;

    // Manual-reset and initially unsignalled: once set it stays set, so the worker sees it at its
    // next wait.
    stopevent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!stopevent) {
      hr = kHrInvalidHandle;
      return;
    }
    // The thread is started last, when every array and reader it reads already exists.
    if (systhread_create(reinterpret_cast<method>(&Kinect2FaceTracking::ThreadProc), this, 0, 0, 0, &thread) != 0 ||
        !thread) {
      thread = nullptr;
      hr = E_FAIL;
      return;
    }
  }();
  // Only the sensor is dropped on failure; a null sensor makes face_tracking_set_unit_smoothing
  // report E_UNEXPECTED.
  if (FAILED(hr)) release_face(sensor);
  return hr;
}

HRESULT Kinect2FaceTracking::InitHd(uint32_t featureWord, const float* smoothing) {
  hdsources = new_cleared_face<IHighDefinitionFaceFrameSource*>(bodycount);
  hdreaders = new_cleared_face<IHighDefinitionFaceFrameReader*>(bodycount);
  hdrecords = new_cleared_face<FaceHdRecord>(bodycount);
  modelbuilders = new_cleared_face<IFaceModelBuilder*>(bodycount);
  models = new_cleared_face<IFaceModel*>(bodycount);
  alignments = new_cleared_face<IFaceAlignment*>(bodycount);
  unitfilters = new_cleared_face<HoltDoubleExpFilterArray*>(bodycount);
  hdboundids = new_cleared_face<uint64_t>(bodycount);
  if (!hdsources || !hdreaders || !hdrecords || !modelbuilders || !models || !alignments || !unitfilters ||
      !hdboundids)
    return E_OUTOFMEMORY;

  const float zeros[5] = {0, 0, 0, 0, 0};
  // Without smoothing values every parameter is 0, and a smoothing of 0 makes Update leave the
  // units unchanged.
  const float* parameters = smoothing ? smoothing : zeros;
  HRESULT hr = S_OK;
  for (int32_t i = 0; i < bodycount; ++i) {
    hr = CreateHighDefinitionFaceFrameSource(sensor, &hdsources[i]);
    if (!hdsources[i]) return E_NOINTERFACE;
    if (FAILED(hr)) return hr;
    hr = hdsources[i]->OpenReader(&hdreaders[i]);
    if (FAILED(hr)) return hr;
    if (!hdreaders[i]) return E_NOINTERFACE;
    hdreaders[i]->put_IsPaused(TRUE);
    hr = CreateFaceAlignment(&alignments[i]);
    if (FAILED(hr)) return hr;
    if (!alignments[i]) return E_NOINTERFACE;
    unitfilters[i] = new (std::nothrow) HoltDoubleExpFilterArray();
    if (!unitfilters[i]) return E_OUTOFMEMORY;
    hr = unitfilters[i]->NewMutex();
    if (FAILED(hr)) return hr;
    hr = unitfilters[i]->Init(parameters[0], parameters[1], parameters[2], parameters[3], parameters[4]);
    if (FAILED(hr)) return hr;
    // Gives the record its statuses of 1 and its scale of 1.0 while keeping its vertex fields,
    // which are still null here.
    reset_face_hd_record(hdrecords[i]);
  }

  float neutral[kShapeUnitCount] = {};
  // The default model has scale 1.0 and all shape units zero.
  hr = CreateFaceModel(1.0f, kShapeUnitCount, neutral, &defaultmodel);
  if (FAILED(hr)) return hr;

  if (featureWord & kFaceFeaturesGeometry) {
    hr = sensor->get_CoordinateMapper(&mapper);
    if (FAILED(hr)) return hr;
    hr = GetFaceModelVertexCount(&vertexcount);
    if (FAILED(hr)) return hr;
    // A vertex count of 0 leaves vertexscratch null.
    if (vertexcount != 0) {
      vertexscratch = new_cleared_face<CameraSpacePoint>(vertexcount);
      if (!vertexscratch) return E_OUTOFMEMORY;
    }
  }

  if (featureWord & kFaceFeatureModel) {
    HRESULT triangleResult = GetFaceModelTriangleCount(&trianglecount);
    if (SUCCEEDED(triangleResult)) {
      // Three vertex indices per triangle, counted in 64 bits so that the product cannot wrap.
      const uint64_t corners = 3ull * trianglecount;
      if (corners > UINT32_MAX) return E_OUTOFMEMORY;
      triangles = new_cleared_face<uint32_t>(static_cast<int64_t>(corners));
      if (!triangles) return E_OUTOFMEMORY;
      triangleResult = GetFaceModelTriangles(static_cast<UINT>(corners), triangles);
    }
    for (int32_t i = 0; i < bodycount; ++i) {
      // Per-slot vertex buffers are allocated even when the triangle query failed; that failure is
      // returned only after this loop.
      hdrecords[i].vertices = new_cleared_face<CameraSpacePoint>(vertexcount);
      if (!hdrecords[i].vertices) return E_OUTOFMEMORY;
      hdrecords[i].vertexcount = vertexcount;
    }
    if (FAILED(triangleResult)) return triangleResult;
  }
  return CheckModel(featureWord);
}

// The worker indexes the model by the high-definition point table and the
// messages by the triangle indices: a model that cannot hold them is refused
// once here rather than read out of bounds on every frame.
HRESULT Kinect2FaceTracking::CheckModel(uint32_t featureWord) const {
  // With high-definition points requested, a model of fewer than kHdFaceMinimumVertices vertices
  // is refused.
  if ((featureWord & (kFaceFeatureHdColorPoints | kFaceFeatureHdDepthPoints)) && vertexcount < kHdFaceMinimumVertices)
    return kHrBounds;
  if (featureWord & kFaceFeatureModel) {
    const uint64_t corners = 3ull * trianglecount;
    // Example: 2 triangles give 6 indices, and each must be below vertexcount.
    for (uint64_t k = 0; k < corners; ++k)
      if (triangles[k] >= vertexcount) return kHrBounds;
  }
  return S_OK;
}

void* Kinect2FaceTracking::ThreadProc(Kinect2FaceTracking* object) {
  // COM is entered per thread; if that fails, the thread ends at once without processing.
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
    systhread_exit(0);
    return nullptr;
  }
  long code = 0;
  for (;;) {
    // A timeout runs one frame pass; the stop event or a failed wait ends the loop.
    const DWORD wait = WaitForSingleObject(object->stopevent, kFacePollMilliseconds);
    if (wait == WAIT_TIMEOUT) {
      object->ProcessFrames();
      continue;
    }
    // The exit code is 1 after a stop and 0 after a failed wait.
    code = wait == WAIT_OBJECT_0 ? 1 : 0;
    break;
  }
  CoUninitialize();
  systhread_exit(code);
  return nullptr;
}

Kinect2FaceTracking::~Kinect2FaceTracking() {
  if (stopevent) {
    // The event is set before the join so that the worker leaves its loop at its next wait.
    SetEvent(stopevent);
    if (thread) {
      unsigned int code = 0;
      systhread_join(thread, &code);
      thread = nullptr;
    }
    if (stopevent != INVALID_HANDLE_VALUE) CloseHandle(stopevent);
    stopevent = nullptr;
  }
  // Each reader is released before the source that opened it.
  release_slots(facereaders, bodycount);
  release_slots(facesources, bodycount);
  release_slots(hdreaders, bodycount);
  release_slots(hdsources, bodycount);
  release_slots(modelbuilders, bodycount);
  release_slots(models, bodycount);
  release_face(defaultmodel);
  release_slots(alignments, bodycount);
  release_slots(bodies, bodycount);
  release_face(bodyreader);
  free_face_block(basicrecords);
  release_slots(unitfilters, bodycount);
  if (hdrecords) {
    // Each slot's vertex buffer is freed before the record array that holds its pointer.
    for (int32_t i = 0; i < bodycount; ++i) free_face_block(hdrecords[i].vertices);
    free_face_block(hdrecords);
  }
  free_face_block(vertexscratch);
  free_face_block(triangles);
  free_face_block(basicboundids);
  free_face_block(hdboundids);
  release_face(mapper);
  release_face(sensor);
  if (mutex) {
    systhread_mutex_free(mutex);
    mutex = nullptr;
  }
  // Nothing was counted nor loaded without the process's lock.
  if (!g_faceDllMutex) return;
  systhread_mutex_lock(g_faceDllMutex);
  // Only an object that counted itself in Init takes itself off the count.
  if (counteduser == 1) --g_faceDllUsers;
  // The unload happens under the same lock as Init's increment, so no other object can count
  // itself in between.
  if (g_faceDllUsers == 0) __FUnloadDelayLoadedDLL2("Kinect20.Face.dll");
  systhread_mutex_unlock(g_faceDllMutex);
}

HRESULT face_tracking_set_unit_smoothing(Kinect2FaceTracking* tracker, const float values[5]) {
  if (!tracker) return S_OK;
  // Without the object mutex the object is unusable, so E_UNEXPECTED is returned.
  if (!tracker->mutex) return E_UNEXPECTED;
  systhread_mutex_lock(tracker->mutex);
  HRESULT hr = S_OK;
  if (!tracker->sensor) {
    hr = E_UNEXPECTED;
  } else if (tracker->unitfilters) {
    for (int32_t i = 0; i < tracker->bodycount; ++i)
      if (tracker->unitfilters[i])
        tracker->unitfilters[i]->SetParameters(values[0], values[1], values[2], values[3], values[4]);
  }
  systhread_mutex_unlock(tracker->mutex);
  return hr;
}
