// The host and Jitter declarations compile together and keep the values the
// external relies on.
#include <gtest/gtest.h>

#include "tz_host_control.h"
#include "tz_jitter.h"
#include "tz_max.h"

TEST(HostHeaders, FlagValues) {
  // These compare combined flag constants with fixed values, so any change to a bit position or
  // width in the headers fails here.
  EXPECT_EQ(JIT_ATTR_GET_DEFER_LOW | JIT_ATTR_SET_USURP_LOW, 0x08040000);
  EXPECT_EQ(JIT_ATTR_GET_DEFER_LOW | JIT_ATTR_SET_USURP_LOW | JIT_ATTR_SET_OPAQUE, 0x08040002);
  EXPECT_EQ(JIT_ATTR_GET_DEFER_LOW | JIT_ATTR_SET_USURP_LOW | JIT_ATTR_SET_OPAQUE_USER, 0x08040200);
  EXPECT_EQ(JIT_MATRIX_DATA_REFERENCE | JIT_MATRIX_DATA_FLAGS_USE, 0x8004);
  EXPECT_EQ(MAX_JIT_MOP_FLAGS_OWN_JIT_MATRIX | MAX_JIT_MOP_FLAGS_OWN_BANG | MAX_JIT_MOP_FLAGS_OWN_OUTPUTMATRIX |
                MAX_JIT_MOP_FLAGS_OWN_NAME | MAX_JIT_MOP_FLAGS_OWN_DIM | MAX_JIT_MOP_FLAGS_OWN_PLANECOUNT |
                MAX_JIT_MOP_FLAGS_OWN_ADAPT | MAX_JIT_MOP_FLAGS_OWN_OUTPUTMODE,
            0x66F);
  EXPECT_EQ(JIT_ERR_GENERIC, 0x45524F52);
  EXPECT_EQ(JIT_ERR_INVALID_OBJECT, 1229868866);
  // t_jit_err is as wide as a pointer. t_atom_float is a double on 64-bit builds and a float on
  // 32-bit builds.
  EXPECT_EQ(sizeof(t_jit_err), sizeof(void*));
  EXPECT_EQ(sizeof(t_atom_float), sizeof(void*) == 8 ? sizeof(double) : sizeof(float));
}
