/*
 * Turns each body slot of the jit object's latest frame into Max messages on the message outlet.
 * The exported entry builds one MessageBuilder per call and walks the slots in order. For each
 * slot, output_slot compares the body's tracking id with the one stored in jit->trackingids to
 * send lost and new user events. It then moves the slot's joints to world space once and sends the
 * user message, image joints, joints with orientations and body properties, as the object's
 * attributes ask. Joint, hand and lean messages below posconfidence are dropped, and a failed body
 * call silently ends that slot's output at that point.
 */
#include "tracking/skeleton_messages.h"

#include <cmath>
#include <cstdio>

#include "common/finite.h"
#include "common/symbols.h"
#include "frames/point_mapping.h"
#include "frames/rotation_math.h"
#include "frames/world_transform.h"
#include "object/jit_tz_orvane.h"
#include "object/max_jit_tz_orvane.h"
#include "tracking/holt_joint_filter.h"
#include "tracking/joint_orientations.h"
#include "tracking/skeleton_tables.h"

namespace {

// The largest message: route form of a joint with its matrix.
constexpr int kMessageAtoms = 22;
// Selector buffer for the OSC form; snprintf truncates a longer selector rather than writing past
// it.
constexpr size_t kSelectorSize = 255;

// Joint names as symbols, interned once.
t_symbol* joint_symbol(int k) {
  // The lambda fills a function-local static, so the gensym calls run once, on first use, under
  // C++'s one-time static initialisation. k must be a joint type below JointType_Count; it is not
  // checked.
  static t_symbol* const* const table = [] {
    static t_symbol* names[JointType_Count];
    for (int j = 0; j < JointType_Count; ++j) names[j] = gensym(kJointNames[j]);
    return names;
  }();
  return table[k];
}

// One message at a time in one atom array and one selector buffer. In OSC
// form the body number and the sub-name are formatted into the selector; in
// route form they lead the atoms.
class MessageBuilder {
 public:
  MessageBuilder(void* outlet, bool route) : outlet_(outlet), route_(route) {}

  // Resets the atom count, so anything added since the last send is discarded. osc must be a
  // printf format taking a long and then, when sub is given, a string: "/skel/%ld/%s" with n 3 and
  // sub l_hand gives /skel/3/l_hand.
  void begin(const char* osc, const char* word, long n, t_symbol* sub = nullptr) {
    count_ = 0;
    if (route_) {
      selector_ = gensym(word);
      atom_setlong(&atoms_[count_++], n);
      if (sub) atom_setsym(&atoms_[count_++], sub);
    } else {
      if (sub) {
        std::snprintf(text_, sizeof text_, osc, n, sub->s_name);
      } else {
        std::snprintf(text_, sizeof text_, osc, n);
      }
      selector_ = gensym(text_);
    }
  }
  // Atoms past kMessageAtoms are dropped silently. A route-form joint with its matrix fills
  // exactly 22: body, joint, three position values, confidence and sixteen matrix values.
  void add_float(float v) {
    if (count_ < kMessageAtoms) atom_setfloat(&atoms_[count_++], v);
  }
  void add_long(t_atom_long v) {
    if (count_ < kMessageAtoms) atom_setlong(&atoms_[count_++], v);
  }
  void add_symbol(t_symbol* s) {
    if (count_ < kMessageAtoms) atom_setsym(&atoms_[count_++], s);
  }
  void send() {
    // With no outlet the message is built but goes nowhere.
    if (outlet_) outlet_anything(outlet_, selector_, count_, atoms_);
  }

  // User events carry the body number in both forms.
  void send_user_event(int format, int event, long n) {
    // format must be 0 or 1 and event below 8. The selector comes straight from the table,
    // bypassing begin's formatting, and the body number is the only atom.
    selector_ = gensym(kUserEventNames[format * 8 + event]);
    count_ = 0;
    add_long(n);
    send();
  }

 private:
  void* outlet_;
  bool route_;
  t_symbol* selector_ = nullptr;
  char text_[kSelectorSize] = {};
  t_atom atoms_[kMessageAtoms] = {};
  long count_ = 0;
};

// TrackingState values 0, 1 and 2 (not tracked, inferred, tracked) become 0, 0.5 and 1.
float joint_confidence(TrackingState state) { return static_cast<float>(state) * 0.5f; }

// The comparison is inclusive, so a threshold of 0 lets everything through, not-tracked joints
// included.
bool passes(float confidence, float threshold) { return confidence >= threshold; }

CameraSpacePoint point_to_world(const TransformBlock* xform, CameraSpacePoint camera) {
  const float p[3] = {camera.X, camera.Y, camera.Z};
  float w[3];
  transform_point(xform->unitmatrix, p, 1.0f, w);
  return {w[0], w[1], w[2]};
}

// The joints of a slot, smoothed and raw, go to world space once per frame:
// exactly when the frame step left them in camera space, whatever its result
// was. A smoothed joint whose world position is not finite goes out raw.
void joints_to_world(t_jit_tz_orvane* jit, int32_t slot, Joint* joints, CameraSpacePoint* raw) {
  if (!jit->jointsincamera || !jit->jointsincamera[slot]) return;
  // The flag is cleared before the transform check, so with no transform the joints stay in camera
  // space and are not converted later either.
  jit->jointsincamera[slot] = 0;
  if (!jit->xform) return;
  for (int k = 0; k < JointType_Count; ++k) {
    joints[k].Position = point_to_world(jit->xform, joints[k].Position);
    if (!raw) continue;
    raw[k] = point_to_world(jit->xform, raw[k]);
    if (!finite_point(joints[k].Position)) joints[k].Position = raw[k];
  }
}

void send_image_joints(t_max_jit_tz_orvane* x, t_jit_tz_orvane* jit, MessageBuilder& m, long n,
                       const Joint* joints, const CameraSpacePoint* raw) {
  // The mapping helpers take bare positions, so these are copied out of the Joint structs first.
  CameraSpacePoint positions[JointType_Count];
  for (int k = 0; k < JointType_Count; ++k) positions[k] = joints[k].Position;
  if (x->skelcolor) {
    ImagePoint points[JointType_Count];
    jit_tz_orvane_joints_to_color(jit, positions, raw, JointType_Count, points);
    for (int k = 0; k < JointType_Count; ++k) {
      const float c = joint_confidence(joints[k].TrackingState);
      if (!passes(c, x->posconfidence)) continue;
      m.begin("/skelcolor/%ld/%s", "skelcolor", n, joint_symbol(k));
      m.add_long(pixel_to_long(points[k].x));
      m.add_long(pixel_to_long(points[k].y));
      m.add_float(c);
      m.send();
    }
  }
  if (x->skeldepth) {
    ImageDepthPoint points[JointType_Count];
    jit_tz_orvane_joints_to_depth(jit, positions, raw, JointType_Count, points);
    for (int k = 0; k < JointType_Count; ++k) {
      const float c = joint_confidence(joints[k].TrackingState);
      if (!passes(c, x->posconfidence)) continue;
      m.begin("/skeldepth/%ld/%s", "skeldepth", n, joint_symbol(k));
      m.add_long(pixel_to_long(points[k].x));
      m.add_long(pixel_to_long(points[k].y));
      m.add_float(points[k].depth);
      m.add_float(c);
      m.send();
    }
  }
}

void send_joints(t_max_jit_tz_orvane* x, MessageBuilder& m, long n, const Joint* joints,
                 const JointOrientation* orientations) {
  // Any other orientformat sends the quaternion as x, y, z, w.
  const bool matrix = x->orientformat == kOrientMatrixHierarchical || x->orientformat == kOrientMatrixAbsolute;
  for (int k = 0; k < JointType_Count; ++k) {
    const float c = joint_confidence(joints[k].TrackingState);
    if (!passes(c, x->posconfidence)) continue;
    m.begin("/skel/%ld/%s", "skel", n, joint_symbol(k));
    m.add_float(joints[k].Position.X);
    m.add_float(joints[k].Position.Y);
    m.add_float(joints[k].Position.Z);
    m.add_float(c);
    // Null when skeleton is 1, so the message carries only position and confidence.
    if (orientations) {
      const Vector4& q = orientations[k].Orientation;
      if (matrix) {
        float r[16];
        orientation_matrix(q, r);
        for (float v : r) m.add_float(v);
      } else {
        m.add_float(q.x);
        m.add_float(q.y);
        m.add_float(q.z);
        m.add_float(q.w);
      }
    }
    m.send();
  }
}

// One hand's state; false when a call failed.
bool send_hand(t_max_jit_tz_orvane* x, MessageBuilder& m, long n, IBody* body, bool left) {
  HandState state = HandState_Unknown;
  TrackingConfidence confidence = TrackingConfidence_Low;
  if (left) {
    if (FAILED(body->get_HandLeftState(&state)) || FAILED(body->get_HandLeftConfidence(&confidence))) return false;
  } else {
    if (FAILED(body->get_HandRightState(&state)) || FAILED(body->get_HandRightConfidence(&confidence))) return false;
  }
  // A state the table does not name is not sent.
  if (state < 0 || state >= kHandStateCount) return true;
  const float c = hand_state_confidence(state, confidence);
  // A state below the threshold is not a failure, so the other hand and the lean still go out.
  if (!passes(c, x->posconfidence)) return true;
  m.begin("/handstate/%ld/%s", "handstate", n, left ? g_sym_left : g_sym_right);
  m.add_symbol(gensym(kHandStateNames[state]));
  m.add_float(c);
  m.send();
  return true;
}

void send_body_properties(t_max_jit_tz_orvane* x, MessageBuilder& m, long n, IBody* body) {
  BOOLEAN restricted = 0;
  if (FAILED(body->get_IsRestricted(&restricted))) return;
  // Restricted always carries a fixed confidence of 1 and skips the posconfidence check.
  m.begin("/restricted/%ld", "restricted", n);
  m.add_long(restricted ? 1 : 0);
  m.add_float(1.0f);
  m.send();

  // A failed hand call stops everything after it, including the right hand and the lean.
  if (!send_hand(x, m, n, body, true)) return;
  if (!send_hand(x, m, n, body, false)) return;

  PointF lean = {0.0f, 0.0f};
  TrackingState leanState = TrackingState_NotTracked;
  if (FAILED(body->get_Lean(&lean)) || FAILED(body->get_LeanTrackingState(&leanState))) return;
  const float c = joint_confidence(leanState);
  if (!passes(c, x->posconfidence)) return;
  m.begin("/lean/%ld", "lean", n);
  m.add_float(lean.X);
  m.add_float(lean.Y);
  m.add_float(c);
  m.send();
}

void output_slot(t_max_jit_tz_orvane* x, t_jit_tz_orvane* jit, MessageBuilder& m, int format, int32_t i) {
  IBody* body = jit->bodies[i];
  if (!body) return;
  // Messages number slots from 1.
  const long n = static_cast<long>(i) + 1;

  BOOLEAN tracked = 0;
  UINT64 id = 0;
  // If either call fails, the slot gets no output this frame and its stored id is left unchanged,
  // so no user event is sent.
  if (FAILED(body->get_IsTracked(&tracked)) || FAILED(body->get_TrackingId(&id))) return;

  // Zero in trackingids means no known user. A different id in an occupied slot sends lost here
  // and then new below, in the same frame.
  if (jit->trackingids[i] != 0 && (!tracked || id != jit->trackingids[i])) {
    jit->trackingids[i] = 0;
    m.send_user_event(format, kUserLost, n);
  }
  if (!tracked) return;
  if (jit->trackingids[i] == 0) {
    jit->trackingids[i] = id;
    m.send_user_event(format, kUserNew, n);
    m.send_user_event(format, kUserCalibrationSuccess, n);
    // This frame is already smoothed: the fresh history starts with the next.
    if (jit->jointfilters && jit->jointfilters[i]) jit->jointfilters[i]->Reset();
  }

  if (x->skeleton || x->skelcolor || x->skeldepth) {
    // Smoothed and raw joints are stored slot after slot, JointType_Count per slot.
    Joint* joints = jit->joints + static_cast<size_t>(i) * JointType_Count;
    CameraSpacePoint* raw = jit->rawjoints ? jit->rawjoints + static_cast<size_t>(i) * JointType_Count : nullptr;
    joints_to_world(jit, i, joints, raw);

    DWORD edges = 0;
    // A failure here skips the image joints, the joints and the body properties.
    if (FAILED(body->get_ClippedEdges(&edges))) return;
    m.begin("/user/%ld", "user", n);
    // SpineMid is the joint the tables name torso.
    m.add_float(joints[JointType_SpineMid].Position.X);
    m.add_float(joints[JointType_SpineMid].Position.Y);
    m.add_float(joints[JointType_SpineMid].Position.Z);
    m.add_long(static_cast<t_atom_long>(edges));
    m.send();

    if (x->skelcolor || x->skeldepth) send_image_joints(x, jit, m, n, joints, raw);

    JointOrientation orientations[JointType_Count];
    // skeleton 2 adds orientations and 1 sends joints without them. Any other value sends only the
    // user and image-joint messages.
    const bool withOrientations = x->skeleton == 2;
    if (withOrientations) {
      // A failure here skips this slot's joints and body properties.
      if (FAILED(body->GetJointOrientations(JointType_Count, orientations))) return;
      max_jit_tz_orvane_convert_orientations(x, orientations);
    }
    if (x->skeleton == 1 || x->skeleton == 2) send_joints(x, m, n, joints, withOrientations ? orientations : nullptr);
  }

  // Body properties depend on bodyprop alone and go out even when no skeleton output is on.
  if (x->bodyprop) send_body_properties(x, m, n, body);
}

}  // namespace

void max_jit_tz_orvane_output_skeletons(t_max_jit_tz_orvane* x, t_jit_err calcresult) {
  (void)calcresult;  // the slots' camera-space flags decide the world transform
  if (!x || !x->jitob) return;
  t_jit_tz_orvane* jit = x->jitob;
  // Nothing is sent until the object has allocated its slot arrays.
  if (jit->bodycount < 1 || !jit->bodies || !jit->joints || !jit->trackingids) return;
  // Only 1 selects the route form; any other skeletonformat value gives OSC.
  const int format = x->skeletonformat == 1 ? 1 : 0;
  MessageBuilder m(x->messageoutlet, format == 1);
  for (int32_t i = 0; i < jit->bodycount; ++i) output_slot(x, jit, m, format, i);
}
