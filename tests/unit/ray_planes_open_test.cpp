// The rays laid out at open: without memory for them the box still opens
// (the kernel lays each row out itself), and close leaves no block behind.
#include "open_fixture.h"

namespace {

using RayPlanesOpen = OpenFixtureWithAllocationFaults;

TEST_F(RayPlanesOpen, NoMemoryForThePlanesStillOpensAndTheNextOpenHasThem) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  t_jit_tz_orvane* j = x->jitob;
  const long before = aligned_buffer_live_blocks();

  // Every allocation open makes fails: the planes are the one it can go
  // without.
  aligned_buffer_fail_allocations(1, 100);
  open(x);
  aligned_buffer_fail_allocations(0, 0);
  ASSERT_EQ(j->isopen, 1);
  EXPECT_EQ(j->rayplanes, nullptr);
  EXPECT_FALSE(j->rayplanesready);
  EXPECT_EQ(aligned_buffer_live_blocks(), before);

  max_jit_tz_orvane_close(x);
  open(x);
  ASSERT_EQ(j->isopen, 1);
  EXPECT_NE(j->rayplanes, nullptr);
  EXPECT_TRUE(j->rayplanesready);
  max_jit_tz_orvane_close(x);
  EXPECT_EQ(j->rayplanes, nullptr);
  EXPECT_EQ(aligned_buffer_live_blocks(), before);
}

}  // namespace
