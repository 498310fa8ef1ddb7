/*
 * Builds the process-wide YUV-to-RGB lookup tables. The int16 tables take each float32 product
 * rounded to nearest even, and the float tables take the products with the unit-scaled
 * coefficients.
 */
#include "frames/color_tables.h"

#include <cmath>

YuvToRgbTables g_yuvToRgbTables;

namespace {

// Nearest integer, ties to even (the default rounding mode), saturated to
// int16. The products are finite and small, so the saturation never bites.
int16_t round_to_int16(float v) {
  // Rounds in the current mode, ties to even, so 2.5 becomes 2 and 3.5 becomes 4.
  long r = std::lrintf(v);
  if (r > 32767) r = 32767;
  if (r < -32768) r = -32768;
  return static_cast<int16_t>(r);
}

}  // namespace

void jit_tz_orvane_init_int_color_tables() {
  YuvToRgbTables& t = g_yuvToRgbTables;
  for (int i = 0; i < 256; ++i) {
    const float c = static_cast<float>(i - 128);
    // For example, V = 255 gives c = 127, and 127 x 1.5748 = 199.9996 rounds to 200.
    t.red[i] = round_to_int16(c * kRedFromV);
    t.blue[i] = round_to_int16(c * kBlueFromU);
    for (int j = 0; j < 256; ++j) {
      const float d = static_cast<float>(j - 128);
      const float fromv = d * kGreenFromV;
      const float fromu = c * kGreenFromU;
      // i is U and j is V, matching the [U][V] indexing.
      t.green[i][j] = round_to_int16(fromv - fromu);
    }
  }
}

void jit_tz_orvane_init_float_color_tables() {
  YuvToRgbTables& t = g_yuvToRgbTables;
  for (int i = 0; i < 256; ++i) {
    const float c = static_cast<float>(i - 128);
    t.redf[i] = c * kRedFromVUnit;
    t.bluef[i] = c * kBlueFromUUnit;
    for (int j = 0; j < 256; ++j) {
      const float d = static_cast<float>(j - 128);
      const float fromu = c * kGreenFromUUnit;
      const float fromv = d * kGreenFromVUnit;
      // The unit constants have the opposite signs, so each entry is about 1/255 of the int16 one.
      t.greenf[i][j] = fromu - fromv;
    }
  }
}
