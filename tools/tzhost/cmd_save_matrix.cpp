// `save K FILE` writes the last matrix a box sent on outlet K: as a picture
// (.png), a point cloud (.ply) or exact values (.npy); `sensor save KIND
// FILE.npy` writes the sensor's last raw frame of that kind.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "matrix_save.h"
#include "outlet_observers.h"
#include "tz_jitter.h"
#include "tz_max.h"
#include "tzsim/sensor.h"

namespace tzhost {

namespace {

// The name of the matrix last sent on each outlet.
std::mutex& sent_lock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::map<long, std::string>& sent() {
  static std::map<long, std::string>* m = new std::map<long, std::string>;
  return *m;
}

void observe(int, long outlet, t_symbol* s, long argc, const t_atom* argv) {
  if (!s || std::strcmp(s->s_name, "jit_matrix") != 0 || argc < 1 || argv[0].a_type != A_SYM) return;
  std::lock_guard<std::mutex> g(sent_lock());
  sent()[outlet] = argv[0].a_w.w_sym->s_name;
}

struct Observe {
  Observe() { add_outlet_observer(observe); }
} g_observe;

bool ends_with(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// A matrix copied out of the host, cells in row order, planes innermost.
struct Matrix {
  std::string type;  // "char", "long", "float32", "float64"
  long planes = 0, width = 0, height = 0;
  std::vector<double> values;
  std::vector<unsigned char> raw;  // exact bytes, packed
  size_t element = 0;
};

bool read_matrix(const std::string& name, Matrix& out) {
  void* m = jit_object_findregistered(gensym(name.c_str()));
  if (!m) return false;
  t_jit_matrix_info info{};
  char* data = nullptr;
  jit_object_method(m, _jit_sym_getinfo, &info);
  jit_object_method(m, _jit_sym_getdata, &data);
  if (!data || !info.type || info.dimcount < 1 || info.dimcount > 2 || info.planecount < 1) return false;
  out.type = info.type->s_name;
  out.planes = info.planecount;
  out.width = info.dim[0];
  out.height = info.dimcount > 1 ? info.dim[1] : 1;
  if (out.type == "char") out.element = 1;
  else if (out.type == "long" || out.type == "float32") out.element = 4;
  else if (out.type == "float64") out.element = 8;
  else return false;
  if (out.width <= 0 || out.height <= 0) return false;
  size_t cells = size_t(out.width) * size_t(out.height) * size_t(out.planes);
  out.values.resize(cells);
  out.raw.resize(cells * out.element);
  size_t k = 0;
  for (long y = 0; y < out.height; ++y) {
    const char* row = data + (info.dimcount > 1 ? y * info.dimstride[1] : 0);
    for (long x = 0; x < out.width; ++x) {
      const char* cell = row + x * info.dimstride[0];
      for (long p = 0; p < out.planes; ++p, ++k) {
        const char* e = cell + p * long(out.element);
        std::memcpy(&out.raw[k * out.element], e, out.element);
        double v;
        if (out.element == 1) v = static_cast<unsigned char>(*e);
        else if (out.type == "long") {
          int32_t i;
          std::memcpy(&i, e, 4);
          v = i;
        } else if (out.type == "float32") {
          float f;
          std::memcpy(&f, e, 4);
          v = f;
        } else {
          std::memcpy(&v, e, 8);
        }
        out.values[k] = v;
      }
    }
  }
  return true;
}

bool write_npy(const std::string& path, const char* descr, const std::vector<long>& shape, const void* data,
               size_t bytes) {
  std::string dims;
  for (long d : shape) dims += std::to_string(d) + ", ";
  if (shape.size() > 1) dims.erase(dims.size() - 2);
  else dims.erase(dims.size() - 1);
  std::string header = std::string("{'descr': '") + descr + "', 'fortran_order': False, 'shape': (" + dims + "), }";
  size_t total = 10 + header.size() + 1;
  header.append((64 - total % 64) % 64, ' ');
  header += '\n';
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  unsigned char preamble[10] = {0x93, 'N', 'U', 'M', 'P', 'Y', 1, 0, 0, 0};
  preamble[8] = static_cast<unsigned char>(header.size() & 0xFF);
  preamble[9] = static_cast<unsigned char>(header.size() >> 8);
  bool ok = std::fwrite(preamble, 1, 10, f) == 10 && std::fwrite(header.data(), 1, header.size(), f) == header.size() &&
            (bytes == 0 || std::fwrite(data, 1, bytes, f) == bytes);
  return std::fclose(f) == 0 && ok;
}

bool write_png(const std::string& path, long width, long height, int channels, const std::vector<unsigned char>& px) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = channels == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
  int ok = png_image_write_to_file(&image, path.c_str(), 0, px.data(), 0, nullptr);
  png_image_free(&image);
  return ok != 0;
}

unsigned char clamp_byte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<unsigned char>(v);
}

// A picture of any matrix: char planes as they are (4 planes: ARGB, the
// alpha dropped), other types scaled from their smallest to their largest
// finite value, 0 staying black (no depth, no light).
bool save_png(const Matrix& m, const std::string& path) {
  int channels = m.planes >= 3 ? 3 : 1;
  long first = m.planes == 4 ? 1 : 0;
  std::vector<unsigned char> px(size_t(m.width) * size_t(m.height) * size_t(channels));
  size_t cells = size_t(m.width) * size_t(m.height);
  for (int c = 0; c < channels; ++c) {
    long plane = first + c;
    double lo = INFINITY, hi = -INFINITY;
    if (m.type != "char") {
      for (size_t i = 0; i < cells; ++i) {
        double v = m.values[i * size_t(m.planes) + size_t(plane)];
        if (std::isfinite(v) && v != 0) {
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
      }
    }
    for (size_t i = 0; i < cells; ++i) {
      double v = m.values[i * size_t(m.planes) + size_t(plane)];
      unsigned char b;
      if (m.type == "char") b = clamp_byte(v);
      else if (!std::isfinite(v) || v == 0 || !(hi > lo)) b = 0;
      else b = clamp_byte(16 + 239 * (v - lo) / (hi - lo));
      px[i * size_t(channels) + size_t(c)] = b;
    }
  }
  return write_png(path, m.width, m.height, channels, px);
}

// Every cell with three finite coordinates, not all zero, as a point.
bool save_ply(const Matrix& m, const std::string& path) {
  if (m.planes < 3) return false;
  std::vector<size_t> points;
  size_t cells = size_t(m.width) * size_t(m.height);
  for (size_t i = 0; i < cells; ++i) {
    const double* v = &m.values[i * size_t(m.planes)];
    if (std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && (v[0] != 0 || v[1] != 0 || v[2] != 0))
      points.push_back(i);
  }
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fprintf(f, "ply\nformat ascii 1.0\nelement vertex %zu\nproperty float x\nproperty float y\nproperty float z\n"
               "end_header\n", points.size());
  for (size_t i : points) {
    const double* v = &m.values[i * size_t(m.planes)];
    std::fprintf(f, "%g %g %g\n", v[0], v[1], v[2]);
  }
  return std::fclose(f) == 0;
}

const char* npy_type(const std::string& type) {
  if (type == "char") return "|u1";
  if (type == "long") return "<i4";
  if (type == "float32") return "<f4";
  return "<f8";
}

}  // namespace

bool save_matrix_outlet(const std::vector<Word>& args) {
  if (args.size() != 2 || args[0].kind != Word::Int || args[0].i < 0) {
    std::fprintf(stderr, "tzhost: usage: save K FILE.png|FILE.ply|FILE.npy\n");
    return false;
  }
  std::string name;
  {
    std::lock_guard<std::mutex> g(sent_lock());
    auto it = sent().find(static_cast<long>(args[0].i));
    if (it != sent().end()) name = it->second;
  }
  Matrix m;
  if (name.empty() || !read_matrix(name, m)) {
    std::fprintf(stderr, "tzhost: save: no matrix was sent on outlet %lld\n", args[0].i);
    return false;
  }
  const std::string& path = args[1].text;
  bool ok;
  if (ends_with(path, ".png")) ok = save_png(m, path);
  else if (ends_with(path, ".ply")) ok = save_ply(m, path);
  else if (ends_with(path, ".npy"))
    ok = write_npy(path, npy_type(m.type), {m.height, m.width, m.planes}, m.raw.data(), m.raw.size());
  else {
    std::fprintf(stderr, "tzhost: save: FILE ends in .png, .ply or .npy\n");
    return false;
  }
  if (!ok) {
    std::fprintf(stderr, "tzhost: save: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("save: out%lld %s %s %ldx%ld planes %ld\n", args[0].i, path.c_str(), m.type.c_str(), m.width, m.height,
              m.planes);
  std::fflush(stdout);
  return true;
}

bool save_sensor_frame(const std::string& kind_name, const std::string& path) {
  tzsim::sensor::FrameKind kind;
  if (!tzsim::sensor::frame_kind_from_name(kind_name, kind) || !ends_with(path, ".npy")) {
    std::fprintf(stderr, "tzhost: usage: sensor save depth|color|infrared|longexposureinfrared|bodyindex FILE.npy\n");
    return false;
  }
  tzsim::sensor::RawFrame frame;
  if (!tzsim::sensor::last_frame(kind, frame)) {
    std::fprintf(stderr, "tzhost: sensor save: no frame was made yet\n");
    return false;
  }
  bool ok;
  if (kind == tzsim::sensor::FrameKind::Color)
    ok = write_npy(path, "|u1", {frame.height, frame.width * 2}, frame.bytes.data(), frame.bytes.size());
  else if (kind == tzsim::sensor::FrameKind::BodyIndex)
    ok = write_npy(path, "|u1", {frame.height, frame.width}, frame.bytes.data(), frame.bytes.size());
  else
    ok = write_npy(path, "<u2", {frame.height, frame.width}, frame.bytes.data(), frame.bytes.size());
  if (!ok) {
    std::fprintf(stderr, "tzhost: sensor save: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("sensor: saved %s %s\n", kind_name.c_str(), path.c_str());
  return true;
}

}  // namespace tzhost
