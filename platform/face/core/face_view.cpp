#include "face_view.h"

#include <algorithm>
#include <cmath>

#include "face_mesh.h"
#include "face_traits.h"
#include "tzsim/sensor.h"
#include "model_internal.h"

namespace tzface {

namespace {

// Half the face's width and height, metres, for its bounding boxes.
constexpr float kBoxHalfWidth = 0.09f;
constexpr float kBoxHalfHeight = 0.12f;

Vector4 multiply(const Vector4& a, const Vector4& b) {
  return Vector4{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                 a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

CameraSpacePoint add(const CameraSpacePoint& a, const CameraSpacePoint& b) {
  return CameraSpacePoint{a.X + b.X, a.Y + b.Y, a.Z + b.Z};
}

int32_t clamp_pixel(float v, int32_t limit) {
  if (!(v > 0.0f)) return 0;
  if (v > static_cast<float>(limit)) return limit;
  return static_cast<int32_t>(std::lround(v));
}

RectI box(const CameraSpacePoint& head, PointF (*project)(const CameraSpacePoint&), int32_t width, int32_t height) {
  const PointF a = project(CameraSpacePoint{head.X - kBoxHalfWidth, head.Y + kBoxHalfHeight, head.Z});
  const PointF b = project(CameraSpacePoint{head.X + kBoxHalfWidth, head.Y - kBoxHalfHeight, head.Z});
  RectI r;
  r.Left = clamp_pixel(std::min(a.X, b.X), width - 1);
  r.Right = clamp_pixel(std::max(a.X, b.X), width - 1);
  r.Top = clamp_pixel(std::min(a.Y, b.Y), height - 1);
  r.Bottom = clamp_pixel(std::max(a.Y, b.Y), height - 1);
  return r;
}

constexpr int32_t kColorWidth = 1920, kColorHeight = 1080;
constexpr int32_t kInfraredWidth = 512, kInfraredHeight = 424;

bool inside(const PointF& p, int32_t width, int32_t height) {
  return p.X >= 0.0f && p.X <= float(width - 1) && p.Y >= 0.0f && p.Y <= float(height - 1);
}

// Enough of the face to track it: its eyes, nose tip and mouth corners all
// inside the colour image and the infrared image. A face that leaves either
// camera's view is lost, as one turned too far away is.
bool in_both_images(const PointF* colorpoints, const PointF* irpoints) {
  for (int k = 0; k < 5; ++k)
    if (!inside(colorpoints[k], kColorWidth, kColorHeight) || !inside(irpoints[k], kInfraredWidth, kInfraredHeight))
      return false;
  return true;
}

DetectionResult yes_no(bool yes) { return yes ? DetectionResult_Yes : DetectionResult_No; }

}  // namespace

CameraSpacePoint rotate(const Vector4& q, const CameraSpacePoint& p) {
  const Vector4 v{p.X, p.Y, p.Z, 0.0f};
  const Vector4 conjugate{-q.x, -q.y, -q.z, q.w};
  const Vector4 r = multiply(multiply(q, v), conjugate);
  return CameraSpacePoint{r.x, r.y, r.z};
}

// The sensor's own camera model, so that the face's pixels agree with the
// mapper's and the skeleton's: the colour camera sits beside the depth camera.
PointF project_to_color(const CameraSpacePoint& p) {
  PointF pixel{-1.0f, -1.0f};
  return tzsim::sensor::project_to_color(p, pixel) ? pixel : PointF{-1.0f, -1.0f};
}

PointF project_to_infrared(const CameraSpacePoint& p) {
  PointF pixel{-1.0f, -1.0f};
  return tzsim::sensor::project_to_depth(p, pixel) ? pixel : PointF{-1.0f, -1.0f};
}

FaceView view_face(const SlotTruth& truth) {
  const SlotTruth& e = truth;
  FaceView view;
  if (!truth.tracked || !(truth.head.Z > 0.3f) || !(std::fabs(e.yaw) <= tzsim::face::kLostYawDegrees)) return view;
  const float mouth = std::clamp(e.mouth, 0.0f, 1.0f);
  view.animunits[FaceShapeAnimations_JawOpen] = mouth;
  view.animunits[FaceShapeAnimations_LefteyeClosed] = e.left_eye_closed ? 1.0f : 0.0f;
  view.animunits[FaceShapeAnimations_RighteyeClosed] = e.right_eye_closed ? 1.0f : 0.0f;
  // The points are found on the person's own face, the one their model
  // has, as it moves.
  const Traits traits = traits_of(truth.id);
  for (int k = 0; k < 5; ++k) {
    const CameraSpacePoint onface = shaped_point(face_points()[k], traits.scale, traits.shapeunits, view.animunits);
    const CameraSpacePoint p = add(truth.head, rotate(truth.rotation, onface));
    view.colorpoints[k] = project_to_color(p);
    view.irpoints[k] = project_to_infrared(p);
  }
  view.visible = in_both_images(view.colorpoints, view.irpoints);
  if (!view.visible) return FaceView{};

  view.rotation = truth.rotation;
  view.colorbox = box(truth.head, project_to_color, kColorWidth, kColorHeight);
  view.irbox = box(truth.head, project_to_infrared, kInfraredWidth, kInfraredHeight);
  view.properties[FaceProperty_Happy] = DetectionResult_No;
  view.properties[FaceProperty_Engaged] = yes_no(std::fabs(e.yaw) < 20.0f && std::fabs(e.pitch) < 20.0f);
  view.properties[FaceProperty_WearingGlasses] = DetectionResult_No;
  view.properties[FaceProperty_LeftEyeClosed] = yes_no(e.left_eye_closed);
  view.properties[FaceProperty_RightEyeClosed] = yes_no(e.right_eye_closed);
  view.properties[FaceProperty_MouthOpen] =
      mouth > 0.5f ? DetectionResult_Yes : (mouth > 0.2f ? DetectionResult_Maybe : DetectionResult_No);
  view.properties[FaceProperty_MouthMoved] = mouth > 0.0f ? DetectionResult_Maybe : DetectionResult_No;
  view.properties[FaceProperty_LookingAway] = yes_no(std::fabs(e.yaw) > 30.0f || std::fabs(e.pitch) > 30.0f);

  // The head turns about a point in the neck, behind the face.
  view.pivot = add(truth.head, rotate(view.rotation, kPivotOffset));
  return view;
}

}  // namespace tzface
