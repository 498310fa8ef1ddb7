#include "matrix_picture.h"

#include <png.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tzhost {

namespace {

// The nearest whole number, ties to even, as lrint and nearbyint give it in
// the default rounding mode: one instruction instead of a library call per
// value (the 32-bit library's calls go through the x87 unit, which an
// emulator runs slowly). For |v| < 2^31.
inline int nearest_int(double v) {
#if defined(__SSE2__)
  return _mm_cvtsd_si32(_mm_set_sd(v));
#else
  return static_cast<int>(std::lrint(v));
#endif
}

uint8_t clamp_byte(double v) {
  if (!(v > 0)) return 0;  // also NaN
  if (v >= 255) return 255;
  return static_cast<uint8_t>(nearest_int(v));
}

// nearbyint's value where it matters to a byte: the fast way within int
// range (only the sign of a zero can differ, which no byte keeps),
// the library for the rest, NaN and infinities.
double nearest_whole(double v) {
  if (std::fabs(v) < 2147483647.0) return nearest_int(v);
  return std::nearbyint(v);
}

// What brings a plane value to the 0..255 scale: char as it is, float32
// times 255 (found once per picture, not once per value).
double byte_scale(const MatrixCopy& m) { return m.type == "char" ? 1.0 : 255.0; }

// The colour output's own conversion of one pixel: luma as it comes, each
// chroma term rounded to a whole number before luma is added.
void yuv_to_rgb(double y, double u, double v, uint8_t* rgb) {
  const double cu = u - 128, cv = v - 128;
  rgb[0] = clamp_byte(y + nearest_whole(cv * 1.5748));
  rgb[1] = clamp_byte(y + nearest_whole(cv * -0.46812427 - cu * 0.18732427));
  rgb[2] = clamp_byte(y + nearest_whole(cu * 1.8556));
}

}  // namespace

bool colour_picture(const MatrixCopy& m, ColourLayout layout, Picture& out) {
  const bool uyvy = layout == ColourLayout::Uyvy;
  const long planes = layout == ColourLayout::Rgb ? 3 : 4;
  if (layout == ColourLayout::None || m.planes != planes || m.width <= 0 || m.height <= 0) return false;
  if (m.count() != size_t(m.width) * size_t(m.height) * size_t(m.planes)) return false;
  out.width = uyvy ? m.width * 2 : m.width;
  out.height = m.height;
  out.channels = 3;
  out.px.assign(size_t(out.width) * size_t(out.height) * 3, 0);
  // The first of R, G, B among the planes.
  const long first = layout == ColourLayout::Argb || layout == ColourLayout::ArgbLegacy ? 1 : 0;
  const size_t cells = size_t(m.width) * size_t(m.height);
  const double scale = byte_scale(m);
  for (size_t i = 0; i < cells; ++i) {
    const size_t cell = i * size_t(m.planes);
    if (uyvy) {
      // U, Y of the left pixel, V, Y of the right one (mirroring already
      // swapped the lumas).
      const double u = m.value(cell) * scale, v = m.value(cell + 2) * scale;
      yuv_to_rgb(m.value(cell + 1) * scale, u, v, &out.px[i * 6]);
      yuv_to_rgb(m.value(cell + 3) * scale, u, v, &out.px[i * 6 + 3]);
    } else {
      for (int c = 0; c < 3; ++c) out.px[i * 3 + size_t(c)] = clamp_byte(m.value(cell + size_t(first + c)) * scale);
    }
  }
  return true;
}

Picture plain_picture(const MatrixCopy& m) {
  Picture p;
  p.width = m.width;
  p.height = m.height;
  p.channels = m.planes >= 3 ? 3 : 1;
  const long first = m.planes == 4 ? 1 : 0;
  const size_t cells = size_t(m.width) * size_t(m.height);
  const bool isChar = m.type == "char";
  p.px.assign(cells * size_t(p.channels), 0);
  for (int c = 0; c < p.channels; ++c) {
    const long plane = first + c;
    double lo = INFINITY, hi = -INFINITY;
    if (!isChar) {
      for (size_t i = 0; i < cells; ++i) {
        const double v = m.value(i * size_t(m.planes) + size_t(plane));
        if (std::isfinite(v) && v != 0) {
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
      }
    }
    for (size_t i = 0; i < cells; ++i) {
      const double v = m.value(i * size_t(m.planes) + size_t(plane));
      uint8_t b;
      if (isChar) b = clamp_byte(v);
      else if (!std::isfinite(v) || v == 0) b = 0;
      else if (!(hi > lo)) b = 255;  // one value only: shown, not lost in black
      else b = static_cast<uint8_t>(16 + 239 * (v - lo) / (hi - lo));
      p.px[i * size_t(p.channels) + size_t(c)] = b;
    }
  }
  return p;
}

Picture player_picture(const MatrixCopy& m) {
  // Six bodies, six colours far apart; more indices take them again.
  static const uint8_t kColours[6][3] = {{255, 64, 64},  {64, 200, 64},  {64, 128, 255},
                                         {255, 200, 0},  {200, 64, 255}, {0, 220, 220}};
  Picture p;
  p.width = m.width;
  p.height = m.height;
  p.channels = 3;
  const size_t cells = size_t(m.width) * size_t(m.height);
  p.px.assign(cells * 3, 0);
  if (m.planes < 1 || m.count() < cells * size_t(m.planes)) return p;
  for (size_t i = 0; i < cells; ++i) {
    const double v = m.value(i * size_t(m.planes));
    if (!(v >= 1 && v <= 1e9) || v != std::floor(v)) continue;  // also NaN
    std::memcpy(&p.px[i * 3], kColours[(static_cast<long>(v) - 1) % 6], 3);
  }
  return p;
}

int draw_joint_marks(Picture& p, const std::vector<JointMark>& marks) {
  if (marks.empty() || p.width <= 0 || p.height <= 0) return 0;
  if (p.channels == 1) {
    std::vector<uint8_t> rgb(p.px.size() * 3);
    for (size_t i = 0; i < p.px.size(); ++i) rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = p.px[i];
    p.px.swap(rgb);
    p.channels = 3;
  }
  // A cross 5 pixels wide on depth-sized pictures; longer and thicker on
  // full colour ones, so it shows at a glance there too.
  const long arm = p.width >= 1000 ? 5 : 2;
  const long half = p.width >= 1000 ? 1 : 0;
  auto paint = [&](long cx, long cy, long reach, long thick, const uint8_t* colour) {
    for (long dy = -reach; dy <= reach; ++dy)
      for (long dx = -reach; dx <= reach; ++dx) {
        if (!((std::labs(dx) <= reach && std::labs(dy) <= thick) || (std::labs(dy) <= reach && std::labs(dx) <= thick)))
          continue;
        const long x = cx + dx, y = cy + dy;
        if (x < 0 || y < 0 || x >= p.width || y >= p.height) continue;
        std::memcpy(&p.px[(size_t(y) * size_t(p.width) + size_t(x)) * 3], colour, 3);
      }
  };
  static const uint8_t rim[3] = {0, 0, 0}, tracked[3] = {255, 255, 0}, inferred[3] = {0, 255, 255};
  int drawn = 0;
  for (const JointMark& j : marks) {
    if (!(std::fabs(j.x) < 1e6 && std::fabs(j.y) < 1e6)) continue;  // NaN, infinite, absurd
    if (j.x == 0 && j.y == 0) continue;
    const long cx = std::lrint(j.x), cy = std::lrint(j.y);
    if (cx < -arm || cy < -arm || cx >= p.width + arm || cy >= p.height + arm) continue;
    paint(cx, cy, arm + 1, half + 1, rim);
    ++drawn;
  }
  for (const JointMark& j : marks) {
    if (!(std::fabs(j.x) < 1e6 && std::fabs(j.y) < 1e6)) continue;
    if (j.x == 0 && j.y == 0) continue;
    paint(std::lrint(j.x), std::lrint(j.y), arm, half, j.confidence >= 1 ? tracked : inferred);
  }
  return drawn;
}

namespace {

// The image description of a picture that can be written, or false.
bool png_image_of(const Picture& p, png_image& image) {
  if (p.width <= 0 || p.height <= 0 || (p.channels != 1 && p.channels != 3)) return false;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(p.width);
  image.height = static_cast<png_uint_32>(p.height);
  image.format = p.channels == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
  // Written to be looked at: speed over size (the pixels are the same).
  image.flags = PNG_IMAGE_FLAG_FAST;
  return true;
}

}  // namespace

bool write_png(const std::string& path, const Picture& p) {
  png_image image;
  if (!png_image_of(p, image)) return false;
  const int ok = png_image_write_to_file(&image, path.c_str(), 0, p.px.data(), 0, nullptr);
  png_image_free(&image);
  return ok != 0;
}

bool write_png(std::FILE* f, const Picture& p) {
  png_image image;
  if (!png_image_of(p, image)) return false;
  const int ok = png_image_write_to_stdio(&image, f, 0, p.px.data(), 0, nullptr);
  png_image_free(&image);
  return ok != 0;
}

}  // namespace tzhost
