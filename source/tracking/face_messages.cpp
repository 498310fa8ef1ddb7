// The face messages of a bang: copy the worker's records under its lock,
// then send, per body slot that holds a face, the boxes, the head pose and
// scale, the capture status, the 2-D points, the shape and animation units,
// the face model, the properties and the colours.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/symbols.h"
#include "frames/world_transform.h"
#include "object/jit_tz_orvane.h"
#include "object/max_jit_tz_orvane.h"
#include "tracking/face_pose.h"
#include "tracking/kinect2_face_tracking.h"

namespace {

// Right-edge pixel indices used for mirroring: with a flip, colour x becomes 1919 - x (0 → 1919)
// and infrared x becomes 511 - x.
constexpr int32_t kColorRight = 1919;
constexpr int32_t kInfraredRight = 511;
// What a point that has no pixel position goes out as.
constexpr t_atom_long kNoPixel = INT32_MIN;

// Listed in the order of the properties array; each name becomes the message selector.
const char* const kFacePropertyNames[kFacePropertyCount] = {
    "happy", "engaged", "wearingglasses", "lefteyeclosed", "righteyeclosed", "mouthopen", "mouthmoved", "lookingaway"};
// Indexed by the DetectionResult value; results outside 0..3 get 0 where this is read.
const float kDetectionResultConfidence[4] = {0.0f, 1.0f, 0.5f, 1.0f};

// The slot's messages are built in the object's atom buffer; the values
// start after the two leading atoms of the route form.
class FaceSender {
 public:
  // Values start two atoms in, so the route form can write the slot number and the sub-selector in
  // front without moving them.
  FaceSender(t_max_jit_tz_orvane* x, long n) : x_(x), n_(n), values_(x->atoms + 2) {}

  t_atom* values() { return values_; }

  // With skeletonformat 0, slot 1's pose goes out as selector "/face/1/pose" with the values
  // alone. Otherwise it goes out as "face 1 pose values…", with two more atoms. The snprintf form
  // cuts selectors at 254 characters.
  void send(t_symbol* sub, long count) {
    if (x_->skeletonformat == 0) {
      char selector[255];
      std::snprintf(selector, sizeof selector, "/face/%ld/%s", n_, sub->s_name);
      outlet_anything(x_->messageoutlet, gensym(selector), count, values_);
    } else {
      atom_setlong(&x_->atoms[0], n_);
      atom_setsym(&x_->atoms[1], sub);
      outlet_anything(x_->messageoutlet, gensym("face"), count + 2, x_->atoms);
    }
  }

 private:
  t_max_jit_tz_orvane* x_;
  long n_;
  t_atom* values_;
};

// A pixel coordinate rounded to the nearest whole number, halves to even,
// and mirrored about `right` with a flip. A coordinate that is not finite
// or does not fit goes out as kNoPixel, unmirrored.
t_atom_long pixel(float value, int32_t right, bool flip) {
  if (!std::isfinite(value)) return kNoPixel;
  const double rounded = std::nearbyint(static_cast<double>(value));
  if (rounded < INT32_MIN || rounded > INT32_MAX) return kNoPixel;
  // Held in 64 bits so the mirror cannot overflow before the range check. For example, whole =
  // INT32_MIN with right 1919 gives 1919 + 2^31, which is out of range, so the point becomes
  // kNoPixel.
  int64_t whole = static_cast<int64_t>(rounded);
  if (flip) whole = int64_t{right} - whole;
  if (whole < INT32_MIN || whole > INT32_MAX) return kNoPixel;
  return static_cast<t_atom_long>(whole);
}

template <class Point>
long set_points(t_atom* atoms, const Point* points, uint32_t count, int32_t right, bool flip) {
  for (uint32_t k = 0; k < count; ++k) {
    // Only X is mirrored; Y always goes through with right 0 and no flip.
    atom_setlong(&atoms[2 * k], pixel(points[k].X, right, flip));
    atom_setlong(&atoms[2 * k + 1], pixel(points[k].Y, 0, false));
  }
  // Two atoms per point, so a caller must size the buffer for 2 × count.
  return static_cast<long>(2 * count);
}

long set_box(t_atom* atoms, const RectI& box) {
  atom_setlong(&atoms[0], box.Left);
  atom_setlong(&atoms[1], box.Top);
  atom_setlong(&atoms[2], box.Right);
  atom_setlong(&atoms[3], box.Bottom);
  return 4;
}

// Left and right swap roles, so Left ≤ Right still holds. For example, colour Left 100 / Right 300
// becomes Left 1619 / Right 1819.
void mirror_box(RectI& box, int32_t right) {
  const int32_t left = box.Left;
  box.Left = static_cast<int32_t>(int64_t{right} - box.Right);
  box.Right = static_cast<int32_t>(int64_t{right} - left);
}

long set_colour(t_atom* atoms, uint32_t word) {
  // 0.003921568627451 is 1/255, so byte 255 gives 1.0. The lowest byte comes first, and the fourth
  // value is always 1.0.
  atom_setfloat(&atoms[0], (word & 0xFF) * 0.003921568627451);
  atom_setfloat(&atoms[1], ((word >> 8) & 0xFF) * 0.003921568627451);
  atom_setfloat(&atoms[2], ((word >> 16) & 0xFF) * 0.003921568627451);
  atom_setfloat(&atoms[3], 1.0);
  return 4;
}

// The corners of triangle t in sending order: A B C, or A C B mirrored so
// that the mesh keeps its winding.
void corners(const uint32_t* triangles, uint32_t t, bool flip, uint32_t out[3]) {
  out[0] = triangles[3 * t];
  out[1] = triangles[3 * t + (flip ? 2 : 1)];
  out[2] = triangles[3 * t + (flip ? 1 : 2)];
}

// Copies the worker's records into the object's own; false when the worker
// cannot be read (no face message in this bang).
bool copy_records(t_max_jit_tz_orvane* x, int32_t slots) {
  // The basic and HD copies take separate lock sections, so each is internally consistent but they
  // may come from different polls.
  Kinect2FaceTracking* tracker = x->facetracker;
  if (!tracker || !tracker->mutex) return false;
  systhread_mutex_lock(tracker->mutex);
  const bool basic = tracker->sensor && tracker->basicrecords;
  if (basic) std::memcpy(x->facebasic, tracker->basicrecords, sizeof(FaceBasicRecord) * slots);
  systhread_mutex_unlock(tracker->mutex);
  if (!basic) return false;
  // Without HD copies, the basic copy alone is enough to send.
  if (!x->facehd) return true;

  systhread_mutex_lock(tracker->mutex);
  const bool hd = tracker->sensor && tracker->hdrecords;
  if (hd) {
    for (int32_t i = 0; i < slots; ++i) {
      // A plain struct copy would leave this copy pointing at the worker's vertex buffer. Its own
      // pointer and count are put back, and the data is copied only when the counts agree;
      // otherwise the previous vertices remain.
      FaceHdRecord& copy = x->facehd[i];
      const FaceHdRecord& from = tracker->hdrecords[i];
      CameraSpacePoint* vertices = copy.vertices;
      const uint32_t vertexcount = copy.vertexcount;
      copy = from;
      copy.vertices = vertices;
      copy.vertexcount = vertexcount;
      if (vertices && from.vertices && vertexcount == from.vertexcount)
        std::memcpy(vertices, from.vertices, sizeof(CameraSpacePoint) * vertexcount);
    }
  }
  systhread_mutex_unlock(tracker->mutex);
  // When HD copies exist but the worker has no HD records, false suppresses the basic messages of
  // this bang too.
  return hd;
}

void send_model(t_max_jit_tz_orvane* x, FaceSender& out, int32_t i, bool flip) {
  const FaceHdRecord& hd = x->facehd[i];
  const uint32_t T = x->facetrianglecount;
  const uint32_t V = x->facevertexcount;
  const uint32_t* triangles = x->facetriangles;
  const CameraSpacePoint* vertices = hd.vertices;
  // A model is sent only when the vertex count matches the triangle set's and the triangles exist.
  if (!vertices || hd.vertexcount != V || (T && !triangles)) return;
  const float sign = flip ? -1.0f : 1.0f;
  const int32_t f = flip ? 1 : 0;
  t_atom* values = out.values();
  // Index lists are due only when this slot's flip or tracking id differs from the last ones sent.
  // If either tracking array is absent, indices are never sent.
  const bool indicesDue =
      x->faceindicesflip && x->faceindicesid && (x->faceindicesflip[i] != f || x->faceindicesid[i] != hd.trackingid);
  auto indices_sent = [&] {
    x->faceindicesflip[i] = f;
    x->faceindicesid[i] = hd.trackingid;
  };

  switch (x->face3dmodel) {
    case 3:
      for (uint32_t t = 0; t < T; ++t) {
        uint32_t c[3];
        corners(triangles, t, flip, c);
        for (int k = 0; k < 3; ++k) {
          const CameraSpacePoint& p = vertices[c[k]];
          t_atom* a = &values[9 * t + 3 * k];
          atom_setfloat(&a[0], sign * p.X);
          atom_setfloat(&a[1], p.Y);
          atom_setfloat(&a[2], p.Z);
        }
      }
      // Each triangle takes nine floats, three corners of X Y Z, so T triangles send 9T atoms.
      out.send(g_sym_triangles, static_cast<long>(9 * T));
      break;
    case 4:
      if (indicesDue) {
        for (uint32_t t = 0; t < T; ++t) {
          uint32_t c[3];
          corners(triangles, t, flip, c);
          for (int k = 0; k < 3; ++k) atom_setlong(&values[3 * t + k], c[k]);
        }
        out.send(g_sym_indices, static_cast<long>(3 * T));
        indices_sent();
      }
      for (uint32_t v = 0; v < V; ++v) {
        atom_setfloat(&values[3 * v], sign * vertices[v].X);
        atom_setfloat(&values[3 * v + 1], vertices[v].Y);
        atom_setfloat(&values[3 * v + 2], vertices[v].Z);
      }
      out.send(g_sym_vertices, static_cast<long>(3 * V));
      break;
    case 7: {
      // Without a matrix for the slot, nothing is sent for mode 7.
      if (!x->facematrixdata || !x->facematrixdata[i]) return;
      float* cells = static_cast<float*>(x->facematrixdata[i]);
      for (uint32_t t = 0; t < T; ++t) {
        uint32_t c[3];
        corners(triangles, t, flip, c);
        for (int k = 0; k < 3; ++k) {
          const CameraSpacePoint& p = vertices[c[k]];
          float* cell = &cells[3 * (3 * t + k)];
          cell[0] = sign * p.X;
          cell[1] = p.Y;
          cell[2] = p.Z;
        }
      }
      atom_setsym(&values[0], _sym_jit_matrix);
      atom_setsym(&values[1], x->facematrixnames[i]);
      out.send(g_sym_triangles, 2);
      break;
    }
    case 8: {
      if (!x->facematrixdata || !x->facematrixdata[i] || !x->indicesdata) return;
      if (indicesDue) {
        int32_t* cells = static_cast<int32_t*>(x->indicesdata);
        for (uint32_t t = 0; t < T; ++t) {
          uint32_t c[3];
          corners(triangles, t, flip, c);
          for (int k = 0; k < 3; ++k) cells[3 * t + k] = static_cast<int32_t>(c[k]);
        }
        atom_setsym(&values[0], _sym_jit_matrix);
        atom_setsym(&values[1], x->indicesname);
        out.send(g_sym_indices, 2);
        indices_sent();
      }
      float* cells = static_cast<float*>(x->facematrixdata[i]);
      // The vertices are copied as three floats each, so flipping negates every third float, the X
      // of each vertex.
      std::memcpy(cells, vertices, sizeof(CameraSpacePoint) * V);
      if (flip)
        for (uint32_t v = 0; v < V; ++v) cells[3 * v] = -cells[3 * v];
      atom_setsym(&values[0], _sym_jit_matrix);
      atom_setsym(&values[1], x->facematrixnames[i]);
      out.send(g_sym_vertices, 2);
      break;
    }
    default:
      break;
  }
}

void send_slot(t_max_jit_tz_orvane* x, int32_t i, bool flip) {
  FaceBasicRecord& basic = x->facebasic[i];
  FaceHdRecord* hd = x->facehd ? &x->facehd[i] : nullptr;
  // Slots go out numbered from 1.
  FaceSender out(x, i + 1);
  t_atom* v = out.values();

  // The boxes are mirrored in the copy itself. This is safe because copy_records rewrites the copy
  // on every bang, so nothing is mirrored twice.
  if (flip) {
    mirror_box(basic.colorbox, kColorRight);
    mirror_box(basic.irbox, kInfraredRight);
  }
  out.send(gensym("bounds"), set_box(v, basic.colorbox));
  out.send(g_sym_boundsdepth, set_box(v, basic.irbox));

  // The HD pose is used whenever the HD pivot has a nonzero Z; otherwise the basic head position,
  // rotation and scale are used.
  const bool hdPose = hd && hd->headpivot.Z != 0.0f;
  const FacePose pose =
      hdPose ? face_pose(x->jitob->xform->unitmatrix, hd->headpivot, hd->orientation, hd->scale, flip)
             : face_pose(x->jitob->xform->unitmatrix, basic.headposition, basic.rotation, basic.scale, flip);
  // pose carries seven atoms: the first scale component, three rotation values and three position
  // values. The full scale follows as its own message.
  atom_setfloat(&v[0], pose.scale[0]);
  for (int k = 0; k < 3; ++k) atom_setfloat(&v[1 + k], pose.rotation[k]);
  for (int k = 0; k < 3; ++k) atom_setfloat(&v[4 + k], pose.position[k]);
  out.send(g_sym_pose, 7);
  for (int k = 0; k < 3; ++k) atom_setfloat(&v[k], pose.scale[k]);
  out.send(gensym("scale"), 3);

  // Status is sent on each bang for a new tracking id until collection reaches 0; that id is then
  // remembered, so the message stops.
  if (hd && hd->trackingid != 0 && x->facescratch && hd->trackingid != x->facescratch[i]) {
    atom_setlong(&v[0], hd->collectionstatus);
    atom_setlong(&v[1], hd->capturestatus);
    out.send(g_sym_modelstatus, 2);
    if (hd->collectionstatus == 0) x->facescratch[i] = hd->trackingid;
  }

  // Mode 2 sends the basic points, and mode 3 sends the HD points, but only with a valid model.
  if (x->face2dpoints == 2) {
    out.send(g_sym_points2d, set_points(v, basic.colorpoints, kFacePointCount, kColorRight, flip));
    out.send(g_sym_points2ddepth, set_points(v, basic.irpoints, kFacePointCount, kInfraredRight, flip));
  }
  if (x->face2dpoints == 3 && hd && hd->modelvalid) {
    out.send(g_sym_points2d, set_points(v, hd->colorpoints, kHdFacePointCount, kColorRight, flip));
    out.send(g_sym_points2ddepth, set_points(v, hd->depthpoints, kHdFacePointCount, kInfraredRight, flip));
  }
  // Shape units need a valid model, but animation units go out whenever the HD record has a
  // tracking id.
  if (x->facesuau == 2 && hd && hd->trackingid != 0) {
    if (hd->modelvalid) {
      atom_setlong(&v[0], hd->collectionstatus == 0 ? 1 : 0);
      atom_setfloat(&v[1], hd->scale);
      for (uint32_t k = 0; k < kShapeUnitCount; ++k) atom_setfloat(&v[2 + k], hd->shapeunits[k]);
      out.send(g_sym_shapeunits, 2 + kShapeUnitCount);
    }
    for (uint32_t k = 0; k < kAnimationUnitCount; ++k) atom_setfloat(&v[k], hd->animunits[k]);
    out.send(g_sym_animunits, kAnimationUnitCount);
  }
  if (hd && hd->modelvalid) send_model(x, out, i, flip);
  if (x->faceprop) {
    for (uint32_t p = 0; p < kFacePropertyCount; ++p) {
      const DetectionResult r = basic.properties[p];
      const float c = (r >= 0 && r <= 3) ? kDetectionResultConfidence[r] : 0.0f;
      // Written as !(c >= …), so a NaN threshold skips every property. For example, a 0.5 result
      // is skipped with posconfidence 0.6 and sent as 1 0.5 with 0.4.
      if (!(c >= x->posconfidence)) continue;
      atom_setlong(&v[0], (r == DetectionResult_Maybe || r == DetectionResult_Yes) ? 1 : 0);
      atom_setfloat(&v[1], c);
      out.send(gensym(kFacePropertyNames[p]), 2);
    }
  }
  if (x->facecolors && hd && hd->modelvalid) {
    out.send(g_sym_haircolor, set_colour(v, hd->haircolor));
    out.send(g_sym_skincolor, set_colour(v, hd->skincolor));
  }
}

}  // namespace

void max_jit_tz_orvane_output_faces(t_max_jit_tz_orvane* x) {
  if (!x || !x->facebasic || !x->facetracker || !x->atoms || !x->jitob || !x->jitob->xform) return;
  // The copies hold the wrapper's slots; the worker may count others.
  const long ownSlots = sysmem_ptrsize(x->facebasic) / static_cast<long>(sizeof(FaceBasicRecord));
  // Sending is limited to the smallest of the worker's slots, the copies' slots and the object's
  // bodycount.
  int32_t slots = x->facetracker->bodycount;
  if (slots > ownSlots) slots = static_cast<int32_t>(ownSlots);
  if (slots > x->jitob->bodycount) slots = x->jitob->bodycount;
  if (slots < 1) return;
  if (!copy_records(x, slots)) return;
  // Read once, so every slot in one bang shares the same mirroring.
  const bool flip = x->jitob->flipx != 0;
  for (int32_t i = 0; i < slots; ++i) {
    // A slot whose basic record has no tracking id sends nothing, including HD data.
    if (x->facebasic[i].trackingid == 0) continue;
    send_slot(x, i, flip);
  }
}
