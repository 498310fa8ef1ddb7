// Opening the machine: its folder, the default files and the external's place.
//
// The default machine (Windows paths; a 32-bit build runs as a 32-bit process
// on 64-bit Windows, so its program folders are the (x86) ones):
//   C:\Windows\System32\Kinect20.dll                2.0.1410.19000
//   C:\Program Files\Patcher                       host program folder, with
//                                                 Patcher.exe 8.0.0.0
//       32-bit: C:\Program Files (x86)\Patcher
//   C:\Users\patcher\Documents\Patcher\Packages\tz.orvane\externals
//       the external's folder: the external (linked in by install_external)
//       and Kinect20.Face.dll                     2.0.1410.19000
//       (the built face runtime where there is one, with its NuiDatabase
//       folder beside it)
//   %CommonProgramFiles%\Microsoft Shared\Speech\Platform\v11.0\mssps.dll
//                                                 11.0.14405.0
//       %CommonProgramFiles% = C:\Program Files\Common Files
//       32-bit: C:\Program Files (x86)\Common Files
//   C:\Users\patcher\AppData\Local (LocalAppData, with Temp), the Roaming
//   folder, C:\ProgramData and C:\Users\Public.
// Files already there are left as they are, so a prepared folder keeps its
// own versions.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>

#include "sim_internal.h"

namespace tzsim {

namespace detail {
void set_machine_root(const std::string& real_root, const std::string& given_root);
}

namespace {

constexpr bool k64 = sizeof(void*) == 8;

bool g_open = false;

std::string program_files() { return k64 ? "C:\\Program Files" : "C:\\Program Files (x86)"; }

std::string speech_folder() {
  return program_files() + "\\Common Files\\Microsoft Shared\\Speech\\Platform\\v11.0";
}

bool make_unix_folders(const std::string& path) {
  if (path.empty()) return false;
  std::string partial;
  size_t i = 1;
  while (true) {
    size_t j = path.find('/', i);
    partial = path.substr(0, j);
    if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (j == std::string::npos) break;
    i = j + 1;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool make_folder(const std::string& windows_path) { return make_unix_folders(to_unix_path(windows_path)); }

std::string unix_parent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A bare runtime name stands for its default place; anything with a folder
// or drive is a Windows path already.
std::string file_path_for(const std::string& name_or_path) {
  if (name_or_path.find_first_of("\\/:") == std::string::npos) return runtime_file_path(name_or_path);
  return name_or_path;
}

// Writes `bytes` as the whole file at the Windows path, replacing whatever
// is there (a link is replaced, never written through).
bool write_file(const std::string& windows_path, const std::string& bytes) {
  std::string path = to_unix_path(windows_path);
  if (path.empty() || !make_unix_folders(unix_parent(path))) return false;
  unlink(path.c_str());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The start of a fixture: enough to look like an image header, no more.
std::string fixture_head() {
  std::string head = "MZ";
  head.resize(64, '\0');
  head += "tzsim fixture";
  head.resize(96, '\0');
  return head;
}

bool file_exists(const std::string& windows_path) {
  struct stat st;
  return stat(to_unix_path(windows_path).c_str(), &st) == 0;
}

}  // namespace

std::string system32_folder() { return "C:\\Windows\\System32"; }
std::string host_program_folder() { return program_files() + "\\Patcher"; }
std::string external_folder() {
  return "C:\\Users\\patcher\\Documents\\Patcher\\Packages\\tz.orvane\\externals";
}
std::string local_app_data_folder() { return "C:\\Users\\patcher\\AppData\\Local"; }
std::string host_program_file() { return host_program_folder() + "\\Patcher.exe"; }

std::string runtime_file_path(const std::string& name) {
  if (detail::iequals(name, "Kinect20.dll")) return system32_folder() + "\\Kinect20.dll";
  if (detail::iequals(name, "Kinect20.Face.dll") || detail::iequals(name, "Kinect20.Face.x64.dll") ||
      detail::iequals(name, "Kinect20.Face.x86.dll"))
    return external_folder() + "\\" + name;
  if (detail::iequals(name, "mssps.dll")) return speech_folder() + "\\mssps.dll";
  return std::string();
}

bool machine_open(const std::string& root) {
  if (root.empty() || !make_unix_folders(root)) return false;
  char buf[PATH_MAX];
  if (!realpath(root.c_str(), buf)) return false;
  std::string given = root;
  while (given.size() > 1 && given.back() == '/') given.pop_back();
  if (given[0] != '/') given = buf;
  detail::set_machine_root(buf, given);
  g_open = true;

  detail::reset_state();
  clear_system_time();
  detail::reset_environment();
  detail::reset_loader();

  bool ok = true;
  for (const std::string& folder :
       {system32_folder(), host_program_folder(), external_folder(), speech_folder(), local_app_data_folder(),
        local_app_data_folder() + "\\Temp", std::string("C:\\Users\\patcher\\AppData\\Roaming"),
        std::string("C:\\ProgramData"), std::string("C:\\Users\\Public")})
    ok = make_folder(folder) && ok;

  const FileVersion kinect{2, 0, 1410, 19000};
  const FileVersion speech{11, 0, 14405, 0};
  struct DefaultFile {
    std::string path;
    FileVersion version;
  };
  // The face runtime is the built one where it exists (it carries the same
  // version), and comes with its face database.
  const std::string face = runtime_file_path("Kinect20.Face.dll");
  if (!file_exists(face) && face_runtime_built()) ok = install_face_runtime(face) && set_face_database(true) && ok;
  for (const DefaultFile& f : {DefaultFile{runtime_file_path("Kinect20.dll"), kinect},
                               DefaultFile{face, kinect},
                               DefaultFile{runtime_file_path("mssps.dll"), speech}}) {
    if (!file_exists(f.path)) ok = write_versioned_file(f.path, f.version) && ok;
  }
  if (!file_exists(host_program_file())) ok = write_versioned_file(host_program_file(), {8, 0, 0, 0}) && ok;
  return ok;
}

bool machine_is_open() { return g_open; }

std::string install_external(const std::string& built_external_path) {
  char buf[PATH_MAX];
  if (!g_open || !realpath(built_external_path.c_str(), buf)) return std::string();
  std::string target(buf);
  std::string folder = to_unix_path(external_folder());
  if (!make_unix_folders(folder)) return std::string();
  std::string link = folder + "/" + target.substr(target.rfind('/') + 1);
  unlink(link.c_str());
  if (symlink(target.c_str(), link.c_str()) != 0) return std::string();
  return link;
}

bool write_versioned_file(const std::string& windows_path, FileVersion v) {
  std::string path = file_path_for(windows_path);
  if (path.empty()) return false;
  std::string bytes = fixture_head() + detail::fixed_file_info_bytes(v);
  bytes.resize(bytes.size() + 12, '\0');
  return write_file(path, bytes);
}

bool write_unversioned_file(const std::string& windows_path) {
  std::string path = file_path_for(windows_path);
  if (path.empty()) return false;
  return write_file(path, fixture_head());
}

bool remove_file(const std::string& windows_path) {
  std::string path = file_path_for(windows_path);
  if (path.empty()) return false;
  std::string unix_path = to_unix_path(path);
  if (unix_path.empty()) return false;
  return unlink(unix_path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace tzsim
