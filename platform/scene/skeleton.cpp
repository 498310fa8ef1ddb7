#include "skeleton.h"

#include <algorithm>

namespace tzscene {

namespace {

using tzsim::scene::Capsule;

// Where the person stands at time t, whether they are walking, and how far
// they have walked (which drives the stride).
struct Placement {
  double x = 0, z = 0;
  bool walking = false;
  double walked = 0;
};

Placement place(const PersonSettings& p, uint64_t t) {
  Placement out;
  out.x = p.x;
  out.z = p.z;
  double fx = p.x, fz = p.z;
  uint64_t from = p.path_start_ms;
  for (const auto& w : p.path) {
    uint64_t to = p.path_start_ms + w.after_ms;
    double dx = w.x - fx, dz = w.z - fz, d = std::sqrt(dx * dx + dz * dz);
    if (t >= to) {
      out.walked += d;
      out.x = fx = w.x;
      out.z = fz = w.z;
      from = to;
      continue;
    }
    double f = to > from && t > from ? double(t - from) / double(to - from) : 0.0;
    out.x = fx + dx * f;
    out.z = fz + dz * f;
    out.walked += d * f;
    out.walking = d > 0 && t >= from;
    return out;
  }
  return out;
}

const JointType kParent[JointType_Count] = {
    JointType_SpineBase,      // SpineBase
    JointType_SpineBase,      // SpineMid
    JointType_SpineShoulder,  // Neck
    JointType_Neck,           // Head
    JointType_SpineShoulder,  // ShoulderLeft
    JointType_ShoulderLeft,   // ElbowLeft
    JointType_ElbowLeft,      // WristLeft
    JointType_WristLeft,      // HandLeft
    JointType_SpineShoulder,  // ShoulderRight
    JointType_ShoulderRight,  // ElbowRight
    JointType_ElbowRight,     // WristRight
    JointType_WristRight,     // HandRight
    JointType_SpineBase,      // HipLeft
    JointType_HipLeft,        // KneeLeft
    JointType_KneeLeft,       // AnkleLeft
    JointType_AnkleLeft,      // FootLeft
    JointType_SpineBase,      // HipRight
    JointType_HipRight,       // KneeRight
    JointType_KneeRight,      // AnkleRight
    JointType_AnkleRight,     // FootRight
    JointType_SpineMid,       // SpineShoulder
    JointType_HandLeft,       // HandTipLeft
    JointType_HandLeft,       // ThumbLeft
    JointType_HandRight,      // HandTipRight
    JointType_HandRight,      // ThumbRight
};

// Rotates v about a unit axis by an angle (Rodrigues).
Vec3 rotate(const Vec3& v, const Vec3& axis, double angle) {
  double c = std::cos(angle), s = std::sin(angle);
  return v * c + cross(axis, v) * s + axis * (dot(axis, v) * (1 - c));
}

Capsule capsule(const Vec3& a, const Vec3& b, double radius, uint8_t y, uint8_t u, uint8_t v, double albedo) {
  Capsule c;
  c.a = a;
  c.b = b;
  c.radius = radius;
  c.y = y;
  c.u = u;
  c.v = v;
  c.albedo = albedo;
  return c;
}

}  // namespace

JointType joint_parent(JointType joint) { return kParent[joint]; }

bool is_end_joint(JointType joint) {
  return joint == JointType_Head || joint == JointType_HandTipLeft || joint == JointType_ThumbLeft ||
         joint == JointType_HandTipRight || joint == JointType_ThumbRight || joint == JointType_FootLeft ||
         joint == JointType_FootRight;
}

Posed pose_person(const PersonSettings& p, uint64_t t) {
  Posed out;
  Placement at = place(p, t);
  out.position = {at.x, 0, at.z};
  out.yaw = p.yaw;
  double yaw = radians(p.yaw);
  // The person's axes in the room: right, up, forward (the way they face).
  // Facing the sensor (yaw 0) their right hand is at +x, as a real person's
  // is in the sensor's camera space; yaw turns them to their own left (-x).
  const Vec3 up{0, 1, 0};
  const Vec3 forward{-std::sin(yaw), 0, -std::cos(yaw)};
  const Vec3 right = cross(forward, up);
  const double s = p.height / 1.75;
  // Local (right, up, forward) offsets, scaled, to room space.
  auto room = [&](double r, double u, double f) { return out.position + right * (r * s) + up * (u * s) + forward * (f * s); };

  Vec3* j = out.joints;
  j[JointType_SpineBase] = room(0, 0.95, 0);
  j[JointType_SpineMid] = room(0, 1.20, 0);
  j[JointType_SpineShoulder] = room(0, 1.42, 0);
  j[JointType_Neck] = room(0, 1.50, 0);
  j[JointType_Head] = room(0, 1.62, 0.01);

  // The stride: legs swing up to 20 degrees while walking, arms against them.
  double swing = at.walking ? radians(20) * std::sin(at.walked / 0.7 * kPi) : 0.0;

  const JointType hips[2] = {JointType_HipLeft, JointType_HipRight};
  const JointType knees[2] = {JointType_KneeLeft, JointType_KneeRight};
  const JointType ankles[2] = {JointType_AnkleLeft, JointType_AnkleRight};
  const JointType feet[2] = {JointType_FootLeft, JointType_FootRight};
  for (int side = 0; side < 2; ++side) {
    double sign = side == 0 ? -1 : 1;
    double leg = side == 0 ? swing : -swing;
    Vec3 hip = room(sign * 0.09, 0.90, 0);
    Vec3 dir = up * -std::cos(leg) + forward * std::sin(leg);
    j[hips[side]] = hip;
    j[knees[side]] = hip + dir * (0.43 * s);
    j[ankles[side]] = j[knees[side]] + dir * (0.41 * s);
    j[feet[side]] = j[ankles[side]] + up * (-0.05 * s) + forward * (0.11 * s);
  }

  const JointType shoulders[2] = {JointType_ShoulderLeft, JointType_ShoulderRight};
  const JointType elbows[2] = {JointType_ElbowLeft, JointType_ElbowRight};
  const JointType wrists[2] = {JointType_WristLeft, JointType_WristRight};
  const JointType hands[2] = {JointType_HandLeft, JointType_HandRight};
  const JointType tips[2] = {JointType_HandTipLeft, JointType_HandTipRight};
  const JointType thumbs[2] = {JointType_ThumbLeft, JointType_ThumbRight};
  for (int side = 0; side < 2; ++side) {
    double sign = side == 0 ? -1 : 1;
    double a = radians(p.arm_raise[side]);
    double b = radians(p.arm_forward[side]) + (side == 0 ? -swing : swing);
    // Raised sideways by a in the body's plane, then turned by b out of that
    // plane towards where the person faces: straight ahead at 90 whatever a.
    Vec3 sideways = right * (sign * std::sin(a)) + up * -std::cos(a);
    Vec3 dir = sideways * std::cos(b) + forward * std::sin(b);
    j[shoulders[side]] = room(sign * 0.19, 1.40, 0);
    j[elbows[side]] = j[shoulders[side]] + dir * (0.28 * s);
    j[wrists[side]] = j[elbows[side]] + dir * (0.25 * s);
    j[hands[side]] = j[wrists[side]] + dir * (0.08 * s);
    j[tips[side]] = j[hands[side]] + dir * (0.08 * s);
    j[thumbs[side]] = j[hands[side]] + dir * (0.03 * s) + forward * (0.04 * s) + right * (-sign * 0.02 * s);
  }

  // The head turns about the neck.
  const Rotation head{right, up, forward};  // the body's axes
  {
    Vec3 hr = head.x, hu = head.y, hf = head.z;
    double hy = radians(p.head_yaw), hp = radians(p.head_pitch), hroll = radians(p.head_roll);
    // yaw to the person's left about up, pitch up about the right axis,
    // roll toward the right shoulder about forward.
    hf = rotate(hf, hu, hy);
    hr = rotate(hr, hu, hy);
    hf = rotate(hf, hr, hp);
    hu = rotate(hu, hr, hp);
    hr = rotate(hr, hf, hroll);
    hu = rotate(hu, hf, hroll);
    Vec3 offset = j[JointType_Head] - j[JointType_Neck];
    Vec3 local{dot(offset, head.x), dot(offset, head.y), dot(offset, head.z)};
    j[JointType_Head] = j[JointType_Neck] + hr * local.x + hu * local.y + hf * local.z;
    out.head_pose = Rotation{hr, hu, hf};
  }

  // Lean: the upper body turns about the spine's base.
  if (p.lean_x != 0 || p.lean_y != 0) {
    const Vec3 base = j[JointType_SpineBase];
    double ax = radians(30) * std::clamp(p.lean_x, -1.0, 1.0);
    double ay = radians(30) * std::clamp(p.lean_y, -1.0, 1.0);
    static const JointType upper[] = {JointType_SpineMid,      JointType_SpineShoulder, JointType_Neck,
                                      JointType_Head,          JointType_ShoulderLeft,  JointType_ElbowLeft,
                                      JointType_WristLeft,     JointType_HandLeft,      JointType_HandTipLeft,
                                      JointType_ThumbLeft,     JointType_ShoulderRight, JointType_ElbowRight,
                                      JointType_WristRight,    JointType_HandRight,     JointType_HandTipRight,
                                      JointType_ThumbRight};
    for (JointType k : upper) {
      Vec3 v = j[k] - base;
      v = rotate(v, forward, ax);  // toward the right: about forward
      v = rotate(v, right, -ay);   // forward: about right
      j[k] = base + v;
    }
    Rotation h = out.head_pose;
    h = Rotation{rotate(rotate(h.x, forward, ax), right, -ay), rotate(rotate(h.y, forward, ax), right, -ay),
                 rotate(rotate(h.z, forward, ax), right, -ay)};
    out.head_pose = h;
  }

  // Orientations: y along the bone from the parent, x the body's right made
  // perpendicular to it.
  for (int k = 0; k < JointType_Count; ++k) {
    JointType jt = static_cast<JointType>(k);
    Vec3 bone = jt == JointType_SpineBase ? j[JointType_SpineMid] - j[JointType_SpineBase] : j[k] - j[kParent[k]];
    Vec3 y = normalised(bone);
    Vec3 x = right - y * dot(right, y);
    if (length(x) < 1e-6) x = forward - y * dot(forward, y);
    x = normalised(x);
    Vec3 z = cross(x, y);
    out.orientations[k] = Rotation{x, y, z};
  }

  // The body's surface.
  const uint8_t skin[3] = {170, 110, 150}, trousers[3] = {60, 160, 110}, shoes[3] = {30, 128, 128};
  const uint8_t shirt[3] = {p.shirt_y, p.shirt_u, p.shirt_v};
  auto add = [&](const Vec3& a, const Vec3& b, double r, const uint8_t* c, double albedo) {
    out.capsules.push_back(capsule(a, b, r * s, c[0], c[1], c[2], albedo));
  };
  add(j[JointType_SpineBase], j[JointType_SpineShoulder], 0.15, shirt, 0.55);
  add(j[JointType_ShoulderLeft], j[JointType_ShoulderRight], 0.07, shirt, 0.55);
  add(j[JointType_HipLeft], j[JointType_HipRight], 0.09, trousers, 0.5);
  add(j[JointType_SpineShoulder], j[JointType_Neck], 0.06, skin, 0.8);
  add(j[JointType_Head], j[JointType_Head], 0.11, skin, 0.8);
  for (int side = 0; side < 2; ++side) {
    add(j[shoulders[side]], j[elbows[side]], 0.05, shirt, 0.55);
    add(j[elbows[side]], j[wrists[side]], 0.04, shirt, 0.55);
    add(j[wrists[side]], j[tips[side]], 0.045, skin, 0.8);
    add(j[hips[side]], j[knees[side]], 0.075, trousers, 0.5);
    add(j[knees[side]], j[ankles[side]], 0.055, trousers, 0.5);
    add(j[ankles[side]], j[feet[side]], 0.045, shoes, 0.3);
  }
  return out;
}

}  // namespace tzscene
