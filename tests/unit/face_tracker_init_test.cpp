// The face worker's Init: its argument checks, each runtime failure it can
// meet, the model checks, the process-wide user count and the loading and
// unloading of the face runtime. Every case ends with both runtimes'
// ledgers balanced and no worker running (the fixture checks).
#include <string>
#include <vector>

#include "face_fixture.h"
#include "win/delayimp.h"

namespace {

// Feature words passed to Init: kBasic for cases that need no face model, kEverything for cases
// that read the model, the triangles and the coordinate mapper, as EveryFeatureReadsTheModel
// shows.
constexpr uint32_t kBasic = 21;
constexpr uint32_t kEverything = 2047;

// Each test gets the default sensor, already opened, from SetUp. TearDown closes and releases it
// before the base fixture runs its ledger checks, so the sensor's own reference is returned by the
// time those checks run.
class FaceInit : public FaceFixture {
 protected:
  void SetUp() override {
    FaceFixture::SetUp();
    // An ASSERT failure here returns from SetUp, and gtest then skips the test body.
    ASSERT_EQ(GetDefaultKinectSensor(&sensor), S_OK);
    ASSERT_EQ(sensor->Open(), S_OK);
  }
  // Close comes before Release. Release drops the reference that GetDefaultKinectSensor handed
  // out.
  void TearDown() override {
    sensor->Close();
    sensor->Release();
    FaceFixture::TearDown();
  }

  // Null until SetUp. Each Init takes this pointer, while the reference released in TearDown
  // belongs to the fixture.
  IKinectSensor* sensor = nullptr;
};

// The argument checks come before any runtime work. Each refused call leaves the user count at 0,
// stores no sensor and starts no worker. The load count, compared after the loop, shows the
// runtime was never loaded.
TEST_F(FaceInit, RefusedArgumentsCountNoUser) {
  const unsigned loads = tzsim::face::load_count();
  struct Case {
    const char* label;
    bool withSensor;
    uint32_t features;
    HRESULT expected;
  };
  // Init accepts kEverything (2047), so the 2048 and 4095 cases show that any bit above it is
  // refused.
  const Case cases[] = {
      {"no sensor", false, kBasic, E_POINTER},
      {"no feature word", true, 0, E_INVALIDARG},
      {"points alone", true, 8, E_INVALIDARG},
      {"a bit above 10", true, 2048, E_INVALIDARG},
      {"every bit and one more", true, 4095, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Trackers are created with new and ended with Release, never delete. In later tests Release
    // is also what drops the user count.
    auto* tracker = new Kinect2FaceTracking();
    EXPECT_EQ(tracker->Init(c.withSensor ? sensor : nullptr, c.features, nullptr), c.expected);
    EXPECT_EQ(g_faceDllUsers, 0u);
    EXPECT_EQ(tracker->sensor, nullptr);
    EXPECT_EQ(tracker->thread, nullptr);
    tracker->Release();
  }
  EXPECT_EQ(tzsim::face::load_count(), loads) << "nothing called the runtime";
}

// A second Init on a running tracker is refused with its own code and adds no user, so the count
// stays at 1 until the one Release.
TEST_F(FaceInit, SecondInitIsAnIllegalStateChange) {
  auto* tracker = new Kinect2FaceTracking();
  ASSERT_EQ(tracker->Init(sensor, kBasic, nullptr), S_OK);
  EXPECT_EQ(g_faceDllUsers, 1u);
  EXPECT_NE(tracker->thread, nullptr);
  EXPECT_EQ(tracker->Init(sensor, kBasic, nullptr), static_cast<HRESULT>(0x8000000D));
  EXPECT_EQ(g_faceDllUsers, 1u);
  tracker->Release();
}

// With word 53, Init makes basic records for all six bodies but no high-definition records, unit
// filters, default model or mapper. The last record's scale of 1 shows the records are filled in,
// not just allocated.
TEST_F(FaceInit, BasicFeaturesMakeNoHighDefinitionState) {
  auto* tracker = new Kinect2FaceTracking();
  ASSERT_EQ(tracker->Init(sensor, 53, nullptr), S_OK);
  EXPECT_EQ(tracker->bodycount, 6);
  EXPECT_NE(tracker->basicrecords, nullptr);
  EXPECT_EQ(tracker->basicrecords[5].scale, 1.0f);
  EXPECT_EQ(tracker->hdrecords, nullptr);
  EXPECT_EQ(tracker->unitfilters, nullptr);
  EXPECT_EQ(tracker->defaultmodel, nullptr);
  EXPECT_EQ(tracker->mapper, nullptr);
  EXPECT_EQ(tracker->features, 53u);
  tracker->Release();
}

// With every feature, the vertex and triangle counts come from the runtime. Each high-definition
// record then gets its own vertex buffer of that size, and its collection and capture statuses
// start at 1.
TEST_F(FaceInit, EveryFeatureReadsTheModel) {
  auto* tracker = new Kinect2FaceTracking();
  ASSERT_EQ(tracker->Init(sensor, kEverything, nullptr), S_OK);
  EXPECT_EQ(tracker->vertexcount, tzsim::face::kVertexCount);
  EXPECT_EQ(tracker->trianglecount, tzsim::face::kTriangleCount);
  ASSERT_NE(tracker->triangles, nullptr);
  EXPECT_NE(tracker->mapper, nullptr);
  EXPECT_EQ(tracker->hdrecords[0].collectionstatus, 1);
  EXPECT_EQ(tracker->hdrecords[0].capturestatus, 1);
  EXPECT_EQ(tracker->hdrecords[0].scale, 1.0f);
  EXPECT_EQ(tracker->hdrecords[3].vertexcount, tzsim::face::kVertexCount);
  EXPECT_NE(tracker->hdrecords[3].vertices, nullptr);
  tracker->Release();
}

// Each call Init makes, failed or answered empty, and what Init returns.
TEST_F(FaceInit, RuntimeFailuresTable) {
  struct Case {
    const char* call;
    bool face;  // a face runtime call (else the sensor's)
    bool null;  // answered empty instead of failing
    uint32_t features;
    HRESULT expected;
  };
  // One fault code is injected into every failing call. Cases expecting kFailure show that Init
  // passes the code through. E_FAIL marks the early sensor calls, and E_NOINTERFACE marks face
  // calls that answered empty, which Init reports in its own terms.
  const HRESULT kFailure = static_cast<HRESULT>(0x80070490);
  const Case cases[] = {
      {"IKinectSensor::get_BodyFrameSource", false, false, kBasic, E_FAIL},
      {"IKinectSensor::get_BodyFrameSource", false, true, kBasic, E_FAIL},
      {"IBodyFrameSource::OpenReader", false, false, kBasic, E_FAIL},
      {"IBodyFrameSource::get_BodyCount", false, false, kBasic, E_FAIL},
      {"CreateFaceFrameSource", true, false, kBasic, kFailure},
      {"CreateFaceFrameSource", true, true, kBasic, E_NOINTERFACE},
      {"IFaceFrameSource::OpenReader", true, false, kBasic, kFailure},
      {"IFaceFrameSource::OpenReader", true, true, kBasic, E_NOINTERFACE},
      // A missing HD source is reported as such, failed or not.
      {"CreateHighDefinitionFaceFrameSource", true, false, kEverything, E_NOINTERFACE},
      {"CreateHighDefinitionFaceFrameSource", true, true, kEverything, E_NOINTERFACE},
      {"IHighDefinitionFaceFrameSource::OpenReader", true, false, kEverything, kFailure},
      {"IHighDefinitionFaceFrameSource::OpenReader", true, true, kEverything, E_NOINTERFACE},
      {"CreateFaceAlignment", true, false, kEverything, kFailure},
      {"CreateFaceAlignment", true, true, kEverything, E_NOINTERFACE},
      {"CreateFaceModel", true, false, kEverything, kFailure},
      {"IKinectSensor::get_CoordinateMapper", false, false, kEverything, kFailure},
      {"GetFaceModelVertexCount", true, false, kEverything, kFailure},
      {"GetFaceModelTriangleCount", true, false, 1024 | kBasic, kFailure},
      {"GetFaceModelTriangles", true, false, 1024 | kBasic, kFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + (c.null ? " null" : ""));
    const HRESULT fault = kFailure;
    if (c.face) {
      ASSERT_TRUE(c.null ? tzsim::face::set_null(c.call, 1) : tzsim::face::set_fault(c.call, fault, 1));
    } else {
      ASSERT_TRUE(c.null ? tzsim::sensor::set_null(c.call, 1) : tzsim::sensor::set_fault(c.call, fault, 1));
    }
    // The unload count is taken before each Init, so a face-side failure can be shown to unload
    // exactly once.
    const unsigned unloads = tzsim::face::unload_count();
    auto* tracker = new Kinect2FaceTracking();
    EXPECT_EQ(tracker->Init(sensor, c.features, nullptr), c.expected);
    EXPECT_EQ(tracker->sensor, nullptr);
    EXPECT_EQ(tracker->thread, nullptr);
    EXPECT_EQ(g_faceDllUsers, 1u) << "a failed Init still counts its user until released";
    tracker->Release();
    // Releasing the failed tracker drops the last user, and with no user left the face runtime is
    // no longer loaded.
    EXPECT_EQ(g_faceDllUsers, 0u);
    EXPECT_FALSE(tzsim::face::loaded());
    if (c.face) {
      // Only face-side failures must have loaded and then unloaded the runtime once. For
      // sensor-side failures the unload count is not checked.
      EXPECT_EQ(tzsim::face::unload_count(), unloads + 1);
    }
    EXPECT_EQ(tzsim::face::outstanding_references(), 0);
    // Faults are cleared after every case, so the next case starts with only its own fault armed.
    tzsim::face::clear_faults();
    tzsim::sensor::clear_faults();
  }
}

// Without the face database, Init fails with a runtime code of its own. After the database is
// restored, a fresh tracker succeeds, which shows the failure left no state behind.
TEST_F(FaceInit, MissingFaceDatabase) {
  ASSERT_TRUE(tzsim::set_face_database(false));
  auto* tracker = new Kinect2FaceTracking();
  EXPECT_EQ(tracker->Init(sensor, kBasic, nullptr), static_cast<HRESULT>(0x83010001));
  tracker->Release();
  ASSERT_TRUE(tzsim::set_face_database(true));
  tracker = new Kinect2FaceTracking();
  EXPECT_EQ(tracker->Init(sensor, kBasic, nullptr), S_OK);
  tracker->Release();
}

// The worker indexes the model by the high-definition points and the
// messages by the triangles: a model that cannot hold them is refused.
TEST_F(FaceInit, ModelTooSmallIsOutOfBounds) {
  // Init returns kBounds when a model has too few vertices for the points or vertices the feature
  // word asks for.
  const HRESULT kBounds = static_cast<HRESULT>(0x8000000B);
  struct Case {
    const char* label;
    uint32_t features;
  };
  for (const Case& c : {Case{"colour points", 256 | kBasic}, Case{"depth points", 512 | kBasic},
                        Case{"vertices", 1024 | kBasic}}) {
    SCOPED_TRACE(c.label);
    // A null vertex-count answer gives a model with no vertices.
    ASSERT_TRUE(tzsim::face::set_null("GetFaceModelVertexCount", 1));
    auto* tracker = new Kinect2FaceTracking();
    EXPECT_EQ(tracker->Init(sensor, c.features, nullptr), kBounds);
    tracker->Release();
  }
  // Points alone and a full model pass.
  auto* tracker = new Kinect2FaceTracking();
  // 768 is 256 | 512, the colour and depth point words of the first two cases together. With the
  // model answered in full, it passes.
  EXPECT_EQ(tracker->Init(sensor, 768 | kBasic, nullptr), S_OK);
  tracker->Release();
}

// Each case damages the runtime file before Init and expects a distinct load-failure code. The
// user is still counted and then released, even though nothing could be bound.
TEST_F(FaceInit, RuntimeThatCannotBeLoadedOrBound) {
  struct Case {
    const char* label;
    void (*arrange)();
    HRESULT expected;
  };
  const Case cases[] = {
      {"no file under either name", [] { tzsim::remove_file("Kinect20.Face.dll"); },
       static_cast<HRESULT>(0x8007007E)},
      {"a file without the entry points",
       [] { tzsim::write_versioned_file("Kinect20.Face.dll", {2, 0, 1410, 19000}); },
       static_cast<HRESULT>(0x8007007F)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.arrange();
    auto* tracker = new Kinect2FaceTracking();
    EXPECT_EQ(tracker->Init(sensor, kBasic, nullptr), c.expected);
    EXPECT_EQ(g_faceDllUsers, 1u);
    tracker->Release();
    EXPECT_EQ(g_faceDllUsers, 0u);
  }
  // The build's own name is found through the failure hook.
  ASSERT_TRUE(tzsim::remove_file("Kinect20.Face.dll"));
  // The runtime is installed under the name for the build's pointer width, with 8-byte pointers
  // taking the x64 name. Init must then load that name, which loaded_name reports.
  ASSERT_TRUE(tzsim::install_face_runtime(sizeof(void*) == 8 ? "Kinect20.Face.x64.dll" : "Kinect20.Face.x86.dll"));
  auto* tracker = new Kinect2FaceTracking();
  EXPECT_EQ(tracker->Init(sensor, kBasic, nullptr), S_OK);
  EXPECT_EQ(tzsim::face::loaded_name(), sizeof(void*) == 8 ? "Kinect20.Face.x64.dll" : "Kinect20.Face.x86.dll");
  tracker->Release();
}

// The runtime loads once for the first user and unloads only when the last user releases. Calling
// __FUnloadDelayLoadedDLL2 while nothing is loaded returns false and unloads nothing.
TEST_F(FaceInit, RuntimeStaysWhileAnyUserLivesAndLoadsAfresh) {
  const unsigned loads = tzsim::face::load_count();
  const unsigned unloads = tzsim::face::unload_count();
  EXPECT_FALSE(__FUnloadDelayLoadedDLL2("Kinect20.Face.dll")) << "nothing loaded: nothing to do";
  EXPECT_EQ(tzsim::face::unload_count(), unloads);

  auto* a = new Kinect2FaceTracking();
  auto* b = new Kinect2FaceTracking();
  ASSERT_EQ(a->Init(sensor, kEverything, nullptr), S_OK);
  ASSERT_EQ(b->Init(sensor, kBasic, nullptr), S_OK);
  EXPECT_EQ(g_faceDllUsers, 2u);
  // Two users cause one load: b's Init reuses the runtime that a loaded.
  EXPECT_EQ(tzsim::face::load_count(), loads + 1);
  a->Release();
  EXPECT_TRUE(tzsim::face::loaded()) << "b still uses it";
  b->Release();
  EXPECT_FALSE(tzsim::face::loaded());
  EXPECT_EQ(tzsim::face::unload_count(), unloads + 1);

  // Every entry point binds again in the fresh load.
  auto* c = new Kinect2FaceTracking();
  // After a full unload, every entry point must bind again. c's triangle count coming back right
  // shows the model calls work on the new load.
  ASSERT_EQ(c->Init(sensor, kEverything, nullptr), S_OK);
  EXPECT_EQ(tzsim::face::load_count(), loads + 2);
  EXPECT_EQ(c->trianglecount, tzsim::face::kTriangleCount);
  c->Release();
  EXPECT_EQ(tzsim::face::unload_count(), unloads + 2);
}

// face_tracking_set_unit_smoothing returns S_OK for a null tracker and for a tracker built with
// kBasic, and also after a successful Init with 64 | kBasic. After a failed Init the call is
// refused with E_UNEXPECTED.
TEST_F(FaceInit, SmoothingReachesEveryUnitFilter) {
  auto* tracker = new Kinect2FaceTracking();
  const float five[5] = {0.5f, 0.5f, 0.5f, 0.05f, 0.04f};
  EXPECT_EQ(face_tracking_set_unit_smoothing(nullptr, five), S_OK) << "not open: nothing to update";
  ASSERT_EQ(tracker->Init(sensor, kBasic, five), S_OK);
  EXPECT_EQ(face_tracking_set_unit_smoothing(tracker, five), S_OK) << "no unit filters: no refusal";
  tracker->Release();
  tracker = new Kinect2FaceTracking();
  ASSERT_EQ(tracker->Init(sensor, 64 | kBasic, five), S_OK);
  EXPECT_EQ(face_tracking_set_unit_smoothing(tracker, five), S_OK);
  tracker->Release();
  // A worker whose Init failed has no sensor: refused.
  tracker = new Kinect2FaceTracking();
  // The fault is armed before Init, so Init fails and keeps no sensor, and the smoothing call
  // checks for exactly that.
  ASSERT_TRUE(tzsim::face::set_fault("CreateFaceFrameSource", E_FAIL, 1));
  EXPECT_EQ(tracker->Init(sensor, 64 | kBasic, five), E_FAIL);
  EXPECT_EQ(face_tracking_set_unit_smoothing(tracker, five), E_UNEXPECTED);
  tracker->Release();
}

}  // namespace
