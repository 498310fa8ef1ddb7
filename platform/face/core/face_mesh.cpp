#include "face_mesh.h"

#include <cmath>
#include <limits>
#include <vector>

namespace tzface {

namespace {

using tzsim::face::kModelColumns;
using tzsim::face::kModelRows;
using tzsim::face::kVertexCount;

constexpr float kHalfWidth = 0.075f;
constexpr float kHalfHeight = 0.11f;
constexpr float kDepth = 0.06f;

// The front of the head: an ellipsoid with a nose along the middle,
// strongest just below the centre.
float surface_z(float x, float y) {
  const float u = x / kHalfWidth, v = y / kHalfHeight;
  const float bulge = std::sqrt(std::fmax(0.0f, 1.0f - 0.7f * u * u - 0.5f * v * v));
  const float nose = 0.025f * std::exp(-(u * u) / 0.02f) * std::exp(-((v + 0.1f) * (v + 0.1f)) / 0.08f);
  return -kDepth * bulge - nose;
}

// The named features where they are on a face of this size (x, y; their
// depth is the surface's), in the order of kNamedVertices.
struct FeatureSpot {
  float x, y;
};
constexpr FeatureSpot kFeatureSpots[kNamedVertexCount] = {
    {-0.019f, 0.030f},  {-0.045f, 0.030f},  {-0.032f, 0.036f},  {-0.032f, 0.025f},   // left eye
    {0.019f, 0.030f},   {0.045f, 0.030f},   {0.032f, 0.036f},   {0.032f, 0.025f},    // right eye
    {-0.017f, 0.047f},  {-0.050f, 0.045f},  {-0.034f, 0.051f},                       // left eyebrow
    {0.017f, 0.047f},   {0.050f, 0.045f},   {0.034f, 0.051f},                        // right eyebrow
    {-0.025f, -0.055f}, {0.025f, -0.055f},                                           // mouth corners
    {0.0f, -0.044f},    {0.0f, -0.052f},    {0.0f, -0.056f},    {0.0f, -0.066f},     // lips
    {0.0f, -0.010f},    {0.0f, -0.027f},    {-0.016f, -0.024f}, {0.016f, -0.024f},   // nose tip, bottom
    {0.0f, 0.030f},     {-0.010f, 0.022f},  {0.010f, 0.022f},                        // nose top
    {0.0f, 0.070f},                                                                  // forehead
    {-0.045f, -0.020f}, {0.045f, -0.020f},  {-0.055f, 0.010f},  {0.055f, 0.010f},    // cheeks, cheekbones
    {0.0f, -0.095f},                                                                 // chin
    {-0.062f, -0.038f}, {0.062f, -0.038f}};                                          // lower jaw ends

CameraSpacePoint grid_point(uint32_t cell) {
  const uint32_t r = cell / kModelColumns, c = cell % kModelColumns;
  const float x = kHalfWidth * (-1.0f + 2.0f * c / (kModelColumns - 1));  // face's left to right
  const float y = kHalfHeight * (1.0f - 2.0f * r / (kModelRows - 1));     // top to bottom
  return CameraSpacePoint{x, y, surface_z(x, y)};
}

FaceMesh* build() {
  FaceMesh* mesh = new FaceMesh;
  // Which vertex stands in each grid cell: a named vertex in the free cell
  // nearest its feature, every other vertex in its own cell where that is
  // free, the rest in the cells left over, in order.
  constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  std::vector<uint32_t> at_cell(kVertexCount, kNone);
  std::vector<bool> named(kVertexCount, false);
  for (uint32_t f = 0; f < kNamedVertexCount; ++f) named[kNamedVertices[f]] = true;
  for (uint32_t f = 0; f < kNamedVertexCount; ++f) {
    uint32_t best = kNone;
    float nearest = std::numeric_limits<float>::max();
    for (uint32_t cell = 0; cell < kVertexCount; ++cell) {
      if (at_cell[cell] != kNone) continue;
      const CameraSpacePoint g = grid_point(cell);
      const float d = (g.X - kFeatureSpots[f].x) * (g.X - kFeatureSpots[f].x) +
                      (g.Y - kFeatureSpots[f].y) * (g.Y - kFeatureSpots[f].y);
      if (d < nearest) {
        nearest = d;
        best = cell;
      }
    }
    at_cell[best] = kNamedVertices[f];
    const float x = kFeatureSpots[f].x, y = kFeatureSpots[f].y;
    mesh->neutral[kNamedVertices[f]] = CameraSpacePoint{x, y, surface_z(x, y)};
  }
  uint32_t spare = 0;  // the next unnamed vertex whose own cell is taken
  for (uint32_t cell = 0; cell < kVertexCount; ++cell) {
    if (at_cell[cell] == kNone && !named[cell]) at_cell[cell] = cell;
  }
  for (uint32_t cell = 0; cell < kVertexCount; ++cell) {
    if (at_cell[cell] != kNone) continue;
    while (named[spare] || at_cell[spare] == spare) ++spare;
    at_cell[cell] = spare++;
  }
  for (uint32_t cell = 0; cell < kVertexCount; ++cell)
    if (!named[at_cell[cell]]) mesh->neutral[at_cell[cell]] = grid_point(cell);

  uint32_t k = 0;
  for (uint32_t r = 0; r + 1 < kModelRows; ++r) {
    for (uint32_t c = 0; c + 1 < kModelColumns; ++c) {
      const uint32_t a = at_cell[r * kModelColumns + c];
      const uint32_t b = at_cell[r * kModelColumns + c + 1];
      const uint32_t d = at_cell[(r + 1) * kModelColumns + c];
      const uint32_t e = at_cell[(r + 1) * kModelColumns + c + 1];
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

CameraSpacePoint midway(const CameraSpacePoint& a, const CameraSpacePoint& b) {
  return CameraSpacePoint{(a.X + b.X) / 2, (a.Y + b.Y) / 2, (a.Z + b.Z) / 2};
}

}  // namespace

const uint32_t kNamedVertices[kNamedVertexCount] = {
    210, 469, 241, 1104, 843, 1117, 731, 1090, 346, 140, 222, 803, 758, 849, 91, 687, 19, 1072,
    10,  8,   18,  14,   156, 783, 24,  151,  772, 28,  412, 933, 458, 674, 4,   1307, 1327};

const FaceMesh& face_mesh() {
  static const FaceMesh* mesh = build();
  return *mesh;
}

const CameraSpacePoint* face_points() {
  static const CameraSpacePoint* points = [] {
    const FaceMesh& m = face_mesh();
    static CameraSpacePoint p[5];
    p[0] = midway(m.neutral[kNamedVertices[0]], m.neutral[kNamedVertices[1]]);
    p[1] = midway(m.neutral[kNamedVertices[4]], m.neutral[kNamedVertices[5]]);
    p[2] = m.neutral[kNamedVertices[20]];
    p[3] = m.neutral[kNamedVertices[14]];
    p[4] = m.neutral[kNamedVertices[15]];
    return p;
  }();
  return points;
}

CameraSpacePoint shaped_point(const CameraSpacePoint& neutral, float scale, const float* shapeunits,
                              const float* animunits) {
  CameraSpacePoint p = neutral;
  // Shape: a few of the units widen, lengthen and deepen the face.
  if (shapeunits) {
    p.X *= 1.0f + 0.2f * shapeunits[0];
    p.Y *= 1.0f + 0.2f * shapeunits[1];
    p.Z *= 1.0f + 0.2f * shapeunits[2];
  }
  // Animation: the jaw opens everything below the mouth's corners
  // downwards, the lower lip with it; a closed eye flattens its band of
  // the face.
  if (animunits) {
    const float below = std::fmin(1.0f, std::fmax(0.0f, (-0.055f - neutral.Y) / 0.003f));
    p.Y -= 0.03f * animunits[0] * below;
    const bool eyeBand = neutral.Y >= 0.018f && neutral.Y <= 0.042f;
    if (eyeBand && neutral.X < 0.0f) p.Z += 0.004f * animunits[11];
    if (eyeBand && neutral.X > 0.0f) p.Z += 0.004f * animunits[12];
  }
  p.X *= scale;
  p.Y *= scale;
  p.Z *= scale;
  return p;
}

CameraSpacePoint shaped_vertex(uint32_t index, float scale, const float* shapeunits, const float* animunits) {
  return shaped_point(face_mesh().neutral[index], scale, shapeunits, animunits);
}

}  // namespace tzface
