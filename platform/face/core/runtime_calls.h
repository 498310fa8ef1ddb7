// The runtime's free functions, which the runtime file exports under their
// own names.
#pragma once

#include "kinect/face.h"
#include "runtime_state.h"

namespace tzface {

// Exported with default visibility so the runtime file's extern "C" wrappers, which forward their
// arguments unchanged, can reach these across the library boundary.
TZFACE_ENTRY_API HRESULT create_face_frame_source(IKinectSensor* sensor, UINT64 id, FaceFrameFeatures features,
                                                  IFaceFrameSource** source);
TZFACE_ENTRY_API HRESULT create_hd_face_frame_source(IKinectSensor* sensor, IHighDefinitionFaceFrameSource** source);
TZFACE_ENTRY_API HRESULT create_face_alignment(IFaceAlignment** alignment);
// capacity must equal FaceShapeDeformations_Count and scale must be finite, or the call returns
// E_INVALIDARG.
TZFACE_ENTRY_API HRESULT create_face_model(float scale, UINT capacity, float* shapeunits, IFaceModel** model);
TZFACE_ENTRY_API HRESULT get_face_model_vertex_count(UINT32* count);
TZFACE_ENTRY_API HRESULT get_face_model_triangle_count(UINT32* count);
TZFACE_ENTRY_API HRESULT get_face_model_triangles(UINT capacity, UINT32* triangles);

}  // namespace tzface
