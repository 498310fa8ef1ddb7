// `save face N FILE.ply`: writes body slot N's face model from the last
// face-model messages a box sent, as an ASCII PLY: vertices and triangles
// for the vertices-and-indices forms, a triangle soup (three vertices per
// triangle) for the triangle forms.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "commands.h"
#include "matrix_save.h"
#include "outlet_observers.h"
#include "tz_jitter.h"
#include "tz_max.h"
#include "tzsim/plain_files.h"

namespace {

using tzhost::Word;

// What one slot sent last: numbers for the list forms, a matrix name for
// the matrix forms.
struct Part {
  // Filled by a list form, and left empty when a matrix was sent.
  std::vector<double> numbers;
  std::string matrix;
  // Records that the form arrived, so an empty list still counts as sent.
  bool sent = false;
};

struct SlotModel {
  Part vertices, indices, triangles;
};

struct Models {
  std::mutex lock;
  std::map<long, SlotModel> slots;  // of the last box that sent a face model
  // The box whose messages fill slots. A message from a different box empties slots before it is
  // stored.
  int box = 0;
};

// Allocated once and never deleted, so it outlives every static object that might still call the
// observer.
Models& models() {
  static Models* m = new Models;
  return *m;
}

// sub selects the part through a member pointer. Any other sub is ignored, and the function
// returns false.
bool observe_sub(const char* sub, long slot, int box, long argc, const t_atom* argv) {
  Part SlotModel::*which = nullptr;
  if (std::strcmp(sub, "vertices") == 0) which = &SlotModel::vertices;
  else if (std::strcmp(sub, "indices") == 0) which = &SlotModel::indices;
  else if (std::strcmp(sub, "triangles") == 0) which = &SlotModel::triangles;
  else return false;
  Models& m = models();
  std::lock_guard<std::mutex> guard(m.lock);
  if (m.box != box) {
    m.slots.clear();
    m.box = box;
  }
  SlotModel& model = m.slots[slot];
  // A new triangle list replaces what a vertices form sent, and back.
  if (which == &SlotModel::triangles) model.vertices = model.indices = Part{};
  else model.triangles = Part{};
  Part& part = model.*which;
  part = Part{};
  part.sent = true;
  // Exactly two symbols, "jit_matrix" followed by a name, record the matrix name. Any other atoms
  // are stored as numbers through atom_getfloat.
  if (argc == 2 && argv[0].a_type == A_SYM && argv[1].a_type == A_SYM &&
      std::strcmp(argv[0].a_w.w_sym->s_name, "jit_matrix") == 0) {
    part.matrix = argv[1].a_w.w_sym->s_name;
    return true;
  }
  part.numbers.reserve(static_cast<size_t>(argc));
  for (long i = 0; i < argc; ++i) part.numbers.push_back(atom_getfloat(&argv[i]));
  return true;
}

void observe(int box, t_object*, long, t_symbol* s, long argc, const t_atom* argv) {
  if (!s) return;
  long slot = 0;
  char sub[64] = {};
  // Matches a selector such as "/face/2/triangles" (slot 2, sub "triangles"). The %63s limit keeps
  // sub within its 64-byte buffer.
  if (std::sscanf(s->s_name, "/face/%ld/%63s", &slot, sub) == 2) {
    observe_sub(sub, slot, box, argc, argv);
  } else if (std::strcmp(s->s_name, "face") == 0 && argc >= 2 && argv[0].a_type == A_LONG &&
             argv[1].a_type == A_SYM) {
    // Handles the other form, a selector "face" whose first two atoms are the slot and the sub, as
    // in `face 2 vertices x y z ...`. Those two atoms are dropped before the rest is stored.
    observe_sub(argv[1].a_w.w_sym->s_name, static_cast<long>(argv[0].a_w.w_long), box, argc - 2, argv + 2);
  }
}

// The cells of a registered float32 or long matrix, as numbers.
bool matrix_numbers(const std::string& name, std::vector<double>& out) {
  // The matrix is looked up when save runs, so the numbers are its contents at that moment, not
  // when it was sent.
  void* matrix = jit_object_findregistered(gensym(name.c_str()));
  if (!matrix) return false;
  t_jit_matrix_info info;
  void* data = nullptr;
  jit_object_method(matrix, _jit_sym_getinfo, &info);
  jit_object_method(matrix, _jit_sym_getdata, &data);
  if (!data || info.dimcount != 1) return false;
  // Reads cells times planes as one run, so a 100-cell, 3-plane float32 matrix gives 300 numbers.
  // A type other than float32 or long fails, but with zero cells no type is checked.
  const long cells = info.dim[0] * info.planecount;
  out.resize(static_cast<size_t>(cells));
  for (long i = 0; i < cells; ++i) {
    if (info.type == _jit_sym_float32) out[i] = static_cast<const float*>(data)[i];
    else if (info.type == _jit_sym_long) out[i] = static_cast<const int32_t*>(data)[i];
    else return false;
  }
  return true;
}

bool numbers_of(const Part& part, std::vector<double>& out) {
  if (!part.matrix.empty()) return matrix_numbers(part.matrix, out);
  out = part.numbers;
  return true;
}

// Makes the folders of `file` that do not exist yet.
void make_parents(const std::string& file) {
  // Starts past the first character so a leading '/' never yields an empty folder. For
  // "out/a/f.ply" it makes "out" and then "out/a", and mkdir failures, such as a folder that
  // already exists, are ignored.
  for (size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1))
    mkdir(file.substr(0, slash).c_str(), 0755);
}

bool write_ply(const std::string& file, const std::vector<double>& xyz, const std::vector<double>& corners,
               std::string& why) {
  make_parents(file);
  FILE* f = tzsim::open_plain_file(file, "w", &why);
  if (!f) return false;
  // Integer division drops any numbers past the last full triple from both the header counts and
  // the written lines.
  const size_t vertices = xyz.size() / 3;
  const size_t triangles = corners.size() / 3;
  std::fprintf(f,
               "ply\nformat ascii 1.0\ncomment tz.orvane face model\nelement vertex %zu\n"
               "property float x\nproperty float y\nproperty float z\nelement face %zu\n"
               "property list uchar int vertex_indices\nend_header\n",
               vertices, triangles);
  for (size_t v = 0; v < vertices; ++v) std::fprintf(f, "%g %g %g\n", xyz[3 * v], xyz[3 * v + 1], xyz[3 * v + 2]);
  for (size_t t = 0; t < triangles; ++t)
    std::fprintf(f, "3 %ld %ld %ld\n", static_cast<long>(corners[3 * t]), static_cast<long>(corners[3 * t + 1]),
                 static_cast<long>(corners[3 * t + 2]));
  // The stream's error state is passed to close_written_file, which fills why on failure.
  return tzsim::close_written_file(f, std::ferror(f) == 0, &why);
}

bool save_face(const std::vector<Word>& args) {
  // Evaluated before the size check, so a short word list yields an empty path and falls into the
  // usage message.
  const std::string& path = args.size() == 3 ? args[2].text : std::string();
  if (args.size() != 3 || args[1].kind != Word::Int || !tzhost::ends_with(path, ".ply")) {
    std::fprintf(stderr, "tzhost: usage: save face N FILE.ply\n");
    return false;
  }
  SlotModel model;
  {
    Models& m = models();
    std::lock_guard<std::mutex> guard(m.lock);
    auto it = m.slots.find(static_cast<long>(args[1].i));
    // The slot is copied under the lock, so the matrix reads and the file writing run without
    // holding it.
    if (it != m.slots.end()) model = it->second;
  }
  std::vector<double> xyz, corners;
  bool ok = false;
  if (model.triangles.sent) {
    ok = numbers_of(model.triangles, xyz);
    // The soup's corners are 0, 1, 2 and so on: 27 numbers give 9 vertices and 3 triangles, each
    // triangle using its own three vertices.
    for (size_t k = 0; k < xyz.size() / 3; ++k) corners.push_back(static_cast<double>(k));
  } else if (model.vertices.sent && model.indices.sent) {
    // Needs both lists. The "no face model" message below also covers a matrix name that can no
    // longer be read.
    ok = numbers_of(model.vertices, xyz) && numbers_of(model.indices, corners);
  }
  if (!ok) {
    std::fprintf(stderr, "tzhost: save face: no face model of slot %lld was sent\n", args[1].i);
    return false;
  }
  // Every corner must name an existing vertex, so a bad index fails before any file is created.
  for (double c : corners)
    if (c < 0 || c >= static_cast<double>(xyz.size() / 3)) {
      std::fprintf(stderr, "tzhost: save face: an index outside the vertices\n");
      return false;
    }
  std::string why;
  if (!write_ply(path, xyz, corners, why)) {
    std::fprintf(stderr, "tzhost: save face: cannot write %s: %s\n", path.c_str(), why.c_str());
    return false;
  }
  std::printf("save: face %lld %s vertices %zu triangles %zu\n", args[1].i, path.c_str(), xyz.size() / 3,
              corners.size() / 3);
  std::fflush(stdout);
  return true;
}

// Dispatches on the first word: "face", an integer outlet number, or "audio".
bool save(tzhost::Context&, const std::vector<Word>& args) {
  if (!args.empty() && args[0].text == "face") return save_face(args);
  if (!args.empty() && args[0].kind == Word::Int) return tzhost::save_matrix_outlet(args);
  if (!args.empty() && args[0].text == "audio") return tzhost::save_audio(args);
  std::fprintf(stderr, "tzhost: usage: save face N FILE.ply | save audio FILE.wav [SECONDS] | save K FILE.png|.ply|.npy\n");
  return false;
}

// Its constructor adds observe to the outlet observers when this namespace-scope object is built.
struct Observe {
  Observe() { tzhost::add_outlet_observer(observe); }
} g_observe;

TZHOST_COMMAND("save",
               "save face N FILE.ply|audio FILE.wav [SECONDS]|K FILE.png|.ply|.npy  write slot N's face model from "
               "the last bang, the beam's last seconds, or the matrix last sent on outlet K as a picture, a point "
               "cloud or exact values",
               save, false);

}  // namespace
