// The face runtime in the machine: the built runtime file linked into place
// (it carries its own version block), and its face database folder beside
// the external.
#include <dlfcn.h>
#include <errno.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "sim_internal.h"

namespace tzsim {

namespace {

// The built runtime file sits beside the platform libraries.
std::string built_face_runtime() {
  // Finds the shared object that holds install_face_runtime, resolves any links with realpath,
  // cuts off the file name and returns the Kinect20.Face.dll beside it only when it is readable;
  // any failure gives an empty string.
  Dl_info info{};
  if (!dladdr(reinterpret_cast<const void*>(&install_face_runtime), &info) || !info.dli_fname) return std::string();
  char buf[PATH_MAX];
  if (!realpath(info.dli_fname, buf)) return std::string();
  std::string folder(buf);
  folder = folder.substr(0, folder.rfind('/'));
  std::string file = folder + "/Kinect20.Face.dll";
  return access(file.c_str(), R_OK) == 0 ? file : std::string();
}

std::string face_database_folder() { return external_folder() + "\\NuiDatabase"; }

bool make_tree(const std::string& path) {
  // Makes each prefix that ends before a '/' and then the whole path, skipping index 0 so an
  // absolute path's leading '/' is never made alone: "/a/b" makes "/a", then "/a/b". Folders that
  // already exist pass.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    if (mkdir(path.substr(0, i).c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

bool remove_tree(const std::string& path) {
  struct stat st;
  // A path that is already missing counts as removed.
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  // FTW_DEPTH removes each folder's contents before the folder itself; FTW_PHYS removes links
  // rather than following them.
  return nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

}  // namespace

bool face_runtime_built() { return !built_face_runtime().empty(); }

bool install_face_runtime(const std::string& name_or_path) {
  const std::string built = built_face_runtime();
  const std::string windows_path =
      name_or_path.find_first_of("\\/:") == std::string::npos ? runtime_file_path(name_or_path) : name_or_path;
  if (built.empty() || windows_path.empty()) return false;
  const std::string link = to_unix_path(windows_path);
  if (link.empty()) return false;
  // symlink fails when the path exists, so whatever is there goes first; a failure here is
  // ignored.
  unlink(link.c_str());
  return symlink(built.c_str(), link.c_str()) == 0;
}

bool set_face_database(bool present) {
  const std::string folder = to_unix_path(face_database_folder());
  if (folder.empty()) return false;
  if (present) return make_tree(folder);
  return remove_tree(folder);
}

}  // namespace tzsim
