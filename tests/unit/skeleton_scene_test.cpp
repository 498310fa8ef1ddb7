// Skeletons of the simulated scene through `bang`: what a patch receives is
// the scene's camera-space joint path smoothed by the joint filter and then
// taken through the world transform; user events follow the scene's people.
#include <string>
#include <vector>

#include "frames/rotation_math.h"
#include "skeleton_fixture.h"
#include "tracking/holt_joint_filter.h"
#include "tracking/skeleton_tables.h"
#include "tzsim/clock.h"
#include "tzsim/scene.h"

namespace {

namespace scene = tzsim::scene;

// The sensor's frame rate: frame n is due at n x 1000 / 30 ms.
uint64_t latest_frame_time(uint64_t now) {
  const uint64_t index = now * 30 / 1000;
  return (index * 1000 + 29) / 30;
}

class SkeletonScene : public SkeletonFixture {
 protected:
  void SetUp() override {
    SkeletonFixture::SetUp();
    scene::reset();
  }
  void TearDown() override {
    SkeletonFixture::TearDown();
    scene::reset();
  }

  void open_on_scene() {
    max_jit_tz_orvane_open(box, gensym("open"), 0, nullptr);
    tzhost_api::run_low_priority_queue();
    ASSERT_TRUE(jit->isopen);
  }

  void bang_after(uint64_t ms) {
    ASSERT_TRUE(tzsim::clock::advance(ms));
    messages.clear();
    max_jit_tz_orvane_bang(box);
  }

  const Captured* find(const std::string& selector) const {
    for (const Captured& c : messages)
      if (c.selector == selector) return &c;
    return nullptr;
  }
};

TEST_F(SkeletonScene, JointsFollowTheFilteredPathThroughTheWorldTransform) {
  send("rotatexyz", {0, 30, 0});
  send("position", {0.5, -0.25, 1});
  send("scale", {2});
  send("smoothing", {0.5, 0.5, 0.5, 0.05, 0.04});
  open_on_scene();
  ASSERT_TRUE(scene::enter(1, 0.0, 2.5));
  ASSERT_TRUE(scene::set_path(1, {{2000, 1.0, 2.0}}));

  auto* filter = new HoltDoubleExpFilterJoints();
  const float* s = jit->smoothing;
  filter->Init(s[0], s[1], s[2], s[3], s[4]);
  bool announced = false;
  for (int step = 0; step < 12; ++step) {
    SCOPED_TRACE(step);
    bang_after(34);
    auto snap = scene::snapshot_at(latest_frame_time(tzsim::clock::now_ms()));
    const scene::BodyState* body = nullptr;
    for (const scene::BodyState& b : snap->bodies)
      if (b.tracked && b.person == 1) body = &b;
    ASSERT_NE(body, nullptr);
    Joint joints[JointType_Count];
    for (int k = 0; k < JointType_Count; ++k) joints[k] = body->joints[k];
    filter->Update(joints);
    const long slot = static_cast<long>(body - snap->bodies) + 1;
    for (int k = 0; k < JointType_Count; ++k) {
      const Captured* c = find("/skel/" + std::to_string(slot) + "/" + kJointNames[k]);
      if (joints[k].TrackingState != TrackingState_Tracked && box->posconfidence > 0.5f) continue;
      ASSERT_NE(c, nullptr) << kJointNames[k];
      const float p[3] = {joints[k].Position.X, joints[k].Position.Y, joints[k].Position.Z};
      float w[3];
      transform_point(jit->xform->unitmatrix, p, 1.0f, w);
      EXPECT_FLOAT_EQ(c->f(0), w[0]) << kJointNames[k];
      EXPECT_FLOAT_EQ(c->f(1), w[1]) << kJointNames[k];
      EXPECT_FLOAT_EQ(c->f(2), w[2]) << kJointNames[k];
    }
    if (!announced) {
      // The new user's history is cleared after this frame was smoothed.
      ASSERT_NE(find("/new_user"), nullptr);
      filter->Reset();
      announced = true;
    } else {
      EXPECT_EQ(find("/new_user"), nullptr);
    }
  }
  filter->Release();
}

TEST_F(SkeletonScene, UserEventsFollowThePeople) {
  box->bodyprop = 1;
  open_on_scene();
  ASSERT_TRUE(scene::enter(1, 0.0, 2.5));
  bang_after(34);
  EXPECT_NE(find("/new_user"), nullptr);
  EXPECT_NE(find("/calib_success"), nullptr);
  const std::string n = std::to_string(find("/new_user")->l(0));
  EXPECT_NE(find("/user/" + n), nullptr);
  EXPECT_NE(find("/restricted/" + n), nullptr);

  ASSERT_TRUE(scene::new_tracking_id(1));
  bang_after(34);
  std::vector<std::string> events;
  for (const Captured& c : messages)
    if (c.selector == "/lost_user" || c.selector == "/new_user" || c.selector == "/calib_success") events.push_back(c.text());
  EXPECT_EQ(events, (std::vector<std::string>{"/lost_user " + n, "/new_user " + n, "/calib_success " + n}));

  ASSERT_TRUE(scene::leave(1));
  bang_after(34);
  ASSERT_NE(find("/lost_user"), nullptr);
  EXPECT_EQ(find("/user/" + n), nullptr);
}

// The image joints land on the person: the head's colour pixel is where the
// colour camera sees the scene's head, and pixeltoskel of the depth pixel
// comes back near the head's world position.
TEST_F(SkeletonScene, ImageJointsAndCoordinateMessagesAgree) {
  box->skelcolor = 1;
  box->skeldepth = 1;
  send("distmeter", {0});
  open_on_scene();
  ASSERT_TRUE(scene::enter(1, 0.2, 2.5));
  bang_after(34);
  const Captured* skel = find("/skel/1/head");
  const Captured* depth = find("/skeldepth/1/head");
  const Captured* color = find("/skelcolor/1/head");
  ASSERT_TRUE(skel && depth && color);
  EXPECT_GT(depth->f(2), 2000);  // millimetres
  replies.clear();
  std::vector<t_atom> a(3);
  atom_setfloat(&a[0], depth->l(0));
  atom_setfloat(&a[1], depth->l(1));
  atom_setfloat(&a[2], depth->f(2));
  jit_tz_orvane_pixeltoskel(jit, gensym("pixeltoskel"), 3, a.data());
  ASSERT_EQ(replies.size(), 1u);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(replies[0].f(k), skel->f(k), 10.0);  // within a pixel's width
  replies.clear();
  jit_tz_orvane_depthtocolor(jit, gensym("depthtocolor"), 3, a.data());
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_NEAR(replies[0].l(0), color->l(0), 4);
  EXPECT_NEAR(replies[0].l(1), color->l(1), 4);
}

}  // namespace
