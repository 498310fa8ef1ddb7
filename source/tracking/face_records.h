// What the face worker writes per body slot and the face messages read: the
// basic face record and the high-definition face record.
#pragma once

#include <cstdint>

#include "kinect/face.h"

constexpr uint32_t kFacePointCount = 5;
constexpr uint32_t kFacePropertyCount = 8;
constexpr uint32_t kAnimationUnitCount = 17;
constexpr uint32_t kShapeUnitCount = 94;
constexpr uint32_t kHdFacePointCount = 35;
// The highest face-model vertex the high-definition points name, plus one.
constexpr uint32_t kHdFaceMinimumVertices = 1328;

// Vertex indices of the model's 35 high-detail face points, in the order of
// the records' high-definition points.
extern const uint32_t kHdFacePointIndices[kHdFacePointCount];

// trackingid 0 means no face in the slot. Cleared: all zero, scale 1.0.
struct FaceBasicRecord {
  uint64_t trackingid;
  RectI colorbox;  // colour-image pixels
  RectI irbox;     // infrared-image pixels
  float scale;     // 1.0 until the slot's face model exists
  Vector4 rotation;
  CameraSpacePoint headposition;  // the body's Head joint, metres
  PointF colorpoints[kFacePointCount];
  PointF irpoints[kFacePointCount];
  DetectionResult properties[kFacePropertyCount];
  uint8_t bound;  // worker only
};

// trackingid 0 means no high-definition data. Reset: all zero except the
// statuses (1 and 1), scale 1.0, and the vertex buffer and its count, which
// belong to whoever owns the record and are kept.
struct FaceHdRecord {
  uint64_t trackingid;
  int32_t collectionstatus;
  int32_t capturestatus;
  float animunits[kAnimationUnitCount];
  float shapeunits[kShapeUnitCount];
  float scale;
  CameraSpacePoint headpivot;
  Vector4 orientation;
  uint32_t haircolor;
  uint32_t skincolor;
  ColorSpacePoint colorpoints[kHdFacePointCount];
  DepthSpacePoint depthpoints[kHdFacePointCount];
  uint32_t vertexcount;
  CameraSpacePoint* vertices;
  uint8_t bound;       // worker only
  uint8_t modelvalid;  // the points and vertices are meaningful
};

void clear_face_basic_record(FaceBasicRecord& record);
void reset_face_hd_record(FaceHdRecord& record);
