// `save K FILE` writes the last matrix a box sent on outlet K: as a picture
// (.png), a point cloud (.ply) or exact values (.npy); `sensor save KIND
// FILE.npy` writes the sensor's last raw frame of that kind. A picture of a
// colour output is decoded from its layout, and the box's last skeleton
// image joints of the picture's space are drawn over it.
#include <cstdlib>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "matrix_picture.h"
#include "matrix_save.h"
#include "outlet_observers.h"
#include "tz_host_control.h"
#include "tz_jitter.h"
#include "tz_max.h"
#include "tzsim/plain_files.h"
#include "tzsim/sensor.h"

namespace tzhost {

namespace {

// The matrix last sent on each outlet: its name, the box that sent it and,
// for a colour output, the layout its `colormap` gave it then.
struct Sent {
  int box = 0;
  std::string name;
  ColourLayout layout = ColourLayout::None;
  bool players = false;  // sent on the player-index output
};

// The image joints of one kind a box sent last: the run of `skelcolor` (or
// `skeldepth`) messages of its latest bang that had any. A matrix sent by
// the box, or a joint already in the run, starts the next run.
struct JointRun {
  std::vector<JointMark> marks;
  std::set<std::pair<long, std::string>> seen;  // body, joint
  bool open = false;

  void add(long body, const std::string& joint, const JointMark& mark) {
    if (!open || !seen.insert({body, joint}).second) {
      marks.clear();
      seen.clear();
      seen.insert({body, joint});
      open = true;
    }
    marks.push_back(mark);
  }
};

struct BoxJoints {
  JointRun colour;  // colour-image pixels: over the colour output
  JointRun depth;   // depth-image pixels: over the depth-space outputs
};

struct SaveState {
  std::mutex lock;
  std::map<long, Sent> sent;
  std::map<int, BoxJoints> joints;
};

SaveState& state() {
  static SaveState* s = new SaveState;
  return *s;
}

double atom_number(const t_atom& a, bool& ok) {
  if (a.a_type == A_LONG) return static_cast<double>(a.a_w.w_long);
  if (a.a_type == A_FLOAT) return static_cast<double>(a.a_w.w_float);
  ok = false;
  return 0;
}

// The layout of a colour output: an outlet whose assist names the colormap,
// read from the box's Jitter object while the matrix goes out.
ColourLayout colour_layout_of(t_object* owner, long outlet) {
  if (!owner) return ColourLayout::None;
  if (tzhost_api::box_assist(owner, ASSIST_OUTLET, outlet).find("colormap") == std::string::npos)
    return ColourLayout::None;
  void* jitob = max_jit_obex_jitob_get(owner);
  if (!jitob) return ColourLayout::None;
  const t_atom_long colormap = object_attr_getlong(jitob, gensym("colormap"));
  return colormap >= 1 && colormap <= 5 ? static_cast<ColourLayout>(colormap) : ColourLayout::None;
}

// The player-index output: the outlet whose assist names the playermap.
bool is_player_outlet(t_object* owner, long outlet) {
  return owner && tzhost_api::box_assist(owner, ASSIST_OUTLET, outlet).find("playermap") != std::string::npos;
}

// "/skelcolor/N/JOINT x y confidence" and "/skeldepth/N/JOINT x y depth
// confidence", or their route forms ("skelcolor" N JOINT ...).
bool read_image_joint(t_symbol* s, long argc, const t_atom* argv, bool& colour, long& body, std::string& joint,
                      JointMark& mark) {
  const std::string sel = s->s_name;
  long first = 0;
  if (sel == "skelcolor" || sel == "skeldepth") {
    colour = sel == "skelcolor";
    if (argc < 2 || argv[0].a_type != A_LONG || argv[1].a_type != A_SYM) return false;
    body = static_cast<long>(argv[0].a_w.w_long);
    joint = argv[1].a_w.w_sym->s_name;
    first = 2;
  } else if (sel.compare(0, 11, "/skelcolor/") == 0 || sel.compare(0, 11, "/skeldepth/") == 0) {
    colour = sel[5] == 'c';
    const size_t slash = sel.find('/', 11);
    if (slash == std::string::npos) return false;
    body = std::atol(sel.substr(11, slash - 11).c_str());
    joint = sel.substr(slash + 1);
  } else {
    return false;
  }
  const long values = colour ? 3 : 4;
  if (argc - first != values) return false;
  bool ok = true;
  mark.x = atom_number(argv[first], ok);
  mark.y = atom_number(argv[first + 1], ok);
  mark.confidence = atom_number(argv[argc - 1], ok);
  return ok;
}

void observe(int box, t_object* owner, long outlet, t_symbol* s, long argc, const t_atom* argv) {
  if (!s) return;
  if (std::strcmp(s->s_name, "jit_matrix") == 0) {
    if (argc < 1 || argv[0].a_type != A_SYM) return;
    Sent sent{box, argv[0].a_w.w_sym->s_name, colour_layout_of(owner, outlet), is_player_outlet(owner, outlet)};
    std::lock_guard<std::mutex> g(state().lock);
    state().sent[outlet] = sent;
    BoxJoints& j = state().joints[box];
    j.colour.open = j.depth.open = false;
    return;
  }
  bool colour = false;
  long body = 0;
  std::string joint;
  JointMark mark;
  if (!read_image_joint(s, argc, argv, colour, body, joint, mark)) return;
  std::lock_guard<std::mutex> g(state().lock);
  BoxJoints& j = state().joints[box];
  (colour ? j.colour : j.depth).add(body, joint, mark);
}

struct Observe {
  Observe() { add_outlet_observer(observe); }
} g_observe;

bool read_matrix(const std::string& name, MatrixCopy& out) {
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
  if (!out.read_raw_as_type()) return false;
  if (out.width <= 0 || out.height <= 0) return false;
  // The exact bytes, packed; pictures and clouds read their values from
  // them one at a time.
  const size_t cell_bytes = size_t(out.planes) * out.element;
  const size_t row_bytes = size_t(out.width) * cell_bytes;
  out.raw.resize(row_bytes * size_t(out.height));
  const bool packed_cells = info.dimstride[0] == static_cast<long>(cell_bytes);
  for (long y = 0; y < out.height; ++y) {
    const char* row = data + (info.dimcount > 1 ? y * info.dimstride[1] : 0);
    unsigned char* to = &out.raw[size_t(y) * row_bytes];
    if (packed_cells) {
      std::memcpy(to, row, row_bytes);
      continue;
    }
    for (long x = 0; x < out.width; ++x) std::memcpy(to + size_t(x) * cell_bytes, row + x * info.dimstride[0], cell_bytes);
  }
  return true;
}

// Each writer gives the reason of a failure in `why`.
bool write_npy(const std::string& path, const char* descr, const std::vector<long>& shape, const void* data,
               size_t bytes, std::string& why) {
  std::string dims;
  for (long d : shape) dims += std::to_string(d) + ", ";
  if (shape.size() > 1) dims.erase(dims.size() - 2);
  else dims.erase(dims.size() - 1);
  std::string header = std::string("{'descr': '") + descr + "', 'fortran_order': False, 'shape': (" + dims + "), }";
  size_t total = 10 + header.size() + 1;
  header.append((64 - total % 64) % 64, ' ');
  header += '\n';
  FILE* f = tzsim::open_plain_file(path, "wb", &why);
  if (!f) return false;
  unsigned char preamble[10] = {0x93, 'N', 'U', 'M', 'P', 'Y', 1, 0, 0, 0};
  preamble[8] = static_cast<unsigned char>(header.size() & 0xFF);
  preamble[9] = static_cast<unsigned char>(header.size() >> 8);
  bool ok = std::fwrite(preamble, 1, 10, f) == 10 && std::fwrite(header.data(), 1, header.size(), f) == header.size() &&
            (bytes == 0 || std::fwrite(data, 1, bytes, f) == bytes);
  return tzsim::close_written_file(f, ok, &why);
}

// The picture of a matrix: a colour output decoded from its layout, with
// the colour-image joints; any other output as it is, with the depth-image
// joints (the image joints follow `align` and `flipx` as the outputs do).
bool save_png(const MatrixCopy& m, const Sent& sent, const std::string& path, int& joints, std::string& why) {
  Picture picture;
  if (sent.players) picture = player_picture(m);
  else if (sent.layout == ColourLayout::None || !colour_picture(m, sent.layout, picture)) picture = plain_picture(m);
  std::vector<JointMark> marks;
  {
    std::lock_guard<std::mutex> g(state().lock);
    auto it = state().joints.find(sent.box);
    if (it != state().joints.end())
      marks = sent.layout == ColourLayout::None ? it->second.depth.marks : it->second.colour.marks;
  }
  joints = draw_joint_marks(picture, marks);
  FILE* f = tzsim::open_plain_file(path, "wb", &why);
  if (!f) return false;
  return tzsim::close_written_file(f, write_png(f, picture), &why);
}

// Every cell with three finite coordinates, not all zero, as a point.
bool save_ply(const MatrixCopy& m, const std::string& path, std::string& why) {
  if (m.planes < 3) return false;
  std::vector<size_t> points;
  size_t cells = size_t(m.width) * size_t(m.height);
  for (size_t i = 0; i < cells; ++i) {
    const size_t k = i * size_t(m.planes);
    const double v[3] = {m.value(k), m.value(k + 1), m.value(k + 2)};
    if (std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && (v[0] != 0 || v[1] != 0 || v[2] != 0))
      points.push_back(i);
  }
  FILE* f = tzsim::open_plain_file(path, "w", &why);
  if (!f) return false;
  std::fprintf(f, "ply\nformat ascii 1.0\nelement vertex %zu\nproperty float x\nproperty float y\nproperty float z\n"
               "end_header\n", points.size());
  for (size_t i : points) {
    const size_t k = i * size_t(m.planes);
    std::fprintf(f, "%g %g %g\n", m.value(k), m.value(k + 1), m.value(k + 2));
  }
  return tzsim::close_written_file(f, std::ferror(f) == 0, &why);
}

const char* npy_type(const std::string& type) {
  if (type == "char") return "|u1";
  if (type == "long") return "<i4";
  if (type == "float32") return "<f4";
  return "<f8";
}

}  // namespace

bool ends_with(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

bool save_matrix_outlet(const std::vector<Word>& args) {
  if (args.size() != 2 || args[0].kind != Word::Int || args[0].i < 0) {
    std::fprintf(stderr, "tzhost: usage: save K FILE.png|FILE.ply|FILE.npy\n");
    return false;
  }
  Sent sent;
  {
    std::lock_guard<std::mutex> g(state().lock);
    auto it = state().sent.find(static_cast<long>(args[0].i));
    if (it != state().sent.end()) sent = it->second;
  }
  MatrixCopy m;
  if (sent.name.empty() || !read_matrix(sent.name, m)) {
    std::fprintf(stderr, "tzhost: save: no matrix was sent on outlet %lld\n", args[0].i);
    return false;
  }
  const std::string& path = args[1].text;
  bool ok;
  int joints = 0;
  std::string why;
  if (ends_with(path, ".png")) ok = save_png(m, sent, path, joints, why);
  else if (ends_with(path, ".ply") && (m.planes < 3 || m.planes > 4)) {
    std::fprintf(stderr, "tzhost: save: a point cloud needs 3 or 4 planes; outlet %lld's matrix has %ld\n", args[0].i,
                 m.planes);
    return false;
  } else if (ends_with(path, ".ply")) ok = save_ply(m, path, why);
  else if (ends_with(path, ".npy"))
    ok = write_npy(path, npy_type(m.type), {m.height, m.width, m.planes}, m.raw.data(), m.raw.size(), why);
  else {
    std::fprintf(stderr, "tzhost: save: FILE ends in .png, .ply or .npy\n");
    return false;
  }
  if (!ok) {
    std::fprintf(stderr, "tzhost: save: cannot write %s: %s\n", path.c_str(), why.c_str());
    return false;
  }
  std::string extra;
  if (sent.layout != ColourLayout::None) extra += " colormap " + std::to_string(static_cast<int>(sent.layout));
  if (joints > 0) extra += " joints " + std::to_string(joints);
  std::printf("save: out%lld %s %s %ldx%ld planes %ld%s\n", args[0].i, path.c_str(), m.type.c_str(), m.width,
              m.height, m.planes, extra.c_str());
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
  std::string why;
  if (kind == tzsim::sensor::FrameKind::Color)
    ok = write_npy(path, "|u1", {frame.height, frame.width * 2}, frame.bytes.data(), frame.bytes.size(), why);
  else if (kind == tzsim::sensor::FrameKind::BodyIndex)
    ok = write_npy(path, "|u1", {frame.height, frame.width}, frame.bytes.data(), frame.bytes.size(), why);
  else
    ok = write_npy(path, "<u2", {frame.height, frame.width}, frame.bytes.data(), frame.bytes.size(), why);
  if (!ok) {
    std::fprintf(stderr, "tzhost: sensor save: cannot write %s: %s\n", path.c_str(), why.c_str());
    return false;
  }
  std::printf("sensor: saved %s %s\n", kind_name.c_str(), path.c_str());
  return true;
}

}  // namespace tzhost
