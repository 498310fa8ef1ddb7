// The face worker against the host's other threads: bangs on a scheduler
// thread copy the records while the worker writes them, `facesuausmooth`
// changes the unit filters from the main thread, and close stops the worker
// while bangs go on. Run under ThreadSanitizer in the tsan build.
#include <atomic>
#include <mutex>
#include <thread>

#include "face_fixture.h"
#include "object/box_lock.h"
#include "tzsim/clock.h"
#include "tzsim/scene.h"

namespace {

class FaceThreads : public FaceFixture {
 protected:
  void SetUp() override {
    FaceFixture::SetUp();
    tzsim::scene::reset();
    // Other threads send too: face messages are counted, the rest kept
    // under a lock (read only while no other thread runs).
    tzhost_api::set_outlet_sink([this](t_object*, long outlet, t_symbol* s, long argc, const t_atom* argv) {
      if (s && std::string(s->s_name).rfind("/face/", 0) == 0) {
        ++faceMessages;
        return;
      }
      std::lock_guard<std::mutex> guard(sentLock);
      Sent m{outlet, s ? s->s_name : "", {}, {}};
      for (long i = 0; i < argc; ++i)
        if (argv[i].a_type == A_LONG) m.atoms.push_back(std::to_string(static_cast<long long>(argv[i].a_w.w_long)));
      sent.push_back(m);
    });
  }
  void TearDown() override {
    FaceFixture::TearDown();
    tzsim::scene::reset();
  }
  std::atomic<long> faceMessages{0};
  std::mutex sentLock;
};

TEST_F(FaceThreads, BangSmoothingAndCloseWhileTheWorkerRuns) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  x->facesuau = 2;
  x->face2dpoints = 3;
  x->face3dmodel = 8;
  x->facecolors = 1;
  ASSERT_TRUE(open(x));
  ASSERT_TRUE(tzsim::scene::enter(1, 0.0, 2.0));
  ASSERT_TRUE(tzsim::clock::advance(300));
  max_jit_tz_orvane_bang(x);
  ASSERT_GT(faceMessages.load(), 0) << "the worker has a face to write";

  std::atomic<bool> stop{false};
  std::thread banger([&] {
    while (!stop.load()) max_jit_tz_orvane_bang(x);
  });
  for (int k = 0; k < 40; ++k) {
    tzsim::clock::advance(50);
    const float five[5] = {0.5f, 0.1f * (k % 5), 0.5f, 0.05f, 0.04f};
    object_attr_setfloat_array(x, gensym("facesuausmooth"), 5, const_cast<float*>(five));
    if (k == 20) tzsim::scene::set_head(1, 30, 0, 0);
  }
  {
    // As the host runs close: on the main thread, under the box's lock.
    BoxLock lock(x);
    max_jit_tz_orvane_close(x);
  }
  for (int k = 0; k < 5; ++k) tzsim::clock::advance(30);
  stop = true;
  banger.join();
  EXPECT_EQ(x->facetracker, nullptr);
}

// One box closes on another thread (as a bang that met a lost sensor does)
// while a second box's open loads and binds the face runtime: the user count,
// loading, binding and unloading stay in step.
TEST_F(FaceThreads, CloseOnOneThreadWhileAnotherBoxOpens) {
  t_max_jit_tz_orvane* a = make_box();
  t_max_jit_tz_orvane* b = make_box();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  a->face3dmodel = 4;
  b->facesuau = 2;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(open(a));
    std::thread closer([a] {
      BoxLock lock(a);
      max_jit_tz_orvane_close(a);
    });
    {
      BoxLock lock(b);
      max_jit_tz_orvane_open(b, _sym_open, 0, nullptr);
    }
    closer.join();
    EXPECT_NE(b->facetracker, nullptr);
    EXPECT_TRUE(tzsim::face::loaded());
    {
      BoxLock lock(b);
      max_jit_tz_orvane_close(b);
    }
    EXPECT_FALSE(tzsim::face::loaded());
    EXPECT_EQ(tzsim::face::outstanding_references(), 0);
  }
}

}  // namespace
