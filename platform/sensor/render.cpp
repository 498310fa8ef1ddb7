#include "render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "tzsim/race.h"

#include "camera_table.h"
#include "cameras.h"
#include "device.h"

namespace tzsensor {

namespace {

using tzsim::scene::Capsule;
using tzsim::scene::Snapshot;
using tzsim::scene::Vec3;

constexpr double kMinRange = 0.5, kMaxRange = 8.0;  // metres the depth camera measures
constexpr double kInfraredGain = 6000;
constexpr uint32_t kNoiseRun = 1u << 21;  // at least a colour image's pixels

struct Ray {
  double ox, oy, oz;  // origin
  double dx, dy, dz;  // unit direction
};

// Distance along the ray to a capsule's surface, or -1; with the surface
// normal at the hit.
double hit_capsule(const Ray& r, const Capsule& c, Vec3& normal) {
  const double ax = c.a.x, ay = c.a.y, az = c.a.z;
  double bax = c.b.x - ax, bay = c.b.y - ay, baz = c.b.z - az;
  double oax = r.ox - ax, oay = r.oy - ay, oaz = r.oz - az;
  double baba = bax * bax + bay * bay + baz * baz;
  double rr = c.radius * c.radius;
  auto sphere = [&](double cx, double cy, double cz) -> double {
    double ocx = r.ox - cx, ocy = r.oy - cy, ocz = r.oz - cz;
    double b = r.dx * ocx + r.dy * ocy + r.dz * ocz;
    double cc = ocx * ocx + ocy * ocy + ocz * ocz - rr;
    double h = b * b - cc;
    if (h < 0) return -1;
    double t = -b - std::sqrt(h);
    if (t <= 0) return -1;
    normal = Vec3{(r.ox + r.dx * t - cx) / c.radius, (r.oy + r.dy * t - cy) / c.radius,
                  (r.oz + r.dz * t - cz) / c.radius};
    return t;
  };
  if (baba < 1e-12) return sphere(ax, ay, az);
  double bard = bax * r.dx + bay * r.dy + baz * r.dz;
  double baoa = bax * oax + bay * oay + baz * oaz;
  double rdoa = r.dx * oax + r.dy * oay + r.dz * oaz;
  double oaoa = oax * oax + oay * oay + oaz * oaz;
  double a = baba - bard * bard;
  double b = baba * rdoa - baoa * bard;
  double cc = baba * oaoa - baoa * baoa - rr * baba;
  double h = b * b - a * cc;
  if (h < 0) return -1;
  if (a > 1e-12) {
    double t = (-b - std::sqrt(h)) / a;
    double y = baoa + t * bard;
    if (y > 0 && y < baba && t > 0) {
      double px = r.ox + r.dx * t - ax, py = r.oy + r.dy * t - ay, pz = r.oz + r.dz * t - az;
      double k = y / baba;
      normal = Vec3{(px - bax * k) / c.radius, (py - bay * k) / c.radius, (pz - baz * k) / c.radius};
      return t;
    }
    double y0 = y;
    return y0 <= 0 ? sphere(ax, ay, az) : sphere(c.b.x, c.b.y, c.b.z);
  }
  // The ray runs along the axis: the nearer cap.
  double ta = sphere(ax, ay, az);
  Vec3 na = normal;
  double tb = sphere(c.b.x, c.b.y, c.b.z);
  if (ta > 0 && (tb <= 0 || ta < tb)) {
    normal = na;
    return ta;
  }
  return tb;
}

// Where a ray from the camera meets the room, as Z (distance along the
// camera's axis), with its albedo, brightness and colour; Z 0 for nothing.
struct Surface {
  float z = 0;
  float shade = 0;  // albedo x cosine, for the infrared image
  uint32_t yuv = 0;
};

// floor and lround without the C library: the 32-bit library does them on
// the x87 unit, which an emulator runs slowly, and they run per pixel.
// Exact for |v| < 2^62 (v - trunc(v) is exact in doubles).
long long floor_whole(double v) {
  const long long t = static_cast<long long>(v);
  return v < static_cast<double>(t) ? t - 1 : t;
}
long long round_half_away(double v) {
  const double a = std::fabs(v);
  const long long t = static_cast<long long>(a);
  const long long r = a - static_cast<double>(t) >= 0.5 ? t + 1 : t;
  return v < 0 ? -r : r;
}

uint32_t pack_yuv(int y, int u, int v) {
  y = std::clamp(y, 0, 255);
  u = std::clamp(u, 0, 255);
  v = std::clamp(v, 0, 255);
  return uint32_t(y) | uint32_t(u) << 8 | uint32_t(v) << 16;
}

// The cosine and sine of the camera's tilt up about X.
struct Tilt {
  double c, sn;
};
Tilt camera_tilt(const Snapshot& s) {
  double tilt = s.sensor_tilt_degrees * 3.14159265358979323846 / 180.0;
  return Tilt{std::cos(tilt), std::sin(tilt)};
}

// `origin` and `dir` in camera space; dir need not be unit length.
Surface room_surface(const Snapshot& s, const Tilt& tilt, const Vec3& origin, const Vec3& dir) {
  const double c = tilt.c, sn = tilt.sn;
  // Room coordinates of the origin and the direction (camera tilted up by
  // `tilt` about X).
  double oy = s.sensor_height + origin.y * c + origin.z * sn, oz = -origin.y * sn + origin.z * c;
  double dy = dir.y * c + dir.z * sn, dz = -dir.y * sn + dir.z * c;
  double len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
  double best = -1;
  bool floor = false;
  if (dy < 0) {
    double t = -oy / dy;
    if (t > 0) {
      best = t;
      floor = true;
    }
  }
  if (dz > 0) {
    double t = (s.wall_distance - oz) / dz;
    if (t > 0 && (best < 0 || t < best)) {
      best = t;
      floor = false;
    }
  }
  Surface out;
  if (best < 0) return out;
  double z = origin.z + dir.z * best;
  out.z = float(z);
  double cosine = std::fabs(floor ? dy : dz) / len;
  double rx = origin.x + dir.x * best, rz = oz + dz * best, ry = oy + dy * best;
  if (floor) {
    // Tiles of half a metre.
    bool dark = (int(floor_whole(rx * 2)) + int(floor_whole(rz * 2))) & 1;
    out.shade = float(0.45 * cosine);
    out.yuv = pack_yuv(dark ? 105 : 140, 118, 138);
  } else {
    // A pale wall with a dark skirting board and a picture rail.
    int y = 205;
    if (ry < 0.12) y = 70;
    else if (std::fabs(ry - 1.6) < 0.03) y = 120;
    out.shade = float(0.7 * cosine);
    out.yuv = pack_yuv(y, 124, 130);
  }
  return out;
}

uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// --- Cached room images ---------------------------------------------------

struct DepthRoom {
  uint64_t room_version = 0;
  CameraIntrinsics intrinsics{};
  bool valid = false;
  std::vector<PointF> table;
  std::vector<float> dir;  // unit rays, 3 per pixel
  std::vector<Surface> surface;
};

// Only Z and colour: the colour image has no infrared shade to keep.
struct ColorRoom {
  uint64_t room_version = 0;
  bool valid = false;
  std::vector<float> z;
  std::vector<uint32_t> yuv;
};

tzsim::race::RuntimeMutex g_cache_lock;

std::shared_ptr<const DepthRoom> depth_room(const Snapshot& s, const CameraIntrinsics& ci) {
  static std::shared_ptr<const DepthRoom>* cache = new std::shared_ptr<const DepthRoom>;
  std::lock_guard<tzsim::race::RuntimeMutex> g(g_cache_lock);
  if (*cache && (*cache)->room_version == s.room_version &&
      std::memcmp(&(*cache)->intrinsics, &ci, sizeof ci) == 0)
    return *cache;
  auto room = std::make_shared<DepthRoom>();
  room->room_version = s.room_version;
  room->intrinsics = ci;
  room->table.resize(kDepthPixels);
  compute_camera_table(ci, room->table.data(), kDepthPixels);
  room->dir.resize(size_t(kDepthPixels) * 3);
  room->surface.resize(kDepthPixels);
  const Tilt tilt = camera_tilt(s);
  for (uint32_t i = 0; i < kDepthPixels; ++i) {
    double tx = room->table[i].X, ty = room->table[i].Y;
    double len = std::sqrt(tx * tx + ty * ty + 1);
    room->dir[3 * i] = float(tx / len);
    room->dir[3 * i + 1] = float(ty / len);
    room->dir[3 * i + 2] = float(1 / len);
    room->surface[i] = room_surface(s, tilt, Vec3{0, 0, 0}, Vec3{tx, ty, 1});
  }
  room->valid = true;
  *cache = room;
  return room;
}

std::shared_ptr<const ColorRoom> color_room(const Snapshot& s) {
  static std::shared_ptr<const ColorRoom>* cache = new std::shared_ptr<const ColorRoom>;
  std::lock_guard<tzsim::race::RuntimeMutex> g(g_cache_lock);
  if (*cache && (*cache)->room_version == s.room_version) return *cache;
  auto room = std::make_shared<ColorRoom>();
  room->room_version = s.room_version;
  room->z.resize(kColorPixels);
  room->yuv.resize(kColorPixels);
  const Tilt tilt = camera_tilt(s);
  for (int row = 0; row < kColorHeight; ++row) {
    for (int col = 0; col < kColorWidth; ++col) {
      Vec3 dir{(col - kColorCenterX) / kColorFocal, (kColorCenterY - row) / kColorFocal, 1};
      const Surface surface = room_surface(s, tilt, Vec3{kColorOffsetX, 0, 0}, dir);
      const size_t i = size_t(row) * kColorWidth + col;
      room->z[i] = surface.z;
      room->yuv[i] = surface.yuv;
    }
  }
  room->valid = true;
  *cache = room;
  return room;
}

struct Box {
  int x0, y0, x1, y1;  // inclusive
};

bool clip_box(Box& b, int width, int height) {
  b.x0 = std::max(b.x0, 0);
  b.y0 = std::max(b.y0, 0);
  b.x1 = std::min(b.x1, width - 1);
  b.y1 = std::min(b.y1, height - 1);
  return b.x0 <= b.x1 && b.y0 <= b.y1;
}

// Converts a double pixel bound to int without overflow.
int to_pixel(double v) {
  if (!(v > -1e6)) return -1000000;
  if (!(v < 1e6)) return 1000000;
  return int(std::floor(v));
}

// The pixels a capsule can cover in an image of width x height: its ends
// projected, widened by its radius as seen from its nearest point (with
// `pixel_scale` pixels per unit of X/Z, times `spread`) and a margin; the
// whole image when it comes within 10 cm of the camera. False when it lies
// behind the camera or off the image.
template <class Project>
bool capsule_box(const Capsule& c, double pixel_scale, double spread, int width, int height, Project project,
                 Box& box) {
  box = Box{0, 0, width - 1, height - 1};
  double ca, ra, cb, rb;
  double nearest = std::min(c.a.z, c.b.z);
  if (nearest - c.radius > 0.1 && project(c.a, ca, ra) && project(c.b, cb, rb)) {
    double reach = pixel_scale * c.radius / (nearest - c.radius) * spread + 3;
    box = Box{to_pixel(std::min(ca, cb) - reach), to_pixel(std::min(ra, rb) - reach),
              to_pixel(std::max(ca, cb) + reach), to_pixel(std::max(ra, rb) + reach)};
  } else if (std::max(c.a.z, c.b.z) + c.radius <= 0) {
    return false;
  }
  return clip_box(box, width, height);
}

}  // namespace

const int8_t* noise_run(uint64_t frame, uint32_t salt) {
  // Twice the run, so that a run read from any offset is contiguous.
  static const std::vector<int8_t>* table = [] {
    auto* t = new std::vector<int8_t>(2 * size_t(kNoiseRun));
    for (uint32_t i = 0; i < kNoiseRun; ++i) (*t)[i] = (*t)[i + kNoiseRun] = int8_t(int(mix(i) % 3) - 1);
    return t;
  }();
  return table->data() + mix(frame * 0x100000001B3ull ^ salt) % kNoiseRun;
}

namespace {

// What a person looks like to the cameras; a frame whose people and room
// are the same as the last one's reuses the last images made.
bool same_people(const Snapshot& a, const Snapshot& b) {
  for (int p = 0; p < tzsim::scene::kPeople; ++p) {
    const auto& x = a.people[p];
    const auto& y = b.people[p];
    if (x.present != y.present) return false;
    if (!x.present) continue;
    if (x.tracked != y.tracked || x.slot != y.slot || x.capsules.size() != y.capsules.size()) return false;
    for (size_t k = 0; k < x.capsules.size(); ++k) {
      const Capsule& c = x.capsules[k];
      const Capsule& d = y.capsules[k];
      if (c.a.x != d.a.x || c.a.y != d.a.y || c.a.z != d.a.z || c.b.x != d.b.x || c.b.y != d.b.y ||
          c.b.z != d.b.z || c.radius != d.radius || c.y != d.y || c.u != d.u || c.v != d.v || c.albedo != d.albedo)
        return false;
    }
  }
  return true;
}

// The depth camera's images of a scene before the per-frame noise.
struct DepthBase {
  std::shared_ptr<const Snapshot> scene;  // its room and people
  CameraIntrinsics intrinsics{};
  std::vector<UINT16> depth;          // millimetres, 0 where nothing is measured
  std::vector<int32_t> infrared;      // brightness, rounded down
  std::vector<int32_t> long_infrared;
  std::vector<BYTE> body_index;
};

std::shared_ptr<const DepthBase> make_depth_base(const std::shared_ptr<const Snapshot>& scene,
                                                 const CameraIntrinsics& ci) {
  const Snapshot& s = *scene;
  std::shared_ptr<const DepthRoom> room = depth_room(s, ci);
  std::vector<float> z(kDepthPixels);
  std::vector<float> shade(kDepthPixels);
  std::vector<int8_t> who(kDepthPixels, -1);
  for (uint32_t i = 0; i < kDepthPixels; ++i) {
    z[i] = room->surface[i].z;
    shade[i] = room->surface[i].shade;
  }
  double pixel_scale = std::max(std::fabs(double(ci.FocalLengthX)), std::fabs(double(ci.FocalLengthY)));
  for (int p = 0; p < tzsim::scene::kPeople; ++p) {
    const auto& person = s.people[p];
    if (!person.present) continue;
    for (const Capsule& c : person.capsules) {
      Box box;
      auto project = [&ci](const Vec3& p, double& column, double& row) {
        return camera_to_depth_pixel(ci, p.x, p.y, p.z, column, row);
      };
      // The lens's distortion can stretch a capsule by up to 30 %.
      if (!capsule_box(c, pixel_scale, 1.3, kDepthWidth, kDepthHeight, project, box)) continue;
      for (int row = box.y0; row <= box.y1; ++row) {
        for (int col = box.x0; col <= box.x1; ++col) {
          uint32_t i = uint32_t(row) * kDepthWidth + col;
          Ray r{0, 0, 0, room->dir[3 * i], room->dir[3 * i + 1], room->dir[3 * i + 2]};
          Vec3 n;
          double t = hit_capsule(r, c, n);
          if (t <= 0) continue;
          double hz = t * r.dz;
          if (z[i] > 0 && hz >= z[i]) continue;
          z[i] = float(hz);
          shade[i] = float(c.albedo * std::fabs(n.x * r.dx + n.y * r.dy + n.z * r.dz));
          who[i] = int8_t(p);
        }
      }
    }
  }
  auto base = std::make_shared<DepthBase>();
  base->scene = scene;
  base->intrinsics = ci;
  base->depth.resize(kDepthPixels);
  base->infrared.resize(kDepthPixels);
  base->long_infrared.resize(kDepthPixels);
  base->body_index.resize(kDepthPixels);
  for (uint32_t i = 0; i < kDepthPixels; ++i) {
    double zi = z[i];
    UINT16 d = 0;
    double ir = 0;
    if (zi >= kMinRange && zi <= kMaxRange) {
      d = UINT16(round_half_away(zi * 1000.0));
      ir = kInfraredGain * shade[i] / std::max(zi * zi, 0.25);
    } else if (zi > 0 && zi < kMinRange) {
      ir = 65535;  // too near to measure: the emitter's light saturates
    }
    base->depth[i] = d;
    // At most 65535 x 2.5: the rounded values fit.
    base->infrared[i] = int32_t(floor_whole(std::clamp(ir, 0.0, 65535.0)));
    base->long_infrared[i] = int32_t(floor_whole(std::clamp(ir * 2.5, 0.0, 65535.0 * 2.5)));
    BYTE index = 255;
    if (d != 0 && who[i] >= 0) {
      const auto& person = s.people[who[i]];
      if (person.tracked && person.slot >= 0) index = BYTE(person.slot);
    }
    base->body_index[i] = index;
  }
  return base;
}

std::shared_ptr<const DepthBase> depth_base(const std::shared_ptr<const Snapshot>& scene, const CameraIntrinsics& ci) {
  static std::shared_ptr<const DepthBase>* cache = new std::shared_ptr<const DepthBase>;
  static tzsim::race::RuntimeMutex lock;
  std::lock_guard<tzsim::race::RuntimeMutex> g(lock);
  const std::shared_ptr<const DepthBase>& last = *cache;
  if (last && last->scene->room_version == scene->room_version &&
      std::memcmp(&last->intrinsics, &ci, sizeof ci) == 0 && same_people(*last->scene, *scene))
    return last;
  *cache = make_depth_base(scene, ci);
  return *cache;
}

UINT16 clamp_to_uint16(int32_t v) { return UINT16(std::clamp(v, 0, 65535)); }

// The colour camera's raw image of a scene before the per-frame noise.
struct ColorBase {
  std::shared_ptr<const Snapshot> scene;
  std::vector<BYTE> yuy2;
};

std::shared_ptr<const ColorBase> make_color_base(const std::shared_ptr<const Snapshot>& scene) {
  const Snapshot& s = *scene;
  std::shared_ptr<const ColorRoom> room = color_room(s);
  std::vector<float> z = room->z;
  std::vector<uint32_t> yuv = room->yuv;
  for (int p = 0; p < tzsim::scene::kPeople; ++p) {
    const auto& person = s.people[p];
    if (!person.present) continue;
    for (const Capsule& c : person.capsules) {
      Box box;
      auto project = [](const Vec3& p, double& column, double& row) {
        return camera_to_color_pixel(p.x, p.y, p.z, column, row);
      };
      if (!capsule_box(c, kColorFocal, 1.0, kColorWidth, kColorHeight, project, box)) continue;
      for (int row = box.y0; row <= box.y1; ++row) {
        for (int col = box.x0; col <= box.x1; ++col) {
          size_t i = size_t(row) * kColorWidth + col;
          double dx = (col - kColorCenterX) / kColorFocal, dy = (kColorCenterY - row) / kColorFocal;
          double len = std::sqrt(dx * dx + dy * dy + 1);
          Ray r{kColorOffsetX, 0, 0, dx / len, dy / len, 1 / len};
          Vec3 n;
          double t = hit_capsule(r, c, n);
          if (t <= 0) continue;
          double hz = t * r.dz;
          if (z[i] > 0 && hz >= z[i]) continue;
          z[i] = float(hz);
          double light = 0.55 + 0.45 * std::fabs(n.x * r.dx + n.y * r.dy + n.z * r.dz);
          yuv[i] = pack_yuv(int(round_half_away(c.y * light)), c.u, c.v);
        }
      }
    }
  }
  auto base = std::make_shared<ColorBase>();
  base->scene = scene;
  base->yuy2.resize(size_t(kColorPixels) * 2);
  for (uint32_t i = 0; i < kColorPixels; i += 2) {
    uint32_t p0 = yuv[i], p1 = yuv[i + 1];
    BYTE* q = &base->yuy2[size_t(i) * 2];
    q[0] = BYTE(p0 & 0xFF);
    q[1] = BYTE(((p0 >> 8 & 0xFF) + (p1 >> 8 & 0xFF) + 1) / 2);
    q[2] = BYTE(p1 & 0xFF);
    q[3] = BYTE(((p0 >> 16 & 0xFF) + (p1 >> 16 & 0xFF) + 1) / 2);
  }
  return base;
}

std::shared_ptr<const ColorBase> color_base(const std::shared_ptr<const Snapshot>& scene) {
  static std::shared_ptr<const ColorBase>* cache = new std::shared_ptr<const ColorBase>;
  static tzsim::race::RuntimeMutex lock;
  std::lock_guard<tzsim::race::RuntimeMutex> g(lock);
  const std::shared_ptr<const ColorBase>& last = *cache;
  if (last && last->scene->room_version == scene->room_version && same_people(*last->scene, *scene)) return last;
  *cache = make_color_base(scene);
  return *cache;
}

}  // namespace

void render_depth(const std::shared_ptr<const Snapshot>& scene, const CameraIntrinsics& ci, uint64_t frame,
                  DepthImages& out) {
  std::shared_ptr<const DepthBase> base = depth_base(scene, ci);
  out.depth = base->depth;
  out.body_index = base->body_index;
  out.infrared.resize(kDepthPixels);
  out.long_infrared.resize(kDepthPixels);
  if (!scene->noise) {
    for (uint32_t i = 0; i < kDepthPixels; ++i) {
      out.infrared[i] = clamp_to_uint16(base->infrared[i]);
      out.long_infrared[i] = clamp_to_uint16(base->long_infrared[i]);
    }
    return;
  }
  const int8_t* depth_noise = noise_run(frame, 1);
  const int8_t* ir_noise = noise_run(frame, 2);
  const int8_t* long_ir_noise = noise_run(frame, 3);
  // Plain arrays and no branches, so the loop runs on vectors.
  const UINT16* __restrict depth = base->depth.data();
  const int32_t* __restrict ir = base->infrared.data();
  const int32_t* __restrict long_ir = base->long_infrared.data();
  UINT16* __restrict depth_out = out.depth.data();
  UINT16* __restrict ir_out = out.infrared.data();
  UINT16* __restrict long_ir_out = out.long_infrared.data();
  // Measured depth is at least 500 mm: the noise keeps it positive.
  for (uint32_t i = 0; i < kDepthPixels; ++i)
    depth_out[i] = UINT16(depth[i] + (depth_noise[i] & -int32_t(depth[i] != 0)));
  for (uint32_t i = 0; i < kDepthPixels; ++i)
    ir_out[i] = UINT16(std::min(std::max(ir[i] + 16 * ir_noise[i], 0), 65535));
  for (uint32_t i = 0; i < kDepthPixels; ++i)
    long_ir_out[i] = UINT16(std::min(std::max(long_ir[i] + 16 * long_ir_noise[i], 0), 65535));
}

void render_color(const std::shared_ptr<const Snapshot>& scene, uint64_t frame, std::vector<BYTE>& out) {
  std::shared_ptr<const ColorBase> base = color_base(scene);
  out = base->yuy2;
  if (!scene->noise) return;
  const int8_t* __restrict noise = noise_run(frame, 4);
  BYTE* __restrict yuy2 = out.data();
  for (uint32_t i = 0; i < kColorPixels; ++i) {
    const int y = yuy2[size_t(i) * 2] + 2 * noise[i];
    yuy2[size_t(i) * 2] = BYTE(std::min(std::max(y, 0), 255));
  }
}

}  // namespace tzsensor
