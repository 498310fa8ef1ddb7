// One band call of the colour kernel, as the kernel hands it to a
// conversion path, and the paths themselves: the table-driven reference and
// the vector paths that match it bit for bit.
//
// This header is included by files compiled for wider instruction sets: it
// must hold declarations and plain data only (no inline functions), so that
// no code built for one of them can stand in for code of the baseline.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frames/frame_geometry.h"

enum ColorLayout { kColorArgb, kColorUyvy, kColorRgb, kColorRgba };

// Fixed geometry of the frames the kernel reads.
constexpr long kColorRowBytes = kColorWidth * 2;  // YUY2
constexpr long kBlockColumns = 480;  // depth recorded per 4 x 4 block of colour pixels

struct ColorBand {
  ColorLayout layout;
  bool isfloat;  // float32 elements, else char
  bool flip;     // mirror the output left to right
  // Non-temporal stores (every output row starts 16-byte aligned), followed
  // by a store fence before the band call returns.
  bool stream;
  long y0;        // first row of the band in the output
  long rows;      // rows of the band
  long width;     // output columns (elements: pairs of pixels for UYVY)
  uint8_t* out;   // the band's first output row
  long outstride; // bytes from one output row to the next

  const uint8_t* colorframe;      // YUY2, 1920 x 1080
  const uint8_t* bodyindexframe;  // 512 x 424, 255 = no body; may be null
  // Walk at full colour resolution filtered by players: the depth-space
  // point (x, y float pairs) of every colour pixel, else null.
  const float* depthpoints;
  // Walk in depth space (align 1): the colour-space point of every depth
  // pixel, else null.
  const float* colorpoints;
  bool players;                // in depth space: blank the pixels of no player
  const uint16_t* depthframe;  // may be null
  const uint16_t* depthincolor;  // 480 x 270, or null
  int32_t depthvis;              // 0: no visibility test
};

// In order of width: a processor with one path has every narrower one.
enum class ColorPath { Scalar, Ssse3, Avx2, Avx512 };

// The reference: three lookups and three additions per pixel.
void color_band_scalar(const ColorBand& band);
// The vector paths; each needs its instruction set.
void color_band_ssse3(const ColorBand& band);
void color_band_avx2(const ColorBand& band);
void color_band_avx512(const ColorBand& band);

// The path this machine's processor allows (chosen once, at class
// registration), and the one the kernel uses: that one unless a test forces
// another.
ColorPath color_machine_path();
ColorPath color_active_path();
void color_select_machine_path();
// Test hook: every later band runs on `path` (never one the processor lacks:
// such a path gives the machine's); color_clear_forced_path returns to the
// machine's.
void color_force_path(ColorPath path);
void color_clear_forced_path();

// Runs one band on the given path.
void color_run_band(ColorPath path, const ColorBand& band);
