// A person's own face: the scale, shape units and colours that follow from
// the tracking id. The model a builder produces and the face the basic
// points are found on are the same face.
#pragma once

#include <cstdint>

#include "kinect/face.h"

namespace tzface {

struct Traits {
  float scale;
  float shapeunits[FaceShapeDeformations_Count];
  uint32_t hair;
  uint32_t skin;
};

// Never zero: a scale of 0.95 to 1.05 and shape units of -0.4 to 0.4 other
// than 0.
Traits traits_of(uint64_t id);

}  // namespace tzface
