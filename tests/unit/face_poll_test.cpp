// The face worker's poll over a scripted scene, as a patch sees it through
// `bang`: a person enters and is captured, turns away and back, leaves, and
// another person takes the same body slot.
#include <string>
#include <vector>

#include "face_fixture.h"
#include "tzsim/clock.h"
#include "tzsim/scene.h"

namespace {

namespace scene = tzsim::scene;

class FacePoll : public FaceFixture {
 protected:
  void SetUp() override {
    FaceFixture::SetUp();
    scene::reset();
  }
  void TearDown() override {
    FaceFixture::TearDown();
    scene::reset();
  }

  // Moves machine time on (the worker polls every 28 ms of it), then bangs.
  std::vector<Sent> after(t_max_jit_tz_orvane* x, uint64_t ms) {
    EXPECT_TRUE(tzsim::clock::advance(ms));
    sent.clear();
    max_jit_tz_orvane_bang(x);
    return sent;
  }

  static const Sent* find(const std::vector<Sent>& out, const std::string& selector) {
    for (const Sent& m : out)
      if (m.selector == selector) return &m;
    return nullptr;
  }
  static bool has(const std::vector<Sent>& out, const std::string& selector) { return find(out, selector) != nullptr; }
  static size_t count_from(const std::vector<Sent>& out, const std::string& prefix) {
    size_t n = 0;
    for (const Sent& m : out)
      if (m.selector.rfind(prefix, 0) == 0) ++n;
    return n;
  }
};

TEST_F(FacePoll, EnterCaptureTurnAwayLeaveAndANewPerson) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  x->facesuau = 2;
  x->face2dpoints = 3;
  x->face3dmodel = 8;
  x->facecolors = 1;
  x->faceprop = 1;
  ASSERT_TRUE(open(x));

  // Nobody there: nothing.
  EXPECT_EQ(count_from(after(x, 200), "/face/"), 0u);

  ASSERT_TRUE(scene::set_preferred_slot(1, 2));
  ASSERT_TRUE(scene::enter(1, 0.0, 2.0));
  std::vector<Sent> out = after(x, 200);
  ASSERT_TRUE(has(out, "/face/3/bounds")) << "person 1 in slot 2 is body 3";
  const Sent* status = find(out, "/face/3/modelstatus");
  ASSERT_NE(status, nullptr) << "capturing";
  EXPECT_NE(status->atoms[0], "0");
  EXPECT_FALSE(has(out, "/face/3/shapeunits")) << "no model yet";
  EXPECT_FALSE(has(out, "/face/3/points2d"));
  EXPECT_FALSE(has(out, "/face/3/vertices"));
  EXPECT_TRUE(has(out, "/face/3/animunits"));
  const Sent* bounds = find(out, "/face/3/bounds");
  ASSERT_EQ(bounds->numbers.size(), 4u);
  EXPECT_LT(bounds->numbers[0], bounds->numbers[2]);
  EXPECT_LT(bounds->numbers[1], bounds->numbers[3]);

  // The capture completes within two seconds of a frontal face.
  bool complete = false;
  for (int k = 0; k < 20 && !complete; ++k) {
    out = after(x, 100);
    status = find(out, "/face/3/modelstatus");
    complete = status && status->atoms[0] == "0" && status->atoms[1] == "0";
  }
  ASSERT_TRUE(complete);
  EXPECT_TRUE(has(out, "/face/3/shapeunits"));
  EXPECT_TRUE(has(out, "/face/3/indices"));
  EXPECT_TRUE(has(out, "/face/3/vertices"));
  EXPECT_TRUE(has(out, "/face/3/haircolor"));
  const Sent* points = find(out, "/face/3/points2d");
  ASSERT_NE(points, nullptr);
  EXPECT_EQ(points->numbers.size(), 70u);

  out = after(x, 100);
  EXPECT_FALSE(has(out, "/face/3/modelstatus")) << "reported once";
  EXPECT_FALSE(has(out, "/face/3/indices")) << "sent once";
  EXPECT_TRUE(has(out, "/face/3/vertices"));

  // Turned past the limit: no face; back: the same model again.
  ASSERT_TRUE(scene::set_head(1, 75, 0, 0));
  out = after(x, 200);
  EXPECT_EQ(count_from(out, "/face/3/"), 0u);
  ASSERT_TRUE(scene::set_head(1, 0, 0, 0));
  out = after(x, 200);
  EXPECT_TRUE(has(out, "/face/3/bounds"));
  EXPECT_FALSE(has(out, "/face/3/modelstatus"));
  EXPECT_TRUE(has(out, "/face/3/vertices"));

  // Gone.
  ASSERT_TRUE(scene::leave(1));
  out = after(x, 200);
  EXPECT_EQ(count_from(out, "/face/"), 0u);
  {
    systhread_mutex_lock(x->facetracker->mutex);
    const FaceBasicRecord b = x->facetracker->basicrecords[2];
    const FaceHdRecord hd = x->facetracker->hdrecords[2];
    systhread_mutex_unlock(x->facetracker->mutex);
    EXPECT_EQ(b.trackingid, 0u);
    EXPECT_EQ(b.scale, 1.0f);
    EXPECT_EQ(b.colorbox.Right, 0);
    EXPECT_EQ(hd.collectionstatus, 1);
    EXPECT_EQ(hd.vertexcount, tzsim::face::kVertexCount) << "the vertex buffer survives the reset";
  }

  // Another person in the same slot is captured anew.
  ASSERT_TRUE(scene::set_preferred_slot(2, 2));
  ASSERT_TRUE(scene::enter(2, 0.2, 2.2));
  out = after(x, 200);
  status = find(out, "/face/3/modelstatus");
  ASSERT_NE(status, nullptr);
  EXPECT_NE(status->atoms[0], "0");
}

// A new tracking id in a slot that stays tracked drops the old person's
// model and starts a new capture at once.
TEST_F(FacePoll, NewIdInABoundSlotStartsANewCapture) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  x->facesuau = 2;
  x->face3dmodel = 4;
  ASSERT_TRUE(open(x));
  ASSERT_TRUE(scene::enter(1, 0.0, 2.0));
  std::vector<Sent> out;
  bool complete = false;
  for (int k = 0; k < 30 && !complete; ++k) {
    out = after(x, 100);
    const Sent* status = find(out, "/face/1/modelstatus");
    complete = status && status->atoms[0] == "0";
  }
  ASSERT_TRUE(complete);
  ASSERT_TRUE(scene::new_tracking_id(1));
  bool again = false;
  for (int k = 0; k < 5 && !again; ++k) {
    out = after(x, 100);
    const Sent* status = find(out, "/face/1/modelstatus");
    again = status && status->atoms[0] != "0";
  }
  EXPECT_TRUE(again) << "the new id is captured from the start";
}

TEST_F(FacePoll, NoFacesFromAnUnpluggedSensor) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  ASSERT_TRUE(open(x));
  ASSERT_TRUE(scene::enter(1, 0.0, 2.0));
  EXPECT_TRUE(has(after(x, 300), "/face/1/bounds"));
  tzsim::sensor::set_plugged(false);
  // The record keeps the last face; the runtime delivers no new frames.
  const size_t calls = tzsim::face::call_count("IFaceFrame::get_IsTrackingIdValid");
  after(x, 300);
  EXPECT_EQ(tzsim::face::call_count("IFaceFrame::get_IsTrackingIdValid"), calls);
  tzsim::sensor::set_plugged(true);
}

}  // namespace
