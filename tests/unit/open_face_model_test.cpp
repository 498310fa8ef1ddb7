// The face side of open that does not depend on the face tracker itself:
// the feature word it is started with, the face-model matrices and the
// message atoms, and their release.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "object/max_open_steps.h"
#include "open_fixture.h"

namespace {

// One row: the five face attribute values set on the box, and the feature word open must derive
// from them.
struct FeatureCase {
  char faceprop, face2dpoints, facesuau, facecolors, face3dmodel;
  DWORD features;
};

// All zero gives 21. In the table, face2dpoints 1 and face3dmodel 2 leave 21 unchanged, facesuau 1
// and 2 both give 85, and face3dmodel 3 and 8 both give 1045. The last two rows set several
// attributes at once.
const FeatureCase kFeatures[] = {
    {0, 0, 0, 0, 0, 21}, {1, 0, 0, 0, 0, 53},  {0, 2, 0, 0, 0, 31},   {0, 3, 0, 0, 0, 789},  {0, 1, 0, 0, 0, 21},
    {0, 0, 1, 0, 0, 85}, {0, 0, 2, 0, 0, 85},  {0, 0, 0, 1, 0, 149},  {0, 0, 0, 0, 3, 1045}, {0, 0, 0, 0, 8, 1045},
    {0, 0, 0, 0, 2, 21}, {1, 2, 0, 1, 0, 191}, {1, 3, 2, 1, 7, 2037},
};

class OpenFaceModel : public OpenFixture {
 protected:
  // A closed box whose sensor has `slots` body slots and whose face model
  // has that many vertices and triangles.
  t_max_jit_tz_orvane* make_model_box(char face3dmodel, uint32_t vertices, uint32_t triangles, int32_t slots = 6) {
    t_max_jit_tz_orvane* x = make_box();
    if (!x) return nullptr;
    x->jitob->bodycount = slots;
    x->face3dmodel = face3dmodel;
    x->facevertexcount = vertices;
    x->facetrianglecount = triangles;
    return x;
  }

  // Live objects, live host blocks and registered objects, compared all together so a single check
  // shows the host is back where it started.
  struct HostCounts {
    size_t objects, blocks, registered;
    bool operator==(const HostCounts& o) const {
      return objects == o.objects && blocks == o.blocks && registered == o.registered;
    }
  };
  static HostCounts counts() {
    return {tzhost_api::live_object_count(), tzhost_api::live_host_block_count(),
            tzhost_api::registered_object_count()};
  }

  // Asks the matrix for its info and requires a one-dimensional matrix of the given type, planes
  // and cells. A null matrix ends only this helper, not the calling test.
  static void expect_shape(void* matrix, t_symbol* type, long planes, long cells) {
    t_jit_matrix_info info;
    ASSERT_NE(matrix, nullptr);
    jit_object_method(matrix, _jit_sym_getinfo, &info);
    EXPECT_EQ(info.type, type);
    EXPECT_EQ(info.planecount, planes);
    EXPECT_EQ(info.dimcount, 1);
    EXPECT_EQ(info.dim[0], cells);
  }
};

TEST_F(OpenFaceModel, FeatureWordFollowsTheFaceAttributes) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  for (const FeatureCase& c : kFeatures) {
    x->faceprop = c.faceprop;
    x->face2dpoints = c.face2dpoints;
    x->facesuau = c.facesuau;
    x->facecolors = c.facecolors;
    x->face3dmodel = c.face3dmodel;
    EXPECT_EQ(max_jit_tz_orvane_face_features(x), c.features)
        << int(c.faceprop) << " " << int(c.face2dpoints) << " " << int(c.facesuau) << " " << int(c.facecolors) << " "
        << int(c.face3dmodel);
  }
}

TEST_F(OpenFaceModel, VerticesAndIndicesMatrices) {
  // With model 8: one indices matrix of 3*T = 7890 longs, plus six vertex matrices of V = 1347
  // cells with three float32 planes each.
  const uint32_t V = 1347, T = 2630;
  t_max_jit_tz_orvane* x = make_model_box(8, V, T);
  ASSERT_NE(x, nullptr);
  const HostCounts before = counts();
  ASSERT_EQ(max_jit_tz_orvane_open_face_model(x), S_OK);
  ASSERT_EQ(max_jit_tz_orvane_open_face_atoms(x), S_OK);

  expect_shape(x->indicesmatrix, _jit_sym_long, 1, 3 * T);
  EXPECT_EQ(jit_object_findregistered(x->indicesname), x->indicesmatrix);
  EXPECT_NE(x->indicesdata, nullptr);
  std::set<t_symbol*> names = {x->indicesname};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    expect_shape(x->facematrices[i], _jit_sym_float32, 3, V);
    EXPECT_EQ(jit_object_findregistered(x->facematrixnames[i]), x->facematrices[i]);
    EXPECT_NE(x->facematrixdata[i], nullptr);
    names.insert(x->facematrixnames[i]);
    EXPECT_EQ(x->faceindicesflip[i], -1);
    EXPECT_EQ(x->faceindicesid[i], 0u);
  }
  // Six vertex matrices plus the indices matrix, each registered under a distinct name.
  EXPECT_EQ(names.size(), 7u) << "every matrix has a name of its own";
  // 9*T+2 = 23672 atoms for T = 2630, far above the 98-atom floor that
  // AtomsHoldTheLargestFaceMessage shows.
  EXPECT_EQ(sysmem_ptrsize(x->atoms), static_cast<long>((9 * T + 2) * sizeof(t_atom)));
  EXPECT_EQ(tzhost_api::registered_object_count(), before.registered + 7);

  // Release must unregister and free all seven matrices and their buffers, and null every pointer
  // checked below.
  max_jit_tz_orvane_release(x);
  EXPECT_TRUE(counts() == before) << "matrices unregistered and freed, buffers freed";
  EXPECT_EQ(x->facematrices, nullptr);
  EXPECT_EQ(x->indicesmatrix, nullptr);
  EXPECT_EQ(x->indicesname, nullptr);
  EXPECT_EQ(x->atoms, nullptr);
  EXPECT_EQ(x->faceindicesflip, nullptr);
}

TEST_F(OpenFaceModel, TriangleMatricesHaveNoIndices) {
  const uint32_t V = 1347, T = 2630;
  // Model 7 with two slots: no indices matrix. Each of the two matrices holds 3*T = 7890 cells
  // instead of V.
  t_max_jit_tz_orvane* x = make_model_box(7, V, T, 2);
  ASSERT_NE(x, nullptr);
  const HostCounts before = counts();
  ASSERT_EQ(max_jit_tz_orvane_open_face_model(x), S_OK);
  EXPECT_EQ(x->indicesmatrix, nullptr);
  for (int i = 0; i < 2; ++i) expect_shape(x->facematrices[i], _jit_sym_float32, 3, 3 * T);
  max_jit_tz_orvane_release(x);
  EXPECT_TRUE(counts() == before);
}

TEST_F(OpenFaceModel, MessageFormsMakeNoMatrices) {
  // Models 3 and 4 make no matrices and register nothing, yet the per-slot flip array is still
  // allocated. All six entries start at -1, as checked on the last slot.
  for (char model : {3, 4}) {
    t_max_jit_tz_orvane* x = make_model_box(model, 1347, 2630);
    ASSERT_NE(x, nullptr);
    const size_t registered = tzhost_api::registered_object_count();
    ASSERT_EQ(max_jit_tz_orvane_open_face_model(x), S_OK);
    EXPECT_EQ(x->facematrices, nullptr);
    EXPECT_EQ(x->indicesmatrix, nullptr);
    EXPECT_EQ(tzhost_api::registered_object_count(), registered);
    ASSERT_NE(x->faceindicesflip, nullptr);
    EXPECT_EQ(x->faceindicesflip[5], -1);
    max_jit_tz_orvane_release(x);
    free_box(x);
  }
}

TEST_F(OpenFaceModel, AtomsHoldTheLargestFaceMessage) {
  struct AtomCase {
    uint32_t vertices, triangles;
    long atoms;
  };
  // Each expected size is the largest of 98, 3*vertices+2 and 9*triangles+2 for its row. For
  // example 40 vertices give 122, 11 triangles give 101, and 32 vertices with 10 triangles stay at
  // 98.
  for (const AtomCase& c : {AtomCase{0, 0, 98}, AtomCase{32, 10, 98}, AtomCase{40, 2, 122}, AtomCase{10, 11, 101}}) {
    t_max_jit_tz_orvane* x = make_model_box(0, c.vertices, c.triangles);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(max_jit_tz_orvane_open_face_atoms(x), S_OK);
    EXPECT_EQ(sysmem_ptrsize(x->atoms), c.atoms * static_cast<long>(sizeof(t_atom)))
        << c.vertices << " " << c.triangles;
    max_jit_tz_orvane_release(x);
    free_box(x);
  }
}

TEST_F(OpenFaceModel, FailedMatrixLeavesNothingAfterRelease) {
  struct MatrixFailure {
    const char* label;
    char model;
    uint32_t vertices, triangles;
    HRESULT result;
  };
  // Zero vertices or zero triangles leave a matrix without data (E_POINTER). With model 7,
  // 3*0x7FFFFFFF cells are more than a matrix can count, and open returns E_NOINTERFACE.
  const MatrixFailure kFailures[] = {
      {"no vertices: a matrix without data", 8, 0, 2630, E_POINTER},
      {"no triangles: an indices matrix without data", 8, 1347, 0, E_POINTER},
      {"more cells than a matrix counts", 7, 1347, 0x7FFFFFFFu, E_NOINTERFACE},
  };
  for (const MatrixFailure& c : kFailures) {
    SCOPED_TRACE(c.label);
    t_max_jit_tz_orvane* x = make_model_box(c.model, c.vertices, c.triangles);
    ASSERT_NE(x, nullptr);
    const HostCounts before = counts();
    EXPECT_EQ(max_jit_tz_orvane_open_face_model(x), c.result);
    // Release runs after a failed open too, so it must free whatever the open made before failing
    // and bring the counts back to where they started.
    max_jit_tz_orvane_release(x);
    EXPECT_TRUE(counts() == before);
    free_box(x);
  }
}

}  // namespace
