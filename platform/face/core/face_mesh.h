// The face model's mesh: vertex positions of the neutral face in the
// model's frame (metres; x to the face's right, y up, the face looking
// along -z, towards the sensor), the shape and animation offsets, and the
// triangles. The mesh is a grid over the front of the head; the vertices
// the runtime names for the face's features (eye corners, nose tip, mouth
// corners, chin, ...) sit at those features, in the grid cells nearest them.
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

// A point of the neutral face moved by these shape units (94) and
// animation units (17), either may be null, and scaled.
CameraSpacePoint shaped_point(const CameraSpacePoint& neutral, float scale, const float* shapeunits,
                              const float* animunits);
CameraSpacePoint shaped_vertex(uint32_t index, float scale, const float* shapeunits, const float* animunits);

// The vertices named for the face's features, in this order: each eye's
// inner corner, outer corner, mid top and mid bottom (left eye first);
// each eyebrow's inner end, outer end and centre; the mouth's left and
// right corners, upper lip mid top and bottom, lower lip mid top and
// bottom; the nose tip, bottom, bottom left, bottom right, top, top left,
// top right; the forehead's centre; the left and right cheeks' centres;
// the left and right cheekbones; the chin's centre; the lower jaw's left
// and right ends. Left and right are the face's own.
constexpr uint32_t kNamedVertexCount = 35;
extern const uint32_t kNamedVertices[kNamedVertexCount];

// The five basic face points of the neutral face in the model's frame: left
// eye, right eye, nose tip, left and right mouth corner (the face's own left
// and right). Each eye is midway between its corners; the nose tip and the
// mouth corners are the named vertices.
const CameraSpacePoint* face_points();

}  // namespace tzface
