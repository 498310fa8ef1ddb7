// The face runtime's entry points as the external imports them: delay
// loaded. The first call of any entry point loads "Kinect20.Face.dll" (the
// failure hook may supply another file) and each entry point binds on its
// own first call. Loading, binding and unloading are serialised by one lock.
//
// Where a real delay-load helper would raise an exception for a library or
// an entry point it cannot find, these return the matching HRESULT
// (0x8007007E, 0x8007007F): every entry point of this runtime returns one,
// and no exception may cross into the host.
#include <cstring>
#include <mutex>

#include "tz_windows.h"
#include "kinect/face.h"
#include "win/delayimp.h"

namespace {

constexpr const char kFaceDll[] = "Kinect20.Face.dll";

enum Entry {
  kCreateFaceFrameSource,
  kCreateHighDefinitionFaceFrameSource,
  kCreateFaceAlignment,
  kCreateFaceModel,
  kGetFaceModelVertexCount,
  kGetFaceModelTriangleCount,
  kGetFaceModelTriangles,
  kEntryCount
};

const char* const kEntryNames[kEntryCount] = {
    "CreateFaceFrameSource",   "CreateHighDefinitionFaceFrameSource", "CreateFaceAlignment", "CreateFaceModel",
    "GetFaceModelVertexCount", "GetFaceModelTriangleCount",           "GetFaceModelTriangles",
};

struct Imports {
  std::mutex lock;
  HMODULE module = nullptr;
  void* bound[kEntryCount] = {};
};

// Never destroyed: a worker may still call while the process exits.
Imports& imports() {
  static Imports* i = new Imports;
  return *i;
}

void* bind(Entry entry, HRESULT* failure) {
  Imports& im = imports();
  std::lock_guard<std::mutex> guard(im.lock);
  if (im.bound[entry]) return im.bound[entry];
  if (!im.module) {
    im.module = tz_delay_load_library(kFaceDll);
    if (!im.module) {
      *failure = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
  }
  void* proc = GetProcAddress(im.module, kEntryNames[entry]);
  if (!proc) {
    *failure = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  im.bound[entry] = proc;
  return proc;
}

template <class Function>
Function bound(Entry entry, HRESULT* failure) {
  return reinterpret_cast<Function>(bind(entry, failure));
}

}  // namespace

extern "C" {

BOOL WINAPI __FUnloadDelayLoadedDLL2(LPCSTR dllName) {
  if (!dllName || std::strcmp(dllName, kFaceDll) != 0) return FALSE;
  Imports& im = imports();
  std::lock_guard<std::mutex> guard(im.lock);
  if (!im.module) return FALSE;
  FreeLibrary(im.module);
  im.module = nullptr;
  for (void*& entry : im.bound) entry = nullptr;
  return TRUE;
}

HRESULT WINAPI CreateFaceFrameSource(IKinectSensor* sensor, UINT64 initialTrackingId,
                                     FaceFrameFeatures initialFaceFrameFeatures, IFaceFrameSource** faceFrameSource) {
  HRESULT hr = S_OK;
  auto call = bound<decltype(&CreateFaceFrameSource)>(kCreateFaceFrameSource, &hr);
  return call ? call(sensor, initialTrackingId, initialFaceFrameFeatures, faceFrameSource) : hr;
}

HRESULT WINAPI CreateHighDefinitionFaceFrameSource(IKinectSensor* sensor, IHighDefinitionFaceFrameSource** source) {
  HRESULT hr = S_OK;
  auto call = bound<decltype(&CreateHighDefinitionFaceFrameSource)>(kCreateHighDefinitionFaceFrameSource, &hr);
  return call ? call(sensor, source) : hr;
}

HRESULT WINAPI CreateFaceAlignment(IFaceAlignment** faceAlignment) {
  HRESULT hr = S_OK;
  auto call = bound<decltype(&CreateFaceAlignment)>(kCreateFaceAlignment, &hr);
  return call ? call(faceAlignment) : hr;
}

HRESULT WINAPI CreateFaceModel(float scale, UINT capacity, float* faceShapeDeformations, IFaceModel** faceModel) {
  HRESULT hr = S_OK;
  auto call = bound<decltype(&CreateFaceModel)>(kCreateFaceModel, &hr);
  return call ? call(scale, capacity, faceShapeDeformations, faceModel) : hr;
}

HRESULT WINAPI GetFaceModelVertexCount(UINT32* vertexCount) {
  HRESULT hr = S_OK;
  auto call = bound<decltype(&GetFaceModelVertexCount)>(kGetFaceModelVertexCount, &hr);
  return call ? call(vertexCount) : hr;
}

HRESULT WINAPI GetFaceModelTriangleCount(UINT32* triangleCount) {
  HRESULT hr = S_OK;
  auto call = bound<decltype(&GetFaceModelTriangleCount)>(kGetFaceModelTriangleCount, &hr);
  return call ? call(triangleCount) : hr;
}

HRESULT WINAPI GetFaceModelTriangles(UINT capacity, UINT32* triangleVertices) {
  HRESULT hr = S_OK;
  auto call = bound<decltype(&GetFaceModelTriangles)>(kGetFaceModelTriangles, &hr);
  return call ? call(capacity, triangleVertices) : hr;
}

}  // extern "C"
