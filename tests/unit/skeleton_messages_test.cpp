// The skeleton messages of an open box with fake bodies in its slots: both
// message forms, the confidence tests, user events, failing getters and the
// joints' one move to world space.
#include <cmath>
#include <limits>

#include "skeleton_fixture.h"
#include "tracking/holt_joint_filter.h"
#include "tracking/skeleton_messages.h"
#include "tracking/skeleton_tables.h"

namespace {

using fakes::FakeBody;

constexpr t_jit_err kNoNewFrame = JIT_ERR_DATA_UNAVAILABLE;

class SkeletonMessages : public SkeletonFixture {
 protected:
  void output(t_jit_err result = 0) {
    messages.clear();
    max_jit_tz_orvane_output_skeletons(box, result);
  }

  std::vector<std::string> selectors() const {
    std::vector<std::string> out;
    for (const Captured& c : messages) out.push_back(c.selector);
    return out;
  }

  const Captured* find(const std::string& selector, const std::string& lead = "") const {
    for (const Captured& c : messages) {
      if (c.selector != selector) continue;
      if (lead.empty() || (c.atoms.size() > 1 && c.atoms[1].a_type == A_SYM && lead == c.atoms[1].a_w.w_sym->s_name))
        return &c;
    }
    return nullptr;
  }

  long count(const std::string& prefix) const {
    long n = 0;
    for (const Captured& c : messages) n += c.selector.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
};

TEST_F(SkeletonMessages, EveryKindInBothForms) {
  box->skeleton = 2;
  box->skelcolor = 1;
  box->skeldepth = 1;
  box->bodyprop = 1;
  open();
  FakeBody* b = body(2);
  b->edges = FrameEdge_Bottom | FrameEdge_Left;

  struct Kind {
    const char* osc;
    const char* route;
    const char* sub;  // route form's second atom
    size_t oscAtoms;
    size_t routeAtoms;
  };
  const Kind kinds[] = {
      {"/new_user", "new_user", nullptr, 1, 1},
      {"/calib_success", "calib_success", nullptr, 1, 1},
      {"/user/3", "user", nullptr, 4, 5},
      {"/skelcolor/3/head", "skelcolor", "head", 3, 5},
      {"/skeldepth/3/l_thumb", "skeldepth", "l_thumb", 4, 6},
      {"/skel/3/head", "skel", "head", 8, 10},
      {"/restricted/3", "restricted", nullptr, 2, 3},
      {"/handstate/3/left", "handstate", "left", 2, 4},
      {"/lean/3", "lean", nullptr, 3, 4},
  };
  for (int form : {0, 1}) {
    SCOPED_TRACE(form);
    box->skeletonformat = static_cast<char>(form);
    jit->trackingids[2] = 0;
    refresh_joints(2, b);
    output();
    for (const Kind& k : kinds) {
      SCOPED_TRACE(k.osc);
      const Captured* c = form == 0 ? find(k.osc) : find(k.route, k.sub ? k.sub : "");
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(c->atoms.size(), form == 0 ? k.oscAtoms : k.routeAtoms);
      if (form == 1 || k.oscAtoms == 1) {  // user events carry n in both forms
        EXPECT_EQ(c->l(0), 3);
      }
    }
    EXPECT_EQ(count(form == 0 ? "/skel/" : "skel"), form == 0 ? 25 : 75);  // route: skel, skelcolor, skeldepth
    const Captured* user = form == 0 ? find("/user/3") : find("user");
    const size_t lead = form == 0 ? 0 : 1;
    EXPECT_EQ(user->l(lead + 3), FrameEdge_Bottom | FrameEdge_Left);
    const Captured* hand = form == 0 ? find("/handstate/3/right") : find("handstate", "right");
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(hand->text().substr(hand->text().size() - 10), "closed 0.5");
  }
  // The order within a slot.
  box->skeletonformat = 0;
  jit->trackingids[2] = 0;
  refresh_joints(2, b);
  output();
  std::vector<std::string> order;
  for (const std::string& s : selectors()) {
    const std::string kind = s.substr(0, s.find('/', 1));
    if (order.empty() || order.back() != kind) order.push_back(kind);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"/new_user", "/calib_success", "/user", "/skelcolor", "/skeldepth", "/skel",
                                             "/restricted", "/handstate", "/lean"}));
}

TEST_F(SkeletonMessages, RouteFormOfAJointAndAHand) {
  box->skeletonformat = 1;
  box->bodyprop = 1;
  open();
  FakeBody* b = body(2);
  b->joints[JointType_Head].Position = {0.5f, 0.25f, 2.0f};
  refresh_joints(2, b);
  output();
  EXPECT_EQ(find("skel", "head")->text(), "skel 3 head 0.5 0.25 2 1");
  EXPECT_EQ(find("handstate", "left")->text(), "handstate 3 left open 1");

  box->skeletonformat = 0;
  refresh_joints(2, b);
  output();
  EXPECT_EQ(find("/skel/3/head")->text(), "/skel/3/head 0.5 0.25 2 1");
  EXPECT_EQ(find("/handstate/3/left")->text(), "/handstate/3/left open 1");
}

TEST_F(SkeletonMessages, ConfidenceTests) {
  box->skelcolor = 1;
  box->skeldepth = 1;
  box->bodyprop = 1;
  open();
  FakeBody* b = body(0);
  for (int k = 0; k < JointType_Count; ++k) b->joints[k].TrackingState = k % 3;  // not tracked, inferred, tracked
  b->leanState = TrackingState_Inferred;
  b->left = HandState_Lasso;
  b->leftConfidence = TrackingConfidence_Low;
  b->right = HandState_Unknown;
  b->rightConfidence = TrackingConfidence_High;

  struct Case {
    float threshold;
    long joints;  // per kind
    bool lean;
    bool leftHand;
  };
  const Case cases[] = {{0.5f, 16, true, true}, {0.51f, 8, false, false}, {1.0f, 8, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    box->posconfidence = c.threshold;
    refresh_joints(0, b);
    output();
    EXPECT_EQ(count("/skel/"), c.joints);
    EXPECT_EQ(count("/skelcolor/"), c.joints);
    EXPECT_EQ(count("/skeldepth/"), c.joints);
    EXPECT_EQ(find("/lean/1") != nullptr, c.lean);
    EXPECT_EQ(find("/handstate/1/left") != nullptr, c.leftHand);
    EXPECT_EQ(find("/handstate/1/right"), nullptr);  // unknown is never sent
    // user and restricted have no confidence test.
    EXPECT_NE(find("/user/1"), nullptr);
    ASSERT_NE(find("/restricted/1"), nullptr);
    EXPECT_EQ(find("/restricted/1")->text(), "/restricted/1 0 1");
  }
  box->posconfidence = 0.5f;
  refresh_joints(0, b);
  output();
  EXPECT_EQ(find("/skel/1/torso")->text().substr(find("/skel/1/torso")->text().size() - 4), " 0.5");
  EXPECT_EQ(find("/lean/1")->text(), "/lean/1 0.25 -0.125 0.5");
  EXPECT_EQ(find("/handstate/1/left")->text(), "/handstate/1/left lasso 0.5");
}

TEST_F(SkeletonMessages, UserEventsAndTheFilterReset) {
  box->skeleton = 0;
  box->bodyprop = 1;
  open();
  FakeBody* b = body(1);
  b->id = 5;
  output();
  EXPECT_EQ(message_texts()[0], "/new_user 2");
  EXPECT_EQ(message_texts()[1], "/calib_success 2");
  output();
  EXPECT_EQ(count("/new_user") + count("/lost_user") + count("/calib"), 0);

  // Another person in the slot while tracked: lost, new, calibrated, in one bang.
  // The filter's history is cleared: its next update gives the raw joints.
  HoltDoubleExpFilterJoints* filter = jit->jointfilters[1];
  Joint joints[JointType_Count];
  for (float z : {1.0f, 2.0f}) {
    for (int k = 0; k < JointType_Count; ++k) joints[k] = {k, {0.0f, 0.0f, z}, TrackingState_Tracked};
    filter->Update(joints);
  }
  EXPECT_NE(joints[0].Position.Z, 2.0f);
  b->id = 6;
  output();
  EXPECT_EQ(message_texts(), (std::vector<std::string>{"/lost_user 2", "/new_user 2", "/calib_success 2",
                                                       "/restricted/2 0 1", "/handstate/2/left open 1",
                                                       "/handstate/2/right closed 0.5", "/lean/2 0.25 -0.125 1"}));
  for (int k = 0; k < JointType_Count; ++k) joints[k] = {k, {0.0f, 0.0f, 3.0f}, TrackingState_Tracked};
  filter->Update(joints);
  EXPECT_EQ(joints[0].Position.Z, 3.0f);

  // Leaves: one lost user; an empty slot stays silent.
  b->tracked = 0;
  output();
  EXPECT_EQ(message_texts(), std::vector<std::string>{"/lost_user 2"});
  output();
  EXPECT_TRUE(messages.empty());

  // Route form: the same atom, another selector.
  box->skeletonformat = 1;
  b->tracked = 1;
  output();
  EXPECT_EQ(message_texts()[0], "new_user 2");
  EXPECT_EQ(message_texts()[1], "calib_success 2");
}

TEST_F(SkeletonMessages, FailingGettersEndTheirSlotOnly) {
  box->skeleton = 2;
  box->skelcolor = 1;
  box->bodyprop = 1;
  open();
  struct Case {
    const char* call;
    std::vector<std::string> kinds;  // of slot 1, after the user events
  };
  const Case cases[] = {
      {"get_ClippedEdges", {}},
      {"GetJointOrientations", {"/user", "/skelcolor"}},
      {"get_IsRestricted", {"/user", "/skelcolor", "/skel"}},
      {"get_HandRightConfidence", {"/user", "/skelcolor", "/skel", "/restricted", "/handstate"}},
      {"get_LeanTrackingState", {"/user", "/skelcolor", "/skel", "/restricted", "/handstate"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    FakeBody* failing = body(0);
    FakeBody* next = body(1);
    next->id = 99;
    failing->fail[c.call] = E_FAIL;
    jit->trackingids[0] = jit->trackingids[1] = 0;
    refresh_joints(0, failing);
    refresh_joints(1, next);
    output();
    std::vector<std::string> kinds;
    for (const std::string& s : selectors()) {
      if (s.find("/1") == std::string::npos) continue;  // slot 1's messages after its user events
      const std::string kind = s.substr(0, s.find('/', 1));
      if (kinds.empty() || kinds.back() != kind) kinds.push_back(kind);
    }
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(count("/skel/2/"), 25);  // the next slot as usual
    EXPECT_NE(find("/lean/2"), nullptr);
    EXPECT_TRUE(console.empty());
  }

  // A failing tracking-id read keeps the slot's user: no lost user.
  FakeBody* b = body(0);
  jit->trackingids[0] = b->id;
  b->fail["get_TrackingId"] = E_FAIL;
  b->tracked = 0;
  output();
  EXPECT_EQ(count("/lost_user"), 0);
  EXPECT_EQ(jit->trackingids[0], b->id);
}

TEST_F(SkeletonMessages, JointsGoToWorldSpaceOncePerRefresh) {
  send("position", {1, 2, 3});
  send("scale", {2});
  open();
  FakeBody* b = body(0);
  FakeBody* third = body(3);
  third->id = 44;
  const float* m = jit->xform->unitmatrix;
  auto world = [&](const CameraSpacePoint& p) {
    return std::vector<float>{m[0] * p.X + m[4] * p.Y + m[8] * p.Z + m[12], m[1] * p.X + m[5] * p.Y + m[9] * p.Z + m[13],
                              m[2] * p.X + m[6] * p.Y + m[10] * p.Z + m[14]};
  };
  auto head = [&](int slot) {
    const Captured* c = find("/skel/" + std::to_string(slot + 1) + "/head");
    return c ? std::vector<float>{float(c->f(0)), float(c->f(1)), float(c->f(2))} : std::vector<float>{};
  };
  const std::vector<float> want = world(b->joints[JointType_Head].Position);
  EXPECT_EQ(want[0], 1 + 2 * b->joints[JointType_Head].Position.X);

  // A new frame: world positions.
  refresh_joints(0, b);
  refresh_joints(3, third);
  output(0);
  EXPECT_EQ(head(0), want);
  // No new frame (unique off): the same values again, not transformed twice.
  std::vector<std::string> first;
  for (const Captured& c : messages)
    if (c.selector != "/new_user" && c.selector != "/calib_success") first.push_back(c.text());
  output(kNoNewFrame);
  EXPECT_EQ(message_texts(), first);

  // The step refreshed the joints and then failed: still moved to world
  // space once, and a following bang without a frame repeats them.
  refresh_joints(0, b);
  output(kNoNewFrame);
  EXPECT_EQ(head(0), want);
  output(kNoNewFrame);
  EXPECT_EQ(head(0), want);

  // Slot 3's joints could not be read this frame while the step succeeded:
  // its positions are last frame's world positions, left as they are.
  const std::vector<float> thirdWant = world(third->joints[JointType_Head].Position);
  refresh_joints(0, b);
  output(0);
  EXPECT_EQ(head(3), thirdWant);
  output(0);
  EXPECT_EQ(head(3), thirdWant);
}

TEST_F(SkeletonMessages, NoBodiesNoMessages) {
  open();
  output();
  EXPECT_TRUE(messages.empty());
  // Only body properties: no user, joint or image-joint messages.
  box->skeleton = 0;
  box->bodyprop = 1;
  body(4);
  output();
  EXPECT_EQ(find("/user/5"), nullptr);
  EXPECT_EQ(count("/skel"), 0);
  EXPECT_NE(find("/restricted/5"), nullptr);
}

TEST_F(SkeletonMessages, ImageJointsFollowAlignAndFlip) {
  box->skeleton = 0;
  box->skelcolor = 1;
  box->skeldepth = 1;
  send("flipx", {1});
  open();
  FakeBody* b = body(0);
  b->joints[JointType_Head].Position = {0.3f, 0.4f, 2.5f};
  b->joints[JointType_Neck].Position = {0.0f, 0.0f, -1.0f};  // behind the sensor: zeros
  refresh_joints(0, b);
  output();
  const ColorSpacePoint c = fakes::PinholeMapper::to_color(b->joints[JointType_Head].Position);
  const DepthSpacePoint d = fakes::PinholeMapper::to_depth(b->joints[JointType_Head].Position);
  EXPECT_EQ(find("/skelcolor/1/head")->l(0), std::lrint(1919 - c.X));
  EXPECT_EQ(find("/skelcolor/1/head")->l(1), std::lrint(c.Y));
  EXPECT_EQ(find("/skeldepth/1/head")->l(0), std::lrint(511 - d.X));
  EXPECT_EQ(find("/skeldepth/1/head")->l(1), std::lrint(d.Y));
  EXPECT_FLOAT_EQ(find("/skeldepth/1/head")->f(2), 2.5f);
  EXPECT_EQ(find("/skelcolor/1/neck")->text(), "/skelcolor/1/neck 0 0 1");
  EXPECT_EQ(find("/skeldepth/1/neck")->text(), "/skeldepth/1/neck 0 0 0 1");
}

// A smoothed joint whose world position is not finite goes out as the raw
// joint everywhere; one behind the sensor keeps its world position but its
// pixels are the raw joint's; when neither can be mapped, zeros.
TEST_F(SkeletonMessages, UnmappableSmoothedJointsGoOutRaw) {
  box->skelcolor = 1;
  box->skeldepth = 1;
  open();
  FakeBody* b = body(0);
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    int joint;
    CameraSpacePoint smoothed;
    CameraSpacePoint raw;
    bool rawWorld;   // /skel carries the raw joint
    bool rawPixels;  // else zeros
  };
  const Case cases[] = {
      {JointType_Head, {inf, 0.4f, 2.5f}, {0.3f, 0.4f, 2.5f}, true, true},
      {JointType_Neck, {0.1f, std::nanf(""), 2.0f}, {0.1f, 0.2f, 2.0f}, true, true},
      {JointType_HandLeft, {0.0f, 0.0f, -1.0f}, {-0.2f, 0.1f, 2.2f}, false, true},
      {JointType_HandRight, {0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, -2.0f}, false, false},
  };
  refresh_joints(0, b);
  for (const Case& c : cases) {
    jit->joints[c.joint].Position = c.smoothed;
    jit->rawjoints[c.joint] = c.raw;
  }
  output();
  for (const Case& c : cases) {
    const std::string name = kJointNames[c.joint];
    SCOPED_TRACE(name);
    const Captured* skel = find("/skel/1/" + name);
    const Captured* color = find("/skelcolor/1/" + name);
    const Captured* depth = find("/skeldepth/1/" + name);
    ASSERT_TRUE(skel && color && depth);
    const CameraSpacePoint world = c.rawWorld ? c.raw : c.smoothed;
    // The default transform leaves camera metres as they are.
    EXPECT_EQ(skel->f(0), world.X);
    EXPECT_EQ(skel->f(1), world.Y);
    EXPECT_EQ(skel->f(2), world.Z);
    if (c.rawPixels) {
      const ColorSpacePoint cp = fakes::PinholeMapper::to_color(c.raw);
      const DepthSpacePoint dp = fakes::PinholeMapper::to_depth(c.raw);
      EXPECT_EQ(color->l(0), std::lrint(cp.X));
      EXPECT_EQ(color->l(1), std::lrint(cp.Y));
      EXPECT_EQ(depth->l(0), std::lrint(dp.X));
      EXPECT_EQ(depth->l(1), std::lrint(dp.Y));
      EXPECT_FLOAT_EQ(depth->f(2), c.raw.Z);
    } else {
      EXPECT_EQ(color->text(), "/skelcolor/1/" + name + " 0 0 1");
      EXPECT_EQ(depth->text(), "/skeldepth/1/" + name + " 0 0 0 1");
    }
  }
}

}  // namespace
