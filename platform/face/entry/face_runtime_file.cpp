// The face runtime file itself (Kinect20.Face.dll): its exported entry
// points and its version. The objects and their state live in the platform
// library it depends on, which stays loaded when this file is unloaded, so
// an object held past the unload is a ledger problem, not a call into code
// that is gone.
#include <dlfcn.h>

#include <cstdint>
#include <string>

#include "runtime_calls.h"
#include "runtime_state.h"

namespace {

// The file's version resource, as the machine's version calls find it in a
// stand-in binary: the fixed-file-info block, 2.0.1410.19000.
__attribute__((used)) const uint32_t kVersionBlock[13] = {
    0xFEEF04BDu, 0x00010000u, (2u << 16) | 0u, (1410u << 16) | 19000u, (2u << 16) | 0u, (1410u << 16) | 19000u,
    0x3Fu,       0u,          0x40004u,        2u,                     0u,              0u,   0u};

std::string own_path() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<const void*>(&kVersionBlock), &info) || !info.dli_fname) return std::string();
  return info.dli_fname;
}

struct LoadNotice {
  LoadNotice() { tzface::note_loaded(own_path()); }
  ~LoadNotice() { tzface::note_unloaded(); }
};

LoadNotice g_load_notice;

}  // namespace

extern "C" {

HRESULT WINAPI CreateFaceFrameSource(IKinectSensor* sensor, UINT64 initialTrackingId,
                                     FaceFrameFeatures initialFaceFrameFeatures, IFaceFrameSource** faceFrameSource) {
  return tzface::create_face_frame_source(sensor, initialTrackingId, initialFaceFrameFeatures, faceFrameSource);
}

HRESULT WINAPI CreateHighDefinitionFaceFrameSource(IKinectSensor* sensor, IHighDefinitionFaceFrameSource** source) {
  return tzface::create_hd_face_frame_source(sensor, source);
}

HRESULT WINAPI CreateFaceAlignment(IFaceAlignment** faceAlignment) {
  return tzface::create_face_alignment(faceAlignment);
}

HRESULT WINAPI CreateFaceModel(float scale, UINT capacity, float* faceShapeDeformations, IFaceModel** faceModel) {
  return tzface::create_face_model(scale, capacity, faceShapeDeformations, faceModel);
}

HRESULT WINAPI GetFaceModelVertexCount(UINT32* vertexCount) { return tzface::get_face_model_vertex_count(vertexCount); }

HRESULT WINAPI GetFaceModelTriangleCount(UINT32* triangleCount) {
  return tzface::get_face_model_triangle_count(triangleCount);
}

HRESULT WINAPI GetFaceModelTriangles(UINT capacity, UINT32* triangleVertices) {
  return tzface::get_face_model_triangles(capacity, triangleVertices);
}

}  // extern "C"
