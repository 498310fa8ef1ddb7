// The face model's mesh: vertex positions of the neutral face in the
// model's frame (metres; x to the face's right, y up, the face looking
// along -z, towards the sensor), the shape and animation offsets, and the triangles.
#pragma once

#include <cstdint>

#include "tz_kinect.h"
#include "tzsim/face.h"

namespace tzface {

struct FaceMesh {
  CameraSpacePoint neutral[tzsim::face::kVertexCount];
  uint32_t triangles[3 * tzsim::face::kTriangleCount];
};

const FaceMesh& face_mesh();

// A vertex of a face with these shape units (94) and animation units (17),
// scaled, in the model's frame.
CameraSpacePoint shaped_vertex(uint32_t index, float scale, const float* shapeunits, const float* animunits);

// The five basic face points in the model's frame: left eye, right eye,
// nose tip, left and right mouth corner (the face's own left and right).
extern const CameraSpacePoint kFacePoints[5];

}  // namespace tzface
