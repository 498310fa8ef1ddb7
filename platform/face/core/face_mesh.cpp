#include "face_mesh.h"

#include <cmath>

namespace tzface {

namespace {

using tzsim::face::kModelColumns;
using tzsim::face::kModelRows;

constexpr float kHalfWidth = 0.075f;
constexpr float kHalfHeight = 0.11f;
constexpr float kDepth = 0.06f;

FaceMesh* build() {
  FaceMesh* mesh = new FaceMesh;
  for (uint32_t r = 0; r < kModelRows; ++r) {
    for (uint32_t c = 0; c < kModelColumns; ++c) {
      const float u = -1.0f + 2.0f * c / (kModelColumns - 1);  // face's left to right
      const float v = 1.0f - 2.0f * r / (kModelRows - 1);      // top to bottom
      const float bulge = std::sqrt(std::fmax(0.0f, 1.0f - 0.7f * u * u - 0.5f * v * v));
      // A nose along the middle, strongest just below the centre.
      const float nose = 0.025f * std::exp(-(u * u) / 0.02f) * std::exp(-((v + 0.1f) * (v + 0.1f)) / 0.08f);
      mesh->neutral[r * kModelColumns + c] = CameraSpacePoint{u * kHalfWidth, v * kHalfHeight, -kDepth * bulge - nose};
    }
  }
  uint32_t k = 0;
  for (uint32_t r = 0; r + 1 < kModelRows; ++r) {
    for (uint32_t c = 0; c + 1 < kModelColumns; ++c) {
      const uint32_t a = r * kModelColumns + c;
      const uint32_t b = a + 1;
      const uint32_t d = a + kModelColumns;
      const uint32_t e = d + 1;
      // Counter-clockwise seen from the front (-z).
      mesh->triangles[k++] = a;
      mesh->triangles[k++] = d;
      mesh->triangles[k++] = b;
      mesh->triangles[k++] = b;
      mesh->triangles[k++] = d;
      mesh->triangles[k++] = e;
    }
  }
  return mesh;
}

}  // namespace

const CameraSpacePoint kFacePoints[5] = {
    {-0.032f, 0.03f, -0.05f},   // left eye
    {0.032f, 0.03f, -0.05f},    // right eye
    {0.0f, -0.01f, -0.085f},    // nose tip
    {-0.025f, -0.055f, -0.05f},  // left mouth corner
    {0.025f, -0.055f, -0.05f}    // right mouth corner
};

const FaceMesh& face_mesh() {
  static const FaceMesh* mesh = build();
  return *mesh;
}

CameraSpacePoint shaped_vertex(uint32_t index, float scale, const float* shapeunits, const float* animunits) {
  CameraSpacePoint p = face_mesh().neutral[index];
  const uint32_t row = index / kModelColumns;
  const uint32_t column = index % kModelColumns;
  // Shape: a few of the units widen, lengthen and deepen the face.
  if (shapeunits) {
    p.X *= 1.0f + 0.2f * shapeunits[0];
    p.Y *= 1.0f + 0.2f * shapeunits[1];
    p.Z *= 1.0f + 0.2f * shapeunits[2];
  }
  // Animation: the jaw opens the lower third downwards; closed eyes flatten
  // the band of the eyes.
  if (animunits) {
    const float lower = static_cast<float>(row) / (kModelRows - 1);
    if (lower > 0.62f) p.Y -= 0.03f * animunits[0] * (lower - 0.62f) / 0.38f;
    const bool eyeBand = row >= 11 && row <= 14;
    if (eyeBand && column < kModelColumns / 2) p.Z += 0.004f * animunits[11];
    if (eyeBand && column > kModelColumns / 2) p.Z += 0.004f * animunits[12];
  }
  p.X *= scale;
  p.Y *= scale;
  p.Z *= scale;
  return p;
}

}  // namespace tzface
