// The box lock as the host's threads meet it: `bang` from a second thread
// does nothing while a main-thread handler holds the lock, and every setting
// and message the classes register, made through the host, waits for it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

// Handlers that by design run without waiting for the box lock, each with
// its reason; every other attribute setter and message the two classes
// register must wait for it. A name here that the classes no longer
// register fails the test, so the list cannot go stale.
enum class NoLock { Message, HostSetter, ReadOnly, Refusal };
struct Unlocked {
  const char* name;
  NoLock why;
};
const Unlocked kUnlocked[] = {
    // Only tries the lock: a busy box skips the frame (BangFromAnotherThread...).
    {"bang", NoLock::Message},
    // The patcher's help text for an inlet or outlet: reads nothing of the box.
    {"assist", NoLock::Message},
    // Run only by `bang` and `outputmatrix`, which hold the lock already.
    {"matrix_calc", NoLock::Message},
    // No setter of the external: the host writes the field itself, and the
    // frame path reads these single values as they are.
    {"flooronbang", NoLock::HostSetter},
    {"posconfidence", NoLock::HostSetter},
    {"verbose", NoLock::HostSetter},
    {"unique", NoLock::HostSetter},
    {"orientformat", NoLock::HostSetter},
    {"gravrot", NoLock::HostSetter},
    {"imageuntwist", NoLock::HostSetter},
    // Read-only: the host refuses a setting before any setter runs.
    {"hardware", NoLock::ReadOnly},
    {"soundinfo", NoLock::ReadOnly},
    {"depthmapres", NoLock::ReadOnly},
    {"colormapres", NoLock::ReadOnly},
    {"irmapres", NoLock::ReadOnly},
    {"floor", NoLock::ReadOnly},
    {"accel", NoLock::ReadOnly},
    {"depthfov", NoLock::ReadOnly},
    {"colorfov", NoLock::ReadOnly},
    {"colorfocal", NoLock::ReadOnly},
    {"depthfocal", NoLock::ReadOnly},
    {"depthintrinsics", NoLock::ReadOnly},
    {"elevation", NoLock::ReadOnly},
    // The version words: their setter refuses every value and touches nothing.
    {"facedll", NoLock::Refusal},
    {"kinectdll", NoLock::Refusal},
    {"speechdll", NoLock::Refusal},
    {"version", NoLock::Refusal},
};

const Unlocked* unlocked(const std::string& name) {
  for (const Unlocked& u : kUnlocked)
    if (name == u.name) return &u;
  return nullptr;
}

// Each handler the classes register (read from the host's registry: every
// attribute setter, with the attribute's current value, and every message)
// is called through the host while another thread holds the lock; it must
// finish only after that thread let go.
TEST_F(BoxLockTest, HandlersWaitForTheLock) {
  t_max_jit_tz_orvane* box = make_box();
  ASSERT_NE(box, nullptr);
  struct Call {
    std::string what;
    std::function<void()> run;
  };
  std::vector<Call> calls;
  std::vector<std::string> seen;
  for (const tzhost_api::BoxAttribute& a : tzhost_api::box_attributes(&box->ob)) {
    const std::string& name = a.info.name;
    void* holder = a.of_jitter_object ? static_cast<void*>(box->jitob) : static_cast<void*>(box);
    seen.push_back(name);
    if (const Unlocked* u = unlocked(name)) {
      // The reason given must hold.
      if (u->why == NoLock::HostSetter) {
        EXPECT_FALSE(a.info.has_setter) << name;
      }
      if (u->why == NoLock::ReadOnly) {
        EXPECT_NE(a.info.flags & ATTR_SET_OPAQUE, 0) << name;
      }
      if (u->why == NoLock::Refusal) {
        std::vector<t_atom> value = a.value;
        EXPECT_NE(object_attr_setvalueof(holder, gensym(name.c_str()), static_cast<long>(value.size()), value.data()),
                  MAX_ERR_NONE)
            << name;
      }
      EXPECT_NE(u->why, NoLock::Message) << name << " is an attribute";
      continue;
    }
    EXPECT_TRUE(a.info.has_setter) << name << ": an attribute without a setter of the external is listed as such";
    EXPECT_TRUE(a.readable) << name;
    const std::vector<t_atom> value = a.value;  // set to what it holds
    calls.push_back({"attribute " + name, [holder, name, value] {
                       std::vector<t_atom> atoms = value;
                       object_attr_setvalueof(holder, gensym(name.c_str()), static_cast<long>(atoms.size()),
                                              atoms.empty() ? nullptr : atoms.data());
                     }});
  }
  for (const tzhost_api::BoxMethod& m : tzhost_api::box_methods(&box->ob)) {
    seen.push_back(m.name);
    if (const Unlocked* u = unlocked(m.name)) {
      EXPECT_EQ(u->why, NoLock::Message) << m.name << " is a message";
      continue;
    }
    void* target = m.of_jitter_object ? static_cast<void*>(box->jitob) : static_cast<void*>(box);
    t_symbol* s = gensym(m.name.c_str());
    if (m.patch_callable) {
      // No arguments, as a patch may send it.
      calls.push_back({"message " + m.name, [target, s] { object_method(target, s); }});
    } else {
      // A host notification about nothing the box watches.
      calls.push_back({"message " + m.name, [target, s] {
                         object_method(target, s, gensym("nothing watched"), _sym_nothing, nullptr, nullptr);
                       }});
    }
  }
  for (const Unlocked& u : kUnlocked)
    EXPECT_NE(std::find(seen.begin(), seen.end(), u.name), seen.end()) << u.name << " is no longer registered";
  EXPECT_GT(calls.size(), 40u);

  for (const Call& call : calls) {
    SCOPED_TRACE(call.what);
    std::atomic<bool> held{false}, released{false};
    std::thread holder([&] {
      BoxLock lock(box);
      held = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      released = true;
    });
    while (!held) std::this_thread::yield();
    call.run();
    EXPECT_TRUE(released) << call.what << " ran while another thread held the box lock";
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
