// YUY2 to RGB conversion (BT.709 on the 8-bit values as they come: luma not
// rescaled, chroma centred on 128): the process-wide lookup tables and the
// float32 coefficients they are built from.
#pragma once

#include <cstdint>

// The coefficients, as float32. The vector paths multiply with these same
// values, so their products are the tables' products.
constexpr float kRedFromV = 1.5748f;         // 2 (1 - Kr)
constexpr float kBlueFromU = 1.8556f;        // 2 (1 - Kb)
constexpr float kGreenFromV = -0.46812427f;  // -2 Kr (1 - Kr) / Kg
constexpr float kGreenFromU = 0.18732427f;   // 2 Kb (1 - Kb) / Kg
// The same divided by 255, for float32 output in 0..1.
constexpr float kRedFromVUnit = 0.0061756861f;
constexpr float kBlueFromUUnit = 0.0072768629f;
constexpr float kGreenFromUUnit = -0.00073460501f;
constexpr float kGreenFromVUnit = 0.0018357815f;
constexpr float kLumaUnit = 0.0039215689f;  // the float32 nearest 1/255

// The int16 tables' entries in integer arithmetic, with c = U - 128 and
// d = V - 128 (the exhaustive tests compare every (Y, U, V)):
//   red[V]      = (2d x kRedQ14 + 2^14) >> 15      (rounding high multiply)
//   blue[U]     = (2c x kBlueQ14 + 2^14) >> 15
//   green[U][V] = (c x kGreenFromUQ17 + 2d x kGreenFromVQ17Half + 2^16) >> 17
// Each constant is the coefficient at that binary scale, picked from the
// few integers for which every entry agrees with the float32 products and
// their rounding to nearest even.
constexpr int kRedQ14 = 25802;              // 1.5748 x 2^14
constexpr int kBlueQ14 = 30403;             // 1.8556 x 2^14
constexpr int kGreenFromUQ17 = -24553;      // -0.18732427 x 2^17
constexpr int kGreenFromVQ17Half = -30679;  // -0.46812427 x 2^17 / 2

struct YuvToRgbTables {
  int16_t red[256];         // by V
  int16_t blue[256];        // by U
  int16_t green[256][256];  // by U, then V
  float redf[256];
  float bluef[256];
  float greenf[256][256];
};

// Written once at class registration, read-only afterwards.
extern YuvToRgbTables g_yuvToRgbTables;

// Fill the int16 and the float32 tables (the class registration calls them
// in that order).
void jit_tz_orvane_init_int_color_tables();
void jit_tz_orvane_init_float_color_tables();
