// The face messages of a bang, from records written into an open box's face
// worker (the scene holds nobody, so the worker never writes them itself):
// both message forms, mirroring, the once-only messages and the face-model
// forms.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "face_fixture.h"
#include "frames/world_transform.h"

namespace {

// Two distinct nonzero tracking ids. A basic record with id 0 counts as no face, as
// SlotsWithoutAFaceSendNothing shows.
constexpr uint64_t kId = 72057594037928001ull;
constexpr uint64_t kOtherId = 72057594037928002ull;

class FaceMessages : public FaceFixture {
 protected:
  // An open box with `faces` and the given attributes.
  t_max_jit_tz_orvane* open_box(void (*configure)(t_max_jit_tz_orvane*)) {
    // configure runs after make_box has set faces and before open, so the attributes are in place
    // when the box opens. Null means the box or the open failed.
    t_max_jit_tz_orvane* x = make_box();
    if (!x) return nullptr;
    configure(x);
    if (!open(x)) return nullptr;
    return x;
  }

  // Writes slot `slot` of the worker's records as `fill` says.
  template <class Fill>
  void write_records(t_max_jit_tz_orvane* x, int slot, Fill fill) {
    // The tracker's mutex is held for the whole fill so the worker never reads a half-written
    // record. hd is null when the tracker has no HD records, so fills that write through hd need a
    // box that has them.
    Kinect2FaceTracking* t = x->facetracker;
    systhread_mutex_lock(t->mutex);
    fill(t->basicrecords[slot], t->hdrecords ? &t->hdrecords[slot] : nullptr);
    systhread_mutex_unlock(t->mutex);
  }

  std::vector<Sent> bang(t_max_jit_tz_orvane* x) {
    sent.clear();
    // Calls the face output directly rather than a full bang, so the messages come only from the
    // records as written.
    max_jit_tz_orvane_output_faces(x);
    return sent;
  }

  static std::vector<std::string> selectors(const std::vector<Sent>& messages) {
    std::vector<std::string> out;
    // In format 1 every message has selector face with the slot number first. atoms[1], the
    // message name, is appended, giving e.g. face bounds, so such a message must carry at least
    // two atoms.
    for (const Sent& m : messages) out.push_back(m.selector + (m.selector == "face" ? " " + m.atoms[1] : ""));
    return out;
  }

  static const Sent* find(const std::vector<Sent>& messages, const std::string& selector) {
    for (const Sent& m : messages)
      if (m.selector == selector) return &m;
    return nullptr;
  }
};

// Colour x runs 100.5 to 104.5 with point 1 set to 101.5, all halves, so rounding to even shows:
// 100.5, 101.5, 102.5, 103.5 and 104.5 give 100, 102, 102, 104 and 104.
void a_face(FaceBasicRecord& b, uint64_t id) {
  b.trackingid = id;
  b.colorbox = RectI{100, 50, 300, 250};
  b.irbox = RectI{10, 20, 60, 80};
  b.scale = 1.0f;
  b.rotation = Vector4{0, 0, 0, 1};
  b.headposition = CameraSpacePoint{0.1f, 0.2f, 2.0f};
  for (int k = 0; k < 5; ++k) {
    b.colorpoints[k] = PointF{100.5f + k, 60.0f + k};
    b.irpoints[k] = PointF{20.0f + k, 30.5f};
  }
  b.colorpoints[1].X = 101.5f;
}

TEST_F(FaceMessages, BoxesAndPointsInBothFormsWithAndWithoutFlip) {
  t_max_jit_tz_orvane* x = open_box([](t_max_jit_tz_orvane* b) { b->face2dpoints = 2; });
  ASSERT_NE(x, nullptr);
  // Slot 1 is reported as face 2.
  write_records(x, 1, [](FaceBasicRecord& b, FaceHdRecord*) { a_face(b, kId); });

  struct Case {
    int format;
    int flip;
    std::string bounds, boundsdepth, points2d;
  };
  // Mirrored values fit 1919 - x for colour and 511 - x for depth, with left and right swapped:
  // bounds 100..300 become 1619..1819. Points are rounded first, so 100.5 becomes 100 and then
  // 1819.
  const Case cases[] = {
      {0, 0, "100 50 300 250", "10 20 60 80", "100 60 102 61 102 62 104 63 104 64"},
      {0, 1, "1619 50 1819 250", "451 20 501 80", "1819 60 1817 61 1817 62 1815 63 1815 64"},
      {1, 0, "2 bounds 100 50 300 250", "2 boundsdepth 10 20 60 80", ""},
      {1, 1, "2 bounds 1619 50 1819 250", "2 boundsdepth 451 20 501 80", ""},
  };
  auto joined = [](const Sent& m) {
    std::string s;
    for (const std::string& a : m.atoms) s += (s.empty() ? "" : " ") + a;
    return s;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.format) + " flip " + std::to_string(c.flip));
    // Format 0 gives one selector per value, /face/<n>/<name>. Format 1 gives selector face with
    // slot and name as leading atoms, and its points are not compared here.
    x->skeletonformat = static_cast<char>(c.format);
    x->jitob->flipx = c.flip;
    const std::vector<Sent> out = bang(x);
    if (c.format == 0) {
      EXPECT_EQ((std::vector<std::string>{"/face/2/bounds", "/face/2/boundsdepth", "/face/2/pose", "/face/2/scale",
                                          "/face/2/points2d", "/face/2/points2ddepth"}),
                selectors(out));
      ASSERT_EQ(out.size(), 6u);
      EXPECT_EQ(joined(out[0]), c.bounds);
      EXPECT_EQ(joined(out[1]), c.boundsdepth);
      EXPECT_EQ(joined(out[4]), c.points2d);
      // Depth point x 20 mirrors to 511 - 20 = 491.
      EXPECT_EQ(out[5].atoms[0], c.flip ? "491" : "20");
      EXPECT_EQ(out[5].atoms[1], "30") << "y is rounded, halves to even, never mirrored";
    } else {
      EXPECT_EQ((std::vector<std::string>{"face bounds", "face boundsdepth", "face pose", "face scale",
                                          "face points2d", "face points2ddepth"}),
                selectors(out));
      ASSERT_EQ(out.size(), 6u);
      EXPECT_EQ(joined(out[0]), c.bounds);
      EXPECT_EQ(joined(out[1]), c.boundsdepth);
    }
  }
}

TEST_F(FaceMessages, SlotsWithoutAFaceSendNothing) {
  // The HD record holds a valid model under kId, yet the basic record's id 0 keeps every message
  // back, the model forms included.
  t_max_jit_tz_orvane* x = open_box([](t_max_jit_tz_orvane* b) { b->facesuau = 2; b->face3dmodel = 4; });
  ASSERT_NE(x, nullptr);
  write_records(x, 0, [](FaceBasicRecord& b, FaceHdRecord* hd) {
    a_face(b, 0);
    hd->trackingid = kId;
    hd->modelvalid = 1;
  });
  EXPECT_TRUE(bang(x).empty());
}

TEST_F(FaceMessages, BasicPoseUnlessTheHdPivotIsKnown) {
  t_max_jit_tz_orvane* x = open_box([](t_max_jit_tz_orvane* b) { b->facesuau = 2; });
  ASSERT_NE(x, nullptr);
  // A head turned 30 degrees about y.
  const float half = 15.0f * 3.14159265f / 180.0f;
  write_records(x, 0, [&](FaceBasicRecord& b, FaceHdRecord*) {
    a_face(b, kId);
    // The quaternion (0, sin 15°, 0, cos 15°) turns 30 degrees about y, which comes back as
    // numbers[2]. numbers[0] is a scale component and numbers 4 to 6 the position.
    b.rotation = Vector4{0, std::sin(half), 0, std::cos(half)};
  });
  std::vector<Sent> out = bang(x);
  const Sent* pose = find(out, "/face/1/pose");
  ASSERT_NE(pose, nullptr);
  ASSERT_EQ(pose->numbers.size(), 7u);
  EXPECT_NEAR(pose->numbers[0], 1.0, 1e-5);
  EXPECT_NEAR(pose->numbers[1], 0.0, 1e-3);
  EXPECT_NEAR(pose->numbers[2], 30.0, 1e-3);
  EXPECT_NEAR(pose->numbers[3], 0.0, 1e-3);
  const float* u = x->jitob->xform->unitmatrix;
  // Position x is the head position through the column-major unit matrix: u[0], u[4] and u[8]
  // times 0.1, 0.2 and 2.0, plus the translation u[12].
  EXPECT_NEAR(pose->numbers[4], u[0] * 0.1 + u[4] * 0.2 + u[8] * 2.0 + u[12], 1e-4);
  const Sent* scale = find(out, "/face/1/scale");
  ASSERT_NE(scale, nullptr);
  EXPECT_EQ(scale->atoms.size(), 3u);

  // A known pivot takes the HD pose, with the model's scale.
  write_records(x, 0, [&](FaceBasicRecord&, FaceHdRecord* hd) {
    // The basic record is left as written above; only the HD pivot, orientation and scale are set,
    // under the same id.
    hd->trackingid = kId;
    hd->headpivot = CameraSpacePoint{0.0f, 0.0f, 1.5f};
    hd->orientation = Vector4{0, 0, 0, 1};
    hd->scale = 2.0f;
  });
  x->jitob->flipx = 1;
  out = bang(x);
  pose = find(out, "/face/1/pose");
  ASSERT_NE(pose, nullptr);
  // With a pivot known, the HD scale 2 goes through the unit matrix and is compared by magnitude
  // since the flip is on. The identity orientation gives no y rotation.
  EXPECT_NEAR(pose->numbers[0], 2.0 * std::fabs(u[0]), 1e-4);
  EXPECT_NEAR(pose->numbers[2], 0.0, 1e-3);
  // Position z comes from the pivot, not the head position, and the mirror leaves it alone.
  EXPECT_NEAR(pose->numbers[6], u[2] * 0.0 + u[6] * 0.0 + u[10] * 1.5 + u[14], 1e-4);
}

TEST_F(FaceMessages, ModelStatusUntilCompleteThenOnceMoreAndAgainForANewPerson) {
  t_max_jit_tz_orvane* x = open_box([](t_max_jit_tz_orvane* b) { b->facesuau = 2; });
  ASSERT_NE(x, nullptr);
  // Writes a record with the given id and collection status, with capture status 1 while
  // collecting. Returns modelstatus as collection then capture, or none when it is not sent.
  auto status = [&](uint64_t id, int collection) {
    write_records(x, 0, [&](FaceBasicRecord& b, FaceHdRecord* hd) {
      a_face(b, id);
      hd->trackingid = id;
      hd->collectionstatus = collection;
      hd->capturestatus = collection ? 1 : 0;
    });
    const std::vector<Sent> out = bang(x);
    const Sent* m = find(out, "/face/1/modelstatus");
    return m ? m->atoms[0] + " " + m->atoms[1] : std::string("none");
  };
  EXPECT_EQ(status(kId, 3), "3 1");
  EXPECT_EQ(status(kId, 1), "1 1");
  // Collection reaching 0 is reported once as 0 0, then nothing until a new id appears.
  EXPECT_EQ(status(kId, 0), "0 0");
  EXPECT_EQ(status(kId, 0), "none");
  EXPECT_EQ(status(kId, 0), "none");
  EXPECT_EQ(status(kOtherId, 2), "2 1");
  EXPECT_EQ(status(kOtherId, 0), "0 0");
  EXPECT_EQ(status(kOtherId, 0), "none");
}

// Writes a valid model into slot 0: vertex v at (v, 2v, 3v) millimetres.
void a_model(FaceBasicRecord& b, FaceHdRecord* hd, uint64_t id) {
  a_face(b, id);
  hd->trackingid = id;
  hd->modelvalid = 1;
  hd->collectionstatus = 0;
  hd->capturestatus = 0;
  // Vertex v is (0.001v, 0.002v, 0.003v), so vertex 7 is (0.007, 0.014, 0.021), the values checked
  // below.
  for (uint32_t v = 0; v < hd->vertexcount; ++v)
    hd->vertices[v] = CameraSpacePoint{0.001f * v, 0.002f * v, 0.003f * v};
}

TEST_F(FaceMessages, IndicesOncePerPersonAndFlipThenVerticesEveryBang) {
  // Form 4 sends indices and vertices as number lists.
  t_max_jit_tz_orvane* x = open_box([](t_max_jit_tz_orvane* b) { b->face3dmodel = 4; });
  ASSERT_NE(x, nullptr);
  const uint32_t T = x->facetrianglecount;
  const uint32_t V = x->facevertexcount;
  ASSERT_EQ(T, tzsim::face::kTriangleCount);
  ASSERT_EQ(V, tzsim::face::kVertexCount);
  write_records(x, 0, [](FaceBasicRecord& b, FaceHdRecord* hd) { a_model(b, hd, kId); });

  std::vector<Sent> out = bang(x);
  const Sent* indices = find(out, "/face/1/indices");
  ASSERT_NE(indices, nullptr);
  ASSERT_EQ(indices->numbers.size(), 3u * T);
  // Unflipped, the indices are the box's triangle list in order.
  for (uint32_t k = 0; k < 3 * T; ++k) ASSERT_EQ(indices->numbers[k], x->facetriangles[k]);
  const Sent* vertices = find(out, "/face/1/vertices");
  ASSERT_NE(vertices, nullptr);
  ASSERT_EQ(vertices->numbers.size(), 3u * V);
  // Index 3 * 7 = 21 is vertex 7's x.
  EXPECT_NEAR(vertices->numbers[3 * 7], 0.007, 1e-6);
  EXPECT_EQ(selectors(out).back(), "/face/1/vertices") << "vertices after indices";

  out = bang(x);
  EXPECT_EQ(find(out, "/face/1/indices"), nullptr);
  EXPECT_NE(find(out, "/face/1/vertices"), nullptr);

  // A flip sends them once more, each triangle A C B, and x negated.
  x->jitob->flipx = 1;
  out = bang(x);
  indices = find(out, "/face/1/indices");
  ASSERT_NE(indices, nullptr);
  EXPECT_EQ(indices->numbers[0], x->facetriangles[0]);
  // Mirroring swaps each triangle's second and third corner, while vertex x is negated and y kept.
  EXPECT_EQ(indices->numbers[1], x->facetriangles[2]);
  EXPECT_EQ(indices->numbers[2], x->facetriangles[1]);
  vertices = find(out, "/face/1/vertices");
  EXPECT_NEAR(vertices->numbers[3 * 7], -0.007, 1e-6);
  EXPECT_NEAR(vertices->numbers[3 * 7 + 1], 0.014, 1e-6);
  EXPECT_EQ(find(bang(x), "/face/1/indices"), nullptr);

  // A new person in the slot gets them again.
  write_records(x, 0, [](FaceBasicRecord& b, FaceHdRecord* hd) { a_model(b, hd, kOtherId); });
  EXPECT_NE(find(bang(x), "/face/1/indices"), nullptr);
  // A new id in the slot sends the indices again, once.
  EXPECT_EQ(find(bang(x), "/face/1/indices"), nullptr);

  // No model, no model messages.
  write_records(x, 0, [](FaceBasicRecord&, FaceHdRecord* hd) { hd->modelvalid = 0; });
  EXPECT_EQ(find(bang(x), "/face/1/vertices"), nullptr);
}

TEST_F(FaceMessages, TrianglesAsListAndMatrix) {
  // Form 3 sends nine numbers per triangle: three corners of x, y and z. Form 7 sends a jit_matrix
  // name whose float data holds three values per corner. Each form gets its own box because
  // face3dmodel is set before open.
  for (int form : {3, 7}) {
    SCOPED_TRACE("form " + std::to_string(form));
    t_max_jit_tz_orvane* x = make_box();
    ASSERT_NE(x, nullptr);
    x->face3dmodel = static_cast<char>(form);
    ASSERT_TRUE(open(x));
    write_records(x, 0, [](FaceBasicRecord& b, FaceHdRecord* hd) { a_model(b, hd, kId); });
    const uint32_t T = x->facetrianglecount;
    for (int flip : {0, 1}) {
      x->jitob->flipx = flip;
      const std::vector<Sent> out = bang(x);
      const Sent* m = find(out, "/face/1/triangles");
      ASSERT_NE(m, nullptr);
      // Triangle 5's second corner: B, or C when mirrored.
      const uint32_t corner = x->facetriangles[3 * 5 + (flip ? 2 : 1)];
      const float sign = flip ? -1.0f : 1.0f;
      if (form == 3) {
        ASSERT_EQ(m->numbers.size(), 9u * T);
        // Offset 9 * 5 + 3 is the x of triangle 5's second corner, 0.001 times its vertex number
        // per a_model, negated when mirrored.
        EXPECT_NEAR(m->numbers[9 * 5 + 3], sign * 0.001f * corner, 1e-6);
        EXPECT_NEAR(m->numbers[9 * 5 + 4], 0.002f * corner, 1e-6);
      } else {
        ASSERT_EQ(m->atoms.size(), 2u);
        EXPECT_EQ(m->atoms[0], "jit_matrix");
        EXPECT_EQ(m->atoms[1], x->facematrixnames[0]->s_name);
        const float* cells = static_cast<const float*>(x->facematrixdata[0]);
        // In the matrix, corner 3 * 5 + 1 = 16 starts at cell 48, and cell 50 is its z, which is
        // not negated.
        EXPECT_FLOAT_EQ(cells[3 * (3 * 5 + 1)], sign * 0.001f * corner);
        EXPECT_FLOAT_EQ(cells[3 * (3 * 5 + 1) + 2], 0.003f * corner);
      }
    }
    // Freed here so the next form starts from a new box.
    free_box(x);
  }
}

TEST_F(FaceMessages, VerticesAndIndicesMatricesSharedBySlots) {
  // Form 8 sends indices and vertices as matrices. Slots 0 and 3 are faces 1 and 4, and
  // facematrixdata is indexed by slot.
  t_max_jit_tz_orvane* x = open_box([](t_max_jit_tz_orvane* b) { b->face3dmodel = 8; });
  ASSERT_NE(x, nullptr);
  write_records(x, 0, [](FaceBasicRecord& b, FaceHdRecord* hd) { a_model(b, hd, kId); });
  write_records(x, 3, [](FaceBasicRecord& b, FaceHdRecord* hd) { a_model(b, hd, kOtherId); });
  std::vector<Sent> out = bang(x);
  EXPECT_EQ((std::vector<std::string>{"/face/1/bounds", "/face/1/boundsdepth", "/face/1/pose", "/face/1/scale",
                                      "/face/1/modelstatus", "/face/1/indices", "/face/1/vertices", "/face/4/bounds",
                                      "/face/4/boundsdepth", "/face/4/pose", "/face/4/scale", "/face/4/modelstatus",
                                      "/face/4/indices", "/face/4/vertices"}),
            selectors(out));
  const Sent* indices = find(out, "/face/4/indices");
  ASSERT_NE(indices, nullptr);
  // Every slot's indices message names the same matrix, whose data equals the triangle list byte
  // for byte while unflipped.
  EXPECT_EQ(indices->atoms[1], x->indicesname->s_name) << "one indices matrix for every slot";
  EXPECT_EQ(0, std::memcmp(x->indicesdata, x->facetriangles, sizeof(uint32_t) * 3 * x->facetrianglecount));
  const float* cells = static_cast<const float*>(x->facematrixdata[3]);
  EXPECT_FLOAT_EQ(cells[3 * 10], 0.010f);
  x->jitob->flipx = 1;
  out = bang(x);
  EXPECT_NE(find(out, "/face/1/indices"), nullptr);
  // The same pointer now reads -0.010, so the matrix is rewritten in place on a flip, and the
  // indices are resent.
  EXPECT_FLOAT_EQ(cells[3 * 10], -0.010f);
  const int32_t* corners = static_cast<const int32_t*>(x->indicesdata);
  // The indices matrix holds int32 corners, now in A C B order, so its second cell is triangle 0's
  // third corner.
  EXPECT_EQ(static_cast<uint32_t>(corners[1]), x->facetriangles[2]);
}

TEST_F(FaceMessages, UnitsPropertiesColoursAndUnmappablePoints) {
  t_max_jit_tz_orvane* x = open_box([](t_max_jit_tz_orvane* b) {
    b->facesuau = 2;
    b->faceprop = 1;
    b->facecolors = 1;
    b->face2dpoints = 3;
  });
  ASSERT_NE(x, nullptr);
  write_records(x, 0, [](FaceBasicRecord& b, FaceHdRecord* hd) {
    a_face(b, kId);
    // Unknown is never sent. No is sent as 0 with confidence 1, and Maybe as 1 with confidence
    // 0.5.
    b.properties[FaceProperty_Happy] = DetectionResult_Unknown;
    b.properties[FaceProperty_Engaged] = DetectionResult_No;
    b.properties[FaceProperty_MouthOpen] = DetectionResult_Maybe;
    b.properties[FaceProperty_LookingAway] = DetectionResult_Yes;
    hd->trackingid = kId;
    hd->modelvalid = 0;
    hd->collectionstatus = 1;
    hd->animunits[0] = 0.25f;
    hd->shapeunits[0] = 0.5f;
    hd->haircolor = 0x00336699u;
    // Colour points that are not finite or do not fit int32 become -2147483648, as checked after
    // the flip below.
    hd->colorpoints[0] = ColorSpacePoint{-INFINITY, 10.0f};
    hd->colorpoints[1] = ColorSpacePoint{3.0e9f, NAN};
  });
  // A Maybe at confidence 0.5 passes while posconfidence is 0.5 and not at 0.6.
  x->posconfidence = 0.5f;
  std::vector<Sent> out = bang(x);
  // Before the model: units, no shape, no points, no colours.
  EXPECT_NE(find(out, "/face/1/animunits"), nullptr);
  EXPECT_EQ(find(out, "/face/1/shapeunits"), nullptr);
  EXPECT_EQ(find(out, "/face/1/points2d"), nullptr);
  EXPECT_EQ(find(out, "/face/1/haircolor"), nullptr);
  EXPECT_EQ(find(out, "/face/1/happy"), nullptr) << "Unknown never passes";
  ASSERT_NE(find(out, "/face/1/engaged"), nullptr);
  EXPECT_EQ(find(out, "/face/1/engaged")->atoms[0], "0");
  EXPECT_EQ(find(out, "/face/1/engaged")->numbers[1], 1.0);
  ASSERT_NE(find(out, "/face/1/mouthopen"), nullptr);
  EXPECT_EQ(find(out, "/face/1/mouthopen")->atoms[0], "1");
  EXPECT_EQ(find(out, "/face/1/mouthopen")->numbers[1], 0.5);
  x->posconfidence = 0.6f;
  EXPECT_EQ(find(bang(x), "/face/1/mouthopen"), nullptr);

  write_records(x, 0, [](FaceBasicRecord&, FaceHdRecord* hd) {
    // A valid model with collection done unlocks shape units, HD points and the colours.
    hd->modelvalid = 1;
    hd->collectionstatus = 0;
  });
  x->jitob->flipx = 1;
  out = bang(x);
  const Sent* shape = find(out, "/face/1/shapeunits");
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->atoms.size(), 96u);
  EXPECT_EQ(shape->atoms[0], "1");
  const Sent* points = find(out, "/face/1/points2d");
  ASSERT_NE(points, nullptr);
  // Point 0's x is negative infinity, and point 1 has 3e9 and NaN.
  ASSERT_EQ(points->atoms.size(), 70u);
  EXPECT_EQ(points->atoms[0], "-2147483648") << "not finite: no pixel, not mirrored";
  EXPECT_EQ(points->atoms[1], "10");
  EXPECT_EQ(points->atoms[2], "-2147483648") << "outside int32";
  EXPECT_EQ(points->atoms[3], "-2147483648");
  const Sent* hair = find(out, "/face/1/haircolor");
  ASSERT_NE(hair, nullptr);
  // Hair colour 0x00336699 comes out lowest byte first as 0x99, 0x66 and 0x33 over 255, then alpha
  // 1.
  EXPECT_NEAR(hair->numbers[0], 0x99 / 255.0, 1e-6);
  EXPECT_NEAR(hair->numbers[1], 0x66 / 255.0, 1e-6);
  EXPECT_NEAR(hair->numbers[2], 0x33 / 255.0, 1e-6);
  EXPECT_EQ(hair->numbers[3], 1.0);
  EXPECT_EQ(selectors(out).back(), "/face/1/skincolor");
}

}  // namespace
