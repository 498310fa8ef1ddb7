// Frames of the multi-source reader: their timing on machine time, the
// reader's mask, the images made from the scene, and the bodies.
#include <cmath>
#include <cstring>
#include <vector>

#include "sensor_fixture.h"
#include "tzsim/clock.h"

namespace {

constexpr DWORD kAllKinds = FrameSourceTypes_Depth | FrameSourceTypes_Color | FrameSourceTypes_Infrared |
                            FrameSourceTypes_LongExposureInfrared | FrameSourceTypes_BodyIndex |
                            FrameSourceTypes_Body;

class SensorFrames : public OpenSensorTest {
 protected:
  void SetUp() override {
    OpenSensorTest::SetUp();
    ASSERT_NE(sensor_, nullptr);
  }
  void TearDown() override {
    release(reader_);
    OpenSensorTest::TearDown();
  }

  void open_reader(DWORD kinds) { ASSERT_EQ(sensor_->OpenMultiSourceFrameReader(kinds, &reader_), S_OK); }

  // The next frame, after moving machine time on by one frame period.
  IMultiSourceFrame* next_frame() {
    tzsim::clock::advance(34);
    IMultiSourceFrame* f = nullptr;
    EXPECT_EQ(reader_->AcquireLatestFrame(&f), S_OK);
    return f;
  }

  std::vector<UINT16> depth_of(IMultiSourceFrame* f) {
    IDepthFrameReference* ref = nullptr;
    IDepthFrame* frame = nullptr;
    std::vector<UINT16> out;
    EXPECT_EQ(f->get_DepthFrameReference(&ref), S_OK);
    if (ref && ref->AcquireFrame(&frame) == S_OK && frame) {
      UINT n = 0;
      UINT16* b = nullptr;
      EXPECT_EQ(frame->AccessUnderlyingBuffer(&n, &b), S_OK);
      out.assign(b, b + n);
    }
    release(frame);
    release(ref);
    return out;
  }

  std::vector<BYTE> body_index_of(IMultiSourceFrame* f) {
    IBodyIndexFrameReference* ref = nullptr;
    IBodyIndexFrame* frame = nullptr;
    std::vector<BYTE> out;
    EXPECT_EQ(f->get_BodyIndexFrameReference(&ref), S_OK);
    if (ref && ref->AcquireFrame(&frame) == S_OK && frame) {
      UINT n = 0;
      BYTE* b = nullptr;
      EXPECT_EQ(frame->AccessUnderlyingBuffer(&n, &b), S_OK);
      out.assign(b, b + n);
    }
    release(frame);
    release(ref);
    return out;
  }

  IBodyFrame* body_frame_of(IMultiSourceFrame* f) {
    IBodyFrameReference* ref = nullptr;
    IBodyFrame* frame = nullptr;
    EXPECT_EQ(f->get_BodyFrameReference(&ref), S_OK);
    if (ref) {
      EXPECT_EQ(ref->AcquireFrame(&frame), S_OK);
    }
    release(ref);
    return frame;
  }

  // Refreshes `bodies` from the next frame.
  void refresh(IBody** bodies) {
    IMultiSourceFrame* f = next_frame();
    ASSERT_NE(f, nullptr);
    IBodyFrame* bf = body_frame_of(f);
    ASSERT_NE(bf, nullptr);
    EXPECT_EQ(bf->GetAndRefreshBodyData(6, bodies), S_OK);
    release(bf);
    release(f);
  }

  static void release_bodies(IBody** bodies) {
    for (int i = 0; i < 6; ++i) release(bodies[i]);
  }

  IMultiSourceFrameReader* reader_ = nullptr;
};

TEST_F(SensorFrames, ANewFrameArrivesOnlyWhenMachineTimePassesTheNextFrameTime) {
  open_reader(FrameSourceTypes_Depth);
  IMultiSourceFrame* f = nullptr;
  EXPECT_EQ(reader_->AcquireLatestFrame(&f), E_PENDING);
  tzsim::clock::advance(33);  // frame 1 is due at 33.3 ms
  EXPECT_EQ(reader_->AcquireLatestFrame(&f), E_PENDING);
  tzsim::clock::advance(1);
  ASSERT_EQ(reader_->AcquireLatestFrame(&f), S_OK);
  ASSERT_NE(f, nullptr);
  IMultiSourceFrame* again = nullptr;
  EXPECT_EQ(reader_->AcquireLatestFrame(&again), E_PENDING);
  EXPECT_EQ(again, nullptr);

  // Frames skipped while nobody asked are gone: the newest comes next.
  tzsim::clock::advance(200);
  IMultiSourceFrame* later = nullptr;
  ASSERT_EQ(reader_->AcquireLatestFrame(&later), S_OK);
  IDepthFrameReference* r1 = nullptr;
  IDepthFrameReference* r2 = nullptr;
  IDepthFrame* d1 = nullptr;
  IDepthFrame* d2 = nullptr;
  ASSERT_EQ(f->get_DepthFrameReference(&r1), S_OK);
  ASSERT_EQ(later->get_DepthFrameReference(&r2), S_OK);
  ASSERT_EQ(r1->AcquireFrame(&d1), S_OK);
  ASSERT_EQ(r2->AcquireFrame(&d2), S_OK);
  INT64 t1 = 0, t2 = 0;
  EXPECT_EQ(d1->get_RelativeTime(&t1), S_OK);
  EXPECT_EQ(d2->get_RelativeTime(&t2), S_OK);
  EXPECT_EQ(t1, 333333);
  EXPECT_EQ(t2, 7 * 333333 + 2);  // frame 7 at 233 ms
  release(d1);
  release(d2);
  release(r1);
  release(r2);
  release(f);
  release(later);

  // No frames from an unplugged sensor.
  tzsim::sensor::set_plugged(false);
  tzsim::clock::advance(100);
  EXPECT_EQ(reader_->AcquireLatestFrame(&f), E_PENDING);
  tzsim::sensor::set_plugged(true);
}

TEST_F(SensorFrames, KindsOutsideTheMaskGiveNullReferences) {
  open_reader(FrameSourceTypes_Depth | FrameSourceTypes_Body);
  IMultiSourceFrame* f = next_frame();
  ASSERT_NE(f, nullptr);
  IColorFrameReference* color = reinterpret_cast<IColorFrameReference*>(1);
  IInfraredFrameReference* ir = reinterpret_cast<IInfraredFrameReference*>(1);
  ILongExposureInfraredFrameReference* lir = reinterpret_cast<ILongExposureInfraredFrameReference*>(1);
  IBodyIndexFrameReference* index = reinterpret_cast<IBodyIndexFrameReference*>(1);
  EXPECT_EQ(f->get_ColorFrameReference(&color), S_OK);
  EXPECT_EQ(f->get_InfraredFrameReference(&ir), S_OK);
  EXPECT_EQ(f->get_LongExposureInfraredFrameReference(&lir), S_OK);
  EXPECT_EQ(f->get_BodyIndexFrameReference(&index), S_OK);
  EXPECT_EQ(color, nullptr);
  EXPECT_EQ(ir, nullptr);
  EXPECT_EQ(lir, nullptr);
  EXPECT_EQ(index, nullptr);
  EXPECT_EQ(depth_of(f).size(), 217088u);
  release(f);
}

TEST_F(SensorFrames, BuffersStayValidWhileTheFrameIsHeldAndFollowTheFrameSize) {
  open_reader(kAllKinds);
  IMultiSourceFrame* f = next_frame();
  IColorFrameReference* ref = nullptr;
  IColorFrame* color = nullptr;
  ASSERT_EQ(f->get_ColorFrameReference(&ref), S_OK);
  ASSERT_EQ(ref->AcquireFrame(&color), S_OK);
  release(ref);
  release(f);
  UINT n = 0;
  BYTE* b = nullptr;
  ASSERT_EQ(color->AccessRawUnderlyingBuffer(&n, &b), S_OK);
  ASSERT_EQ(n, 1920u * 1080u * 2u);
  // Frames made meanwhile leave it alone.
  std::vector<BYTE> copy(b, b + n);
  IMultiSourceFrame* g = next_frame();
  release(g);
  EXPECT_EQ(std::vector<BYTE>(b, b + n), copy);
  release(color);

  // A frame description of a smaller size gives a shorter buffer.
  tzsim::sensor::FrameGeometry geometry = tzsim::sensor::frame_geometry(tzsim::sensor::FrameKind::Depth);
  geometry.height = 423;
  tzsim::sensor::set_frame_geometry(tzsim::sensor::FrameKind::Depth, geometry);
  IMultiSourceFrame* h = next_frame();
  EXPECT_EQ(depth_of(h).size(), 512u * 423u);
  release(h);
}

// A freed frame stays in the ledger as a tombstone, without its images: a
// long run of frames keeps only the last frame set, and a late call on a
// freed frame is still caught.
TEST_F(SensorFrames, FreedFramesKeepNoImagesButStayInTheLedger) {
  open_reader(kAllKinds);
  IDepthFrame* late = nullptr;
  IBodyFrame* late_body = nullptr;
  for (int i = 0; i < 5; ++i) {
    IMultiSourceFrame* f = next_frame();
    IDepthFrameReference* ref = nullptr;
    IDepthFrame* depth = nullptr;
    ASSERT_EQ(f->get_DepthFrameReference(&ref), S_OK);
    ASSERT_EQ(ref->AcquireFrame(&depth), S_OK);
    release(ref);
    IBodyFrame* body = body_frame_of(f);
    ASSERT_NE(body, nullptr);
    release(f);
    if (i == 0) {
      EXPECT_EQ(tzsim::sensor::live_frame_sets(), 1u);
      // Held across later frames: its frame set lives on with it.
      late = depth;
      late_body = body;
      continue;
    }
    EXPECT_EQ(tzsim::sensor::live_frame_sets(), 2u);
    release(depth);
    release(body);
  }
  IDepthFrame* freed = late;
  IBodyFrame* freed_body = late_body;
  release(late);
  release(late_body);
  EXPECT_EQ(tzsim::sensor::live_frame_sets(), 1u);

  tzsim::sensor::LedgerObject rec;
  ASSERT_TRUE(tzsim::sensor::ledger_lookup(freed, rec));
  EXPECT_TRUE(rec.freed);
  UINT n = 1;
  UINT16* b = reinterpret_cast<UINT16*>(&n);
  EXPECT_EQ(freed->AccessUnderlyingBuffer(&n, &b), E_UNEXPECTED);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(b, nullptr);
  Vector4 floor{};
  EXPECT_EQ(freed_body->get_FloorClipPlane(&floor), E_UNEXPECTED);
  EXPECT_EQ(freed->Release(), 0u);
  EXPECT_EQ(tzsim::sensor::ledger_problems().size(), 3u);
}

TEST_F(SensorFrames, ImagesShowTheRoomAndThePersonAndLetFramesBeToldApart) {
  tzsim::scene::enter(1, 0, 2.0);
  open_reader(kAllKinds);
  IMultiSourceFrame* f = next_frame();
  std::vector<UINT16> depth = depth_of(f);
  std::vector<BYTE> index = body_index_of(f);
  ASSERT_EQ(depth.size(), 217088u);
  // Where the person's spine projects: the person's depth, their slot.
  auto snap = tzsim::scene::snapshot_now();
  ASSERT_TRUE(snap->people[0].tracked);
  int slot = snap->people[0].slot;
  // The torso's front surface is 0.15 m before the spine's line.
  const CameraSpacePoint spine = snap->bodies[slot].joints[JointType_SpineMid].Position;
  ICoordinateMapper* mapper = nullptr;
  ASSERT_EQ(sensor_->get_CoordinateMapper(&mapper), S_OK);
  DepthSpacePoint p{};
  ASSERT_EQ(mapper->MapCameraPointToDepthSpace(spine, &p), S_OK);
  size_t at = size_t(std::lround(p.Y)) * 512 + size_t(std::lround(p.X));
  EXPECT_NEAR(depth[at], (spine.Z - 0.15) * 1000, 15);
  EXPECT_EQ(index[at], slot);
  // Top left corner: the wall, no body.
  EXPECT_EQ(index[0], 255);
  EXPECT_GT(depth[0], 3000);

  // With noise, consecutive frames differ even when nothing moves.
  tzsim::scene::set_noise(true);
  IMultiSourceFrame* g = next_frame();
  IMultiSourceFrame* h = next_frame();
  EXPECT_NE(depth_of(g), depth_of(h));
  release(g);
  release(h);
  release(mapper);
  release(f);
}

// Images made for a still scene are kept and reused, so they must follow a
// person who moves, a change of slot and the noise switch: each frame shows
// the scene of its own moment, and the noise stays within a millimetre.
TEST_F(SensorFrames, KeptImagesFollowThePeopleAndTheNoise) {
  tzsim::scene::enter(1, 0, 2.0);
  open_reader(FrameSourceTypes_Depth | FrameSourceTypes_BodyIndex);
  IMultiSourceFrame* f = next_frame();
  const std::vector<UINT16> still = depth_of(f);
  const std::vector<BYTE> stillIndex = body_index_of(f);
  release(f);
  f = next_frame();
  EXPECT_EQ(depth_of(f), still);
  release(f);

  tzsim::scene::enter(1, 0.3, 2.0);
  f = next_frame();
  const std::vector<UINT16> moved = depth_of(f);
  release(f);
  EXPECT_NE(moved, still);
  tzsim::scene::enter(1, 0, 2.0);
  f = next_frame();
  EXPECT_EQ(depth_of(f), still);
  release(f);

  tzsim::scene::set_noise(true);
  f = next_frame();
  const std::vector<UINT16> noisy = depth_of(f);
  EXPECT_EQ(body_index_of(f), stillIndex);
  release(f);
  ASSERT_EQ(noisy.size(), still.size());
  EXPECT_NE(noisy, still);
  for (size_t i = 0; i < still.size(); ++i) {
    ASSERT_EQ(noisy[i] == 0, still[i] == 0) << i;
    ASSERT_LE(std::abs(int(noisy[i]) - int(still[i])), 1) << i;
  }
}

// A floor pixel's camera point lies on the body frame's floor plane, for
// several sensor poses.
TEST_F(SensorFrames, FloorPixelsLieOnTheFloorClipPlane) {
  const double poses[][2] = {{0.8, 0}, {1.2, -15}, {0.5, 10}};
  open_reader(FrameSourceTypes_Depth | FrameSourceTypes_Body);
  ICoordinateMapper* mapper = nullptr;
  ASSERT_EQ(sensor_->get_CoordinateMapper(&mapper), S_OK);
  for (const auto& pose : poses) {
    SCOPED_TRACE(pose[1]);
    tzsim::scene::set_sensor_pose(pose[0], pose[1]);
    IMultiSourceFrame* f = next_frame();
    std::vector<UINT16> depth = depth_of(f);
    IBodyFrame* bf = body_frame_of(f);
    Vector4 plane{};
    ASSERT_EQ(bf->get_FloorClipPlane(&plane), S_OK);
    EXPECT_NEAR(plane.w, pose[0], 1e-6);
    std::vector<CameraSpacePoint> points(217088);
    ASSERT_EQ(mapper->MapDepthFrameToCameraSpace(217088, depth.data(), 217088, points.data()), S_OK);
    // The bottom row's middle sees the floor.
    const CameraSpacePoint& q = points[423 * 512 + 256];
    ASSERT_GT(depth[423 * 512 + 256], 0);
    double off = plane.x * q.X + plane.y * q.Y + plane.z * q.Z + plane.w;
    EXPECT_LT(std::fabs(off), 0.002);
    release(bf);
    release(f);
  }
  release(mapper);
}

TEST_F(SensorFrames, BodiesAreMadeOnceAndRefreshedInPlaceKeepingTheirSlot) {
  tzsim::scene::enter(1, -0.3, 2.5);
  tzsim::scene::set_preferred_slot(2, 4);
  tzsim::scene::enter(2, 0.6, 3.0);
  open_reader(FrameSourceTypes_Body);
  IBody* bodies[6] = {};
  refresh(bodies);
  IBody* first[6];
  for (int i = 0; i < 6; ++i) {
    ASSERT_NE(bodies[i], nullptr);
    first[i] = bodies[i];
  }
  auto tracked = [&](int slot, UINT64& id) {
    BOOLEAN t = 0;
    id = 0;
    EXPECT_EQ(bodies[slot]->get_IsTracked(&t), S_OK);
    EXPECT_EQ(bodies[slot]->get_TrackingId(&id), S_OK);
    return t != 0;
  };
  UINT64 id0 = 0, id4 = 0, other = 0;
  EXPECT_TRUE(tracked(0, id0));
  EXPECT_TRUE(tracked(4, id4));
  EXPECT_FALSE(tracked(1, other));
  EXPECT_EQ(other, 0u);
  EXPECT_NE(id0, 0u);
  EXPECT_NE(id0, id4);

  // Walking on, still tracked: same objects, same slots, same ids.
  tzsim::scene::set_path(1, {{300, 0.2, 2.0}});
  refresh(bodies);
  refresh(bodies);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bodies[i], first[i]);
  UINT64 id = 0;
  EXPECT_TRUE(tracked(0, id));
  EXPECT_EQ(id, id0);

  // A new id in the same slot; then the person leaves.
  tzsim::scene::new_tracking_id(1);
  refresh(bodies);
  EXPECT_TRUE(tracked(0, id));
  EXPECT_NE(id, id0);
  EXPECT_NE(id, 0u);
  tzsim::scene::leave(1);
  refresh(bodies);
  EXPECT_FALSE(tracked(0, id));
  EXPECT_TRUE(tracked(4, id));

  // A body answers from its last refresh after its frame is gone.
  Joint joints[JointType_Count];
  ASSERT_EQ(bodies[4]->GetJoints(JointType_Count, joints), S_OK);
  tzsim::scene::set_path(2, {{1000, 0.6, 2.0}});
  tzsim::clock::advance(1000);
  Joint again[JointType_Count];
  ASSERT_EQ(bodies[4]->GetJoints(JointType_Count, again), S_OK);
  EXPECT_EQ(std::memcmp(joints, again, sizeof joints), 0);
  EXPECT_EQ(bodies[4]->GetJoints(24, again), E_INVALIDARG);
  release_bodies(bodies);
}

TEST_F(SensorFrames, BodyDataComesFromTheSameScene) {
  tzsim::scene::enter(1, 0, 2.2, 0);
  tzsim::scene::set_hand(1, tzsim::scene::Side::Left, HandState_Lasso, TrackingConfidence_Low);
  tzsim::scene::set_lean(1, 0.5, -0.25);
  tzsim::scene::set_restricted(1, true);
  tzsim::scene::set_zero_orientation(1, JointType_ElbowRight, true);
  tzsim::scene::set_joint_state(1, JointType_KneeLeft, TrackingState_Inferred);
  open_reader(FrameSourceTypes_Body);
  IBody* bodies[6] = {};
  refresh(bodies);
  IBody* b = bodies[0];
  Joint joints[JointType_Count];
  JointOrientation orientations[JointType_Count];
  ASSERT_EQ(b->GetJoints(JointType_Count, joints), S_OK);
  ASSERT_EQ(b->GetJointOrientations(JointType_Count, orientations), S_OK);
  auto snap = tzsim::scene::snapshot_now();
  const auto& state = snap->bodies[0];
  for (int k = 0; k < JointType_Count; ++k) {
    EXPECT_EQ(joints[k].JointType, k);
    EXPECT_FLOAT_EQ(joints[k].Position.X, state.joints[k].Position.X);
    EXPECT_FLOAT_EQ(joints[k].Position.Z, state.joints[k].Position.Z);
    const Vector4& q = orientations[k].Orientation;
    double norm = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    bool zero = k == JointType_Head || k == JointType_HandTipLeft || k == JointType_ThumbLeft ||
                k == JointType_HandTipRight || k == JointType_ThumbRight || k == JointType_FootLeft ||
                k == JointType_FootRight || k == JointType_ElbowRight;
    EXPECT_NEAR(norm, zero ? 0.0 : 1.0, 1e-5) << k;
  }
  EXPECT_EQ(joints[JointType_KneeLeft].TrackingState, TrackingState_Inferred);
  EXPECT_EQ(joints[JointType_SpineMid].TrackingState, TrackingState_Tracked);
  // Standing upright 2.2 m away facing the sensor: the head above the spine.
  EXPECT_GT(joints[JointType_Head].Position.Y, joints[JointType_SpineBase].Position.Y + 0.5f);
  EXPECT_NEAR(joints[JointType_SpineBase].Position.Z, 2.2, 0.05);
  HandState hs = 0;
  TrackingConfidence hc = 1;
  PointF lean{};
  TrackingState ls = 0;
  BOOLEAN restricted = 0;
  EXPECT_EQ(b->get_HandLeftState(&hs), S_OK);
  EXPECT_EQ(b->get_HandLeftConfidence(&hc), S_OK);
  EXPECT_EQ(hs, HandState_Lasso);
  EXPECT_EQ(hc, TrackingConfidence_Low);
  EXPECT_EQ(b->get_HandRightState(&hs), S_OK);
  EXPECT_EQ(hs, HandState_Open);
  EXPECT_EQ(b->get_Lean(&lean), S_OK);
  EXPECT_FLOAT_EQ(lean.X, 0.5f);
  EXPECT_FLOAT_EQ(lean.Y, -0.25f);
  EXPECT_EQ(b->get_LeanTrackingState(&ls), S_OK);
  EXPECT_EQ(ls, TrackingState_Tracked);
  EXPECT_EQ(b->get_IsRestricted(&restricted), S_OK);
  EXPECT_EQ(restricted, TRUE);
  release_bodies(bodies);
}

// A person near the bottom of the view: feet out of view are not tracked
// and the bottom edge is clipped; turned sideways, the far arm is inferred.
TEST_F(SensorFrames, JointsOutOfViewOrBehindTheBody) {
  tzsim::scene::enter(1, 0, 1.2, 80);
  open_reader(FrameSourceTypes_Body);
  IBody* bodies[6] = {};
  refresh(bodies);
  Joint joints[JointType_Count];
  ASSERT_EQ(bodies[0]->GetJoints(JointType_Count, joints), S_OK);
  EXPECT_EQ(joints[JointType_FootLeft].TrackingState, TrackingState_NotTracked);
  DWORD edges = 0;
  EXPECT_EQ(bodies[0]->get_ClippedEdges(&edges), S_OK);
  EXPECT_TRUE(edges & FrameEdge_Bottom);
  // Turned 80 degrees to the left: the right shoulder faces the sensor and
  // the left arm is behind the body.
  EXPECT_EQ(joints[JointType_ElbowLeft].TrackingState, TrackingState_Inferred);
  EXPECT_EQ(joints[JointType_ElbowRight].TrackingState, TrackingState_Tracked);
  EXPECT_EQ(joints[JointType_SpineShoulder].TrackingState, TrackingState_Tracked);
  release_bodies(bodies);
}

// A joint is tracked exactly where the coordinate mapper places it inside
// the depth image, and the body's clipped edges are the edges its joints
// lie beyond; near every edge of the image, with the calibration's
// off-centre principal point and its distortion (the image reaches less
// far up and left, further down, than a symmetric view would).
TEST_F(SensorFrames, TheMappersDepthImageDecidesTrackingAndClippedEdges) {
  struct Case {
    const char* what;
    double sensor_height, person_height, x, z;
    JointType joint;  // a joint the case is about
    bool tracked;     // whether it lies in the image
    DWORD edge;       // the edge it lies beyond, or near
  } cases[] = {
      {"top: the head above the image", 0.8, 2.0, 0, 1.85, JointType_Head, false, FrameEdge_Top},
      {"bottom: the feet in the last rows", 0.8, 1.75, 0, 1.45, JointType_FootLeft, true, FrameEdge_Bottom},
      {"bottom: the feet in the last rows, near", 0.8, 1.75, 0, 1.25, JointType_AnkleRight, true, FrameEdge_Bottom},
      {"bottom: the feet below the image", 0.8, 1.75, 0, 1.0, JointType_FootLeft, false, FrameEdge_Bottom},
      {"left: the hip beyond the image", 0.8, 1.75, -2.35, 3.45, JointType_HipLeft, false, FrameEdge_Left},
      {"left: the shoulder in the first column", 0.8, 1.75, -1.9, 2.95, JointType_ShoulderLeft, true, FrameEdge_Left},
      {"right: the shoulder in the last column", 0.8, 1.75, 1.1, 1.8, JointType_ShoulderRight, true, FrameEdge_Right},
      {"right: the hand beyond the image", 0.8, 1.75, 1.1, 1.55, JointType_HandTipRight, false, FrameEdge_Right},
      {"raised sensor: the spine's base in the last rows", 1.6, 1.75, 0, 1.1, JointType_SpineBase, true,
       FrameEdge_Bottom},
  };
  open_reader(FrameSourceTypes_Body);
  ICoordinateMapper* mapper = nullptr;
  ASSERT_EQ(sensor_->get_CoordinateMapper(&mapper), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tzsim::scene::reset();
    tzsim::scene::set_noise(false);
    tzsim::scene::set_sensor_pose(c.sensor_height, 0);
    tzsim::scene::set_height(1, c.person_height);
    tzsim::scene::enter(1, c.x, c.z, 0);
    IBody* bodies[6] = {};
    refresh(bodies);
    Joint joints[JointType_Count];
    DWORD edges = 0;
    BOOLEAN tracked = FALSE;
    ASSERT_EQ(bodies[0]->get_IsTracked(&tracked), S_OK);
    ASSERT_TRUE(tracked);
    ASSERT_EQ(bodies[0]->GetJoints(JointType_Count, joints), S_OK);
    ASSERT_EQ(bodies[0]->get_ClippedEdges(&edges), S_OK);
    DWORD beyond = 0;
    for (const Joint& j : joints) {
      DepthSpacePoint mapped{};
      ASSERT_EQ(mapper->MapCameraPointToDepthSpace(j.Position, &mapped), S_OK);
      const bool inside = std::isfinite(mapped.X) && std::isfinite(mapped.Y);
      EXPECT_EQ(j.TrackingState, inside ? TrackingState_Tracked : TrackingState_NotTracked)
          << "joint " << j.JointType << " at depth pixel " << mapped.X << " " << mapped.Y;
      PointF pixel{};
      ASSERT_TRUE(tzsim::sensor::project_to_depth(j.Position, pixel));
      if (pixel.X < -0.5f) beyond |= FrameEdge_Left;
      if (pixel.X >= 511.5f) beyond |= FrameEdge_Right;
      if (pixel.Y < -0.5f) beyond |= FrameEdge_Top;
      if (pixel.Y >= 423.5f) beyond |= FrameEdge_Bottom;
    }
    EXPECT_EQ(edges, beyond);
    const Joint& j = joints[c.joint];
    EXPECT_EQ(j.TrackingState, c.tracked ? TrackingState_Tracked : TrackingState_NotTracked);
    if (!c.tracked) {
      EXPECT_NE(edges & c.edge, 0u);
    }
    // The joint lies within five pixels of its edge, or beyond it.
    PointF pixel{};
    ASSERT_TRUE(tzsim::sensor::project_to_depth(j.Position, pixel));
    const float along = c.edge == FrameEdge_Top    ? -pixel.Y
                        : c.edge == FrameEdge_Bottom ? pixel.Y - 423.0f
                        : c.edge == FrameEdge_Left   ? -pixel.X
                                                     : pixel.X - 511.0f;
    EXPECT_GT(along, -5.0f);
    release_bodies(bodies);
  }
  release(mapper);
}

TEST_F(SensorFrames, FaultsCanAimAtOneSlotAndSkipCalls) {
  tzsim::scene::enter(1, 0, 2.0);
  open_reader(FrameSourceTypes_Body);
  IBody* bodies[6] = {};
  refresh(bodies);
  const HRESULT failure = static_cast<HRESULT>(0x80004005);
  ASSERT_TRUE(tzsim::sensor::set_fault("IBody::GetJoints", failure, 1, 3));
  Joint joints[JointType_Count];
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bodies[i]->GetJoints(JointType_Count, joints), i == 3 ? failure : S_OK) << i;
  EXPECT_EQ(bodies[3]->GetJoints(JointType_Count, joints), S_OK);

  // The third call over the slots fails, wherever it lands.
  ASSERT_TRUE(tzsim::sensor::set_fault("IBody::get_IsTracked", failure, 1, -1, 2));
  BOOLEAN t = 0;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bodies[i]->get_IsTracked(&t), i == 2 ? failure : S_OK) << i;

  // A failed refresh leaves the caller's array as it was.
  IBody* none[6] = {};
  ASSERT_TRUE(tzsim::sensor::set_fault("IBodyFrame::GetAndRefreshBodyData", failure, 1));
  IMultiSourceFrame* f = next_frame();
  IBodyFrame* bf = body_frame_of(f);
  EXPECT_EQ(bf->GetAndRefreshBodyData(6, none), failure);
  for (IBody* b : none) EXPECT_EQ(b, nullptr);
  // Something that is not one of our bodies is refused.
  IBody* foreign[6] = {};
  foreign[1] = reinterpret_cast<IBody*>(bf);
  EXPECT_EQ(bf->GetAndRefreshBodyData(6, foreign), E_INVALIDARG);
  EXPECT_EQ(foreign[0], nullptr);
  release(bf);
  release(f);
  release_bodies(bodies);
}

}  // namespace

namespace {

TEST_F(SensorFrames, TheBodySourcesOwnReaderDeliversBodyFramesUnlessPaused) {
  tzsim::scene::enter(1, 0, 2.0);
  IBodyFrameSource* source = nullptr;
  IBodyFrameReader* reader = nullptr;
  ASSERT_EQ(sensor_->get_BodyFrameSource(&source), S_OK);
  ASSERT_EQ(source->OpenReader(&reader), S_OK);
  IBodyFrame* frame = nullptr;
  EXPECT_EQ(reader->AcquireLatestFrame(&frame), E_PENDING);
  tzsim::clock::advance(34);
  ASSERT_EQ(reader->AcquireLatestFrame(&frame), S_OK);
  IBody* bodies[6] = {};
  ASSERT_EQ(frame->GetAndRefreshBodyData(6, bodies), S_OK);
  UINT64 id = 0;
  EXPECT_EQ(bodies[0]->get_TrackingId(&id), S_OK);
  EXPECT_NE(id, 0u);
  release(frame);
  EXPECT_EQ(reader->AcquireLatestFrame(&frame), E_PENDING);
  ASSERT_EQ(reader->put_IsPaused(TRUE), S_OK);
  tzsim::clock::advance(34);
  EXPECT_EQ(reader->AcquireLatestFrame(&frame), E_PENDING);
  ASSERT_EQ(reader->put_IsPaused(FALSE), S_OK);
  tzsim::clock::advance(34);
  EXPECT_EQ(reader->AcquireLatestFrame(&frame), S_OK);
  release(frame);
  release_bodies(bodies);
  release(reader);
  release(source);
}

}  // namespace
