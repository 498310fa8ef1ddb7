/*
 * Keeps the face runtime's load record in one mutex-guarded state: whether its file is loaded, the
 * path it came from, and how many loads and unloads there were. The load hooks, the database check
 * and the tzsim::face queries all share that state. Each reader takes the lock for one short read,
 * while face_database_present copies the folder path under the lock and tests the folder only
 * after releasing it.
 */
#include "runtime_state.h"

#include <sys/stat.h>

#include <mutex>

#include "tzsim/race.h"

#include "runtime.h"
#include "runtime.h"
#include "tzsim/sensor.h"

namespace tzface {

namespace {

struct RuntimeState {
  tzsim::race::RuntimeMutex lock;
  bool loaded = false;
  std::string path;  // Unix path of the loaded file
  unsigned loads = 0;
  unsigned unloads = 0;
};

RuntimeState& state() {
  // Allocated once and never deleted, so it outlives static destruction and is still usable when
  // note_unloaded runs from a destructor at unload.
  static RuntimeState* s = new RuntimeState;
  return *s;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  // With no slash the folder is "."; "a/b/face.so" gives "a/b".
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

void note_loaded(const std::string& path) {
  RuntimeState& s = state();
  std::lock_guard<tzsim::race::RuntimeMutex> g(s.lock);
  s.loaded = true;
  s.path = path;
  ++s.loads;
}

void note_unloaded() {
  {
    RuntimeState& s = state();
    std::lock_guard<tzsim::race::RuntimeMutex> g(s.lock);
    // The path is kept, so loaded_name still reports the last file name after an unload.
    s.loaded = false;
    ++s.unloads;
  }
  // The objects' code stays mapped (it lives here), but a caller that still
  // holds them after the file went away has lost its runtime.
  const size_t live = tzsim::face::live_objects();
  // Objects still live at unload only add a problem to the ledger; nothing is released here.
  if (live != 0)
    runtime().report_problem("runtime unloaded with " + std::to_string(live) + " objects still held");
}

bool face_database_present() {
  std::string folder;
  {
    RuntimeState& s = state();
    std::lock_guard<tzsim::race::RuntimeMutex> g(s.lock);
    if (!s.loaded) return false;
    folder = folder_of(s.path) + "/NuiDatabase";
  }
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool sensor_streaming() { return tzsim::sensor::plugged() && tzsim::sensor::sensor_open(); }

}  // namespace tzface

namespace tzsim {
namespace face {

unsigned load_count() {
  auto& s = tzface::state();
  std::lock_guard<tzsim::race::RuntimeMutex> g(s.lock);
  return s.loads;
}

unsigned unload_count() {
  auto& s = tzface::state();
  std::lock_guard<tzsim::race::RuntimeMutex> g(s.lock);
  return s.unloads;
}

bool loaded() {
  auto& s = tzface::state();
  std::lock_guard<tzsim::race::RuntimeMutex> g(s.lock);
  return s.loaded;
}

std::string loaded_name() {
  auto& s = tzface::state();
  std::lock_guard<tzsim::race::RuntimeMutex> g(s.lock);
  const size_t slash = s.path.rfind('/');
  return slash == std::string::npos ? s.path : s.path.substr(slash + 1);
}

void reset() {
  tzface::runtime().reset_faults_and_counts();
  tzface::runtime().clear_problems();
}

}  // namespace face
}  // namespace tzsim
