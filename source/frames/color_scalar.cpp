// The reference conversion: table lookups, one pixel at a time.
#include <cstring>

#include "frames/color_band.h"
#include "frames/color_sampling.h"
#include "frames/color_tables.h"

namespace {

// Clamps a sum of luma and a chroma term to a byte: a sum of 270 stores 255, one of -5 stores 0.
uint8_t saturate_u8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
// The float counterpart of saturate_u8, pinning each channel to the unit range.
float clamp_unit(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Bytes of one output element: RGB has three planes, the other layouts four, and float32
// quadruples them, so float RGBA takes 16 bytes and char RGB 3.
long element_bytes(const ColorBand& band) {
  const long planes = band.layout == kColorRgb ? 3 : 4;
  return planes * (band.isfloat ? 4 : 1);
}

// Adds the luma to each table term of (U, V) and saturates; the alpha is 255 (or 1.0f), first in
// ARGB and last in RGBA. UYVY is never written here.
void write_pixel(const ColorBand& band, uint8_t* dst, uint8_t y, uint8_t u, uint8_t v) {
  const YuvToRgbTables& t = g_yuvToRgbTables;
  if (!band.isfloat) {
    const uint8_t r = saturate_u8(y + t.red[v]);
    const uint8_t g = saturate_u8(y + t.green[u][v]);
    const uint8_t b = saturate_u8(y + t.blue[u]);
    switch (band.layout) {
      case kColorArgb: dst[0] = 255, dst[1] = r, dst[2] = g, dst[3] = b; break;
      case kColorRgba: dst[0] = r, dst[1] = g, dst[2] = b, dst[3] = 255; break;
      case kColorRgb: dst[0] = r, dst[1] = g, dst[2] = b; break;
      case kColorUyvy: break;
    }
    return;
  }
  // Float luma is the byte scaled by kLumaUnit, then the float table term is added and the result
  // clamped.
  const float luma = static_cast<float>(y) * kLumaUnit;
  float px[4];
  const float r = clamp_unit(luma + t.redf[v]);
  const float g = clamp_unit(luma + t.greenf[u][v]);
  const float b = clamp_unit(luma + t.bluef[u]);
  switch (band.layout) {
    case kColorArgb: px[0] = 1.0f, px[1] = r, px[2] = g, px[3] = b; break;
    case kColorRgba: px[0] = r, px[1] = g, px[2] = b, px[3] = 1.0f; break;
    case kColorRgb: px[0] = r, px[1] = g, px[2] = b; break;
    case kColorUyvy: return;
  }
  // RGB copies only the three set floats, 12 bytes; the other layouts copy all four.
  std::memcpy(dst, px, band.layout == kColorRgb ? 12 : 16);
}

// Mirrored, the two lumas trade places so that the pair reads right to left while U and V stay
// put.
void write_uyvy(uint8_t* dst, uint8_t u, uint8_t ya, uint8_t v, uint8_t yb, bool flip) {
  dst[0] = u;
  dst[1] = flip ? yb : ya;
  dst[2] = v;
  dst[3] = flip ? ya : yb;
}

// Full colour resolution: macropixel m of the row gives the pixels of
// columns 2m and 2m + 1 (mirrored: 1919 - 2m and 1918 - 2m). With
// depth-space points, pixels without a player get luma 0 and a pair with
// any such pixel gets neutral chroma.
void full_row(const ColorBand& band, long row, uint8_t* out) {
  const uint8_t* src = band.colorframe + row * kColorRowBytes;
  // Two floats per colour pixel: row `row` starts 2 * row * kColorWidth floats in, and pixel 2m's
  // point sits 4m floats past that.
  const float* points = band.depthpoints ? band.depthpoints + 2 * row * kColorWidth : nullptr;
  const long bytes = element_bytes(band);
  for (long m = 0; m < kColorWidth / 2; ++m) {
    uint8_t y0 = src[4 * m], u = src[4 * m + 1], y1 = src[4 * m + 2], v = src[4 * m + 3];
    if (points) {
      const bool p0 = has_player(band.bodyindexframe, points + 4 * m);
      const bool p1 = has_player(band.bodyindexframe, points + 4 * m + 2);
      if (!p0) y0 = 0;
      if (!p1) y1 = 0;
      // The pair shares one U and V, so either pixel without a player neutralises both.
      if (!p0 || !p1) u = v = 128;
    }
    if (band.layout == kColorUyvy) {
      const long col = band.flip ? kColorWidth / 2 - 1 - m : m;
      write_uyvy(out + 4 * col, u, y0, v, y1, band.flip);
      continue;
    }
    // Mirrored, macropixel 0 writes columns 1919 and 1918.
    const long c0 = band.flip ? kColorWidth - 1 - 2 * m : 2 * m;
    const long c1 = band.flip ? kColorWidth - 2 - 2 * m : 2 * m + 1;
    write_pixel(band, out + c0 * bytes, y0, u, v);
    write_pixel(band, out + c1 * bytes, y1, u, v);
  }
}

// Depth space: step i of the row handles depth pixel q (UYVY: the pair q,
// q + 1) and writes output column i (mirrored: width - 1 - i).
void depth_row(const ColorBand& band, long row, uint8_t* out) {
  const long bytes = element_bytes(band);
  for (long i = 0; i < band.width; ++i) {
    const long col = band.flip ? band.width - 1 - i : i;
    if (band.layout == kColorUyvy) {
      // Output element i pairs depth pixels 2i and 2i + 1, taking the chroma of the first; blank
      // samples give luma 0 and chroma 128.
      const long q = row * kDepthWidth + 2 * i;
      const YuvSample a = sample_depth_pixel(band, q);
      const YuvSample b = sample_depth_pixel(band, q + 1);
      write_uyvy(out + 4 * col, a.u, a.y, a.v, b.y, band.flip);
      continue;
    }
    const YuvSample s = sample_depth_pixel(band, row * kDepthWidth + i);
    // Blank pixels of the other layouts are all zero bytes, alpha included.
    if (s.blank)
      std::memset(out + col * bytes, 0, static_cast<size_t>(bytes));
    else
      write_pixel(band, out + col * bytes, s.y, s.u, s.v);
  }
}

}  // namespace

void color_band_scalar(const ColorBand& band) {
  if (band.isfloat && band.layout == kColorUyvy) return;
  uint8_t* out = band.out;
  // band.y0 + r is the row in the source frames, while out advances one outstride per band row.
  for (long r = 0; r < band.rows; ++r, out += band.outstride) {
    if (band.colorpoints)
      depth_row(band, band.y0 + r, out);
    else
      full_row(band, band.y0 + r, out);
  }
}
