// Setting `align` on an open object when memory runs out: the fall-back to
// no alignment must leave outputs that agree, or close the object.
#include "open_fixture.h"

namespace {

using AlignWhileOpen = OpenFixtureWithAllocationFaults;

TEST_F(AlignWhileOpen, FailedFallBackRebuildClosesTheObject) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  t_jit_tz_orvane* j = x->jitob;
  ASSERT_EQ(object_attr_setlong(j, gensym("colormap"), 1), MAX_ERR_NONE);
  ASSERT_EQ(object_attr_setlong(j, gensym("align"), 1), MAX_ERR_NONE);
  open(x);
  ASSERT_NE(x->openstate, 0);
  ASSERT_TRUE(tzsim::sensor::sensor_open());
  answers.clear();
  console.clear();

  // The depth points, then every allocation of the rebuild back to 1920 x
  // 1080 colour, fail.
  aligned_buffer_fail_allocations(1, 100);
  EXPECT_EQ(object_attr_setlong(j, gensym("align"), 2), JIT_ERR_OUT_OF_MEM);
  aligned_buffer_fail_allocations(0, 0);
  EXPECT_EQ(console, std::vector<std::string>{
                         "error: tz.orvane: Jitter matrix operator internally failed. tz.orvane is now unstable."});
  EXPECT_EQ(answers, std::vector<std::string>{"close 1"});
  EXPECT_EQ(x->openstate, 0);
  EXPECT_EQ(j->isopen, 0);
  EXPECT_FALSE(tzsim::sensor::sensor_open());
  EXPECT_EQ(j->align, 0);
  EXPECT_EQ(j->colormapres, 5);
  EXPECT_EQ(j->colorpoints, nullptr);
  EXPECT_EQ(j->depthpoints, nullptr);

  // A later rebuild heals the outputs and the object opens again.
  ASSERT_EQ(object_attr_setlong(j, gensym("colormap"), 0), MAX_ERR_NONE);
  ASSERT_EQ(object_attr_setlong(j, gensym("colormap"), 1), MAX_ERR_NONE);
  EXPECT_EQ(aligned_buffer_size(j->outbuffers[kOutputColor]), 4u * 1920 * 1080);
  open(x);
  EXPECT_NE(x->openstate, 0);
}

}  // namespace
