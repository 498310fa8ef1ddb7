// The box lock as the host's threads meet it: `bang` from a second thread
// does nothing while a main-thread handler holds the lock, and settings and
// messages made through the host wait for it.
#include <atomic>
#include <chrono>
#include <functional>
#include <cmath>
#include <thread>

#include "frames/depth_kernel.h"
#include "object/box_lock.h"
#include "open_fixture.h"

namespace {

class BoxLockTest : public OpenFixture {};

TEST_F(BoxLockTest, BangFromAnotherThreadDoesNothingWhileBusy) {
  t_max_jit_tz_orvane* box = make_box();
  ASSERT_NE(box, nullptr);
  box->verbose = 1;  // a closed box would warn
  {
    BoxLock busy(box);
    std::thread([box] { max_jit_tz_orvane_bang(box); }).join();
  }
  EXPECT_TRUE(console.empty());
  std::thread([box] { max_jit_tz_orvane_bang(box); }).join();
  ASSERT_EQ(console.size(), 1u);
  EXPECT_NE(console[0].find("Kinect has not been successfully opened and initialized"), std::string::npos);
}

// Each call goes through the host while another thread holds the lock; it
// must finish only after that thread let go.
TEST_F(BoxLockTest, HandlersWaitForTheLock) {
  t_max_jit_tz_orvane* box = make_box();
  ASSERT_NE(box, nullptr);
  t_atom one;
  atom_setlong(&one, 1);
  t_atom gamma;
  atom_setfloat(&gamma, 2.0);
  struct Call {
    const char* what;
    std::function<void()> run;
  };
  const Call calls[] = {
      {"jitter setter", [&] { object_attr_setvalueof(box->jitob, gensym("irgamma"), 1, &gamma); }},
      {"max setter", [&] { object_attr_setvalueof(box, gensym("skeleton"), 1, &one); }},
      {"close", [&] { object_method(box, gensym("close")); }},
      {"outputmatrix", [&] { object_method(box, gensym("outputmatrix")); }},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.what);
    std::atomic<bool> held{false}, released{false};
    std::thread holder([&] {
      BoxLock lock(box);
      held = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      released = true;
    });
    while (!held) std::this_thread::yield();
    call.run();
    EXPECT_TRUE(released);
    holder.join();
  }
}

// The infrared gamma table is made by the setter, on the main thread.
TEST_F(BoxLockTest, GammaSetterBuildsTheTable) {
  t_max_jit_tz_orvane* box = make_box();
  ASSERT_NE(box, nullptr);
  t_jit_tz_orvane* x = box->jitob;
  t_atom gamma;
  atom_setfloat(&gamma, 2.0);
  ASSERT_EQ(object_attr_setvalueof(x, gensym("irgamma"), 1, &gamma), MAX_ERR_NONE);
  EXPECT_EQ(x->irexponent, 0.5);
  ASSERT_NE(x->irgammatables, nullptr);
  EXPECT_EQ(x->irgammatables->value[16384], std::pow(16384 * (1.0 / 65535), 0.5));
  EXPECT_EQ(x->irgammatables->aslong[16384], 32767);
  EXPECT_EQ(x->irgammatables->value[65535], 1.0);
  atom_setfloat(&gamma, 1.0);
  ASSERT_EQ(object_attr_setvalueof(x, gensym("irgamma"), 1, &gamma), MAX_ERR_NONE);
  EXPECT_EQ(x->irexponent, 0.0);
}

}  // namespace
