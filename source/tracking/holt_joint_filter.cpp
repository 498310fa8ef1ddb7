#include "tracking/holt_joint_filter.h"

#include <cmath>

#include "common/finite.h"
#include "tracking/holt_common.h"

namespace {

CameraSpacePoint Add(CameraSpacePoint a, CameraSpacePoint b) {
  return {a.X + b.X, a.Y + b.Y, a.Z + b.Z};
}
CameraSpacePoint Sub(CameraSpacePoint a, CameraSpacePoint b) {
  return {a.X - b.X, a.Y - b.Y, a.Z - b.Z};
}
CameraSpacePoint Scale(CameraSpacePoint a, float k) { return {a.X * k, a.Y * k, a.Z * k}; }
float Length(CameraSpacePoint a) { return std::sqrt(a.X * a.X + a.Y * a.Y + a.Z * a.Z); }
// Within kHoltMaxJointDistance of the sensor; false for NaN, and for
// coordinates so large that the squares overflow.
bool WithinReach(CameraSpacePoint a) {
  return a.X * a.X + a.Y * a.Y + a.Z * a.Z <= kHoltMaxJointDistance * kHoltMaxJointDistance;
}
bool IsOrigin(CameraSpacePoint a) { return a.X == 0.0f && a.Y == 0.0f && a.Z == 0.0f; }

}  // namespace

void HoltDoubleExpFilterJoints::Init(float smoothing, float correction, float prediction,
                                     float jitterRadius, float maxDeviationRadius) {
  this->smoothing = smoothing;
  this->correction = correction;
  this->prediction = prediction;
  jitterradius = HoltJitterRadius(jitterRadius);
  maxdeviationradius = maxDeviationRadius;
  Reset();
}

void HoltDoubleExpFilterJoints::Reset() {
  for (HoltJointState& h : history) h = HoltJointState{};
}

void HoltDoubleExpFilterJoints::Update(Joint* joints) {
  if (!joints) return;
  for (int j = 0; j < JointType_Count; ++j) {
    Joint& joint = joints[j];
    const HoltJointState& h = history[j];

    // The sensor places feet and guessed joints less steadily.
    float jr = jitterradius;
    float md = maxdeviationradius;
    if (joint.TrackingState != TrackingState_Tracked || j == JointType_FootLeft ||
        j == JointType_FootRight) {
      jr = 2.0f * jitterradius;
      md = 2.0f * maxdeviationradius;
    }

    const CameraSpacePoint r = joint.Position;
    int64_t framecount = h.framecount;
    if (IsOrigin(r) || joint.TrackingState == TrackingState_NotTracked) framecount = 0;
    // A history that is not finite (an overflow, or a non-finite sample)
    // would stay so: the joint starts again.
    if (!finite_point(h.raw) || !finite_point(h.filtered) || !finite_point(h.trend)) framecount = 0;

    CameraSpacePoint f;
    CameraSpacePoint t;
    if (framecount == 0) {
      f = r;
      t = {0.0f, 0.0f, 0.0f};
    } else if (framecount == 1) {
      f = Scale(Add(r, h.raw), 0.5f);
      t = Add(Scale(Sub(f, h.filtered), correction), Scale(h.trend, 1.0f - correction));
    } else {
      const float d = Length(Sub(r, h.filtered));
      if (d <= jr) {
        f = Add(Scale(r, d / jr), Scale(h.filtered, 1.0f - d / jr));
      } else {
        f = r;
      }
      f = Add(Scale(f, 1.0f - smoothing), Scale(Add(h.filtered, h.trend), smoothing));
      t = Add(Scale(Sub(f, h.filtered), correction), Scale(h.trend, 1.0f - correction));
    }

    CameraSpacePoint p = Add(f, Scale(t, prediction));
    // e > 0 as well: a negative radius must not turn an output that sits on
    // its raw position into 0/0.
    const float e = Length(Sub(p, r));
    if (e > md && e > 0.0f) p = Add(Scale(p, md / e), Scale(r, 1.0f - md / e));
    // Any finite parameters may drive the prediction far off or beyond float
    // range (NaN, infinity): the raw position is the nearest sound one.
    if (!WithinReach(p)) p = r;

    history[j] = HoltJointState{r, f, t, framecount + 1};
    joint.Position = p;
  }
}
