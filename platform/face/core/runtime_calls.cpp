/*
 * Implements the face runtime's free functions on the shared runtime machinery. Each call enters
 * the runtime's gate under its public call name, so injected faults and call counts apply to it.
 * The creators written out here work in a fixed order: they clear the caller's out pointer,
 * consult the gate, check the arguments and the face database beside the loaded file, and only
 * then build an object. The vertex and triangle counts come from the fixed mesh constants, and the
 * triangle list is copied from the shared face mesh.
 */
#include "runtime_calls.h"

#include <cmath>
#include <cstring>

#include "face_mesh.h"
#include "face_objects.h"
#include "runtime.h"

namespace tzface {

namespace {

// The face runtime could not read its database.
constexpr HRESULT kHrNoDatabase = static_cast<HRESULT>(0x83010001);
// Any requested feature bit outside this mask makes create_face_frame_source fail with
// E_INVALIDARG.
constexpr DWORD kAllFeatures = 0x1FFF;

}  // namespace

HRESULT create_face_frame_source(IKinectSensor* sensor, UINT64 id, FaceFrameFeatures features,
                                 IFaceFrameSource** source) {
  Gate gate = enter(runtime(), "CreateFaceFrameSource");
  // Cleared before the gate so that every early return below leaves the caller holding null.
  if (source) *source = nullptr;
  if (!gate.proceed()) return gate.result();
  if (!sensor || !source) return E_POINTER;
  if (features & ~kAllFeatures) return E_INVALIDARG;
  if (!face_database_present()) return kHrNoDatabase;
  *source = make_face_source(sensor, id, features);
  return *source ? S_OK : E_OUTOFMEMORY;
}

HRESULT create_hd_face_frame_source(IKinectSensor* sensor, IHighDefinitionFaceFrameSource** source) {
  Gate gate = enter(runtime(), "CreateHighDefinitionFaceFrameSource");
  if (source) *source = nullptr;
  if (!gate.proceed()) return gate.result();
  if (!sensor || !source) return E_POINTER;
  if (!face_database_present()) return kHrNoDatabase;
  *source = make_hd_source(sensor);
  return *source ? S_OK : E_OUTOFMEMORY;
}

HRESULT create_face_alignment(IFaceAlignment** alignment) {
  return hand_out(runtime(), "CreateFaceAlignment", alignment, [] { return make_alignment(); });
}

HRESULT create_face_model(float scale, UINT capacity, float* shapeunits, IFaceModel** model) {
  Gate gate = enter(runtime(), "CreateFaceModel");
  if (model) *model = nullptr;
  if (!gate.proceed()) return gate.result();
  if (!model || !shapeunits) return E_POINTER;
  // Only a capacity equal to FaceShapeDeformations_Count and a finite scale get past this check;
  // NaN or infinity give E_INVALIDARG.
  if (capacity != FaceShapeDeformations_Count || !std::isfinite(scale)) return E_INVALIDARG;
  *model = make_model(scale, shapeunits, 0, 0);
  return *model ? S_OK : E_OUTOFMEMORY;
}

HRESULT get_face_model_vertex_count(UINT32* count) {
  return answer(runtime(), "GetFaceModelVertexCount", count, [] { return tzsim::face::kVertexCount; });
}

HRESULT get_face_model_triangle_count(UINT32* count) {
  return answer(runtime(), "GetFaceModelTriangleCount", count, [] { return tzsim::face::kTriangleCount; });
}

HRESULT get_face_model_triangles(UINT capacity, UINT32* triangles) {
  constexpr UINT kIndices = 3 * tzsim::face::kTriangleCount;
  Gate gate = enter(runtime(), "GetFaceModelTriangles");
  // Zeroed before the gate, and only when the buffer is big enough, so a faulted call still leaves
  // a full zeroed list. kIndices is 3 * 2520 = 7560 entries.
  if (triangles && capacity >= kIndices) std::memset(triangles, 0, sizeof(UINT32) * kIndices);
  if (!gate.proceed()) return gate.result();
  if (!triangles) return E_POINTER;
  if (capacity < kIndices) return E_INVALIDARG;
  std::memcpy(triangles, face_mesh().triangles, sizeof(UINT32) * kIndices);
  return S_OK;
}

}  // namespace tzface
