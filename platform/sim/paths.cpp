// Windows paths over the machine's folder. Drive C: is the machine's root;
// every other Unix path shows as Z:\ with backslashes, as Wine shows it.
// Windows paths resolve case-insensitively, one component at a time, against
// what exists on disk; the first missing component and the rest keep the case
// they were written in.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "sim_internal.h"

namespace tzsim {

namespace {

std::string g_root;        // real path of the C: folder, no trailing slash
std::string g_root_given;  // the same folder as it was named

std::string current_directory() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

// Makes a Unix path absolute and removes ".", ".." and repeated slashes
// without touching the file system.
std::string normal_unix_path(const std::string& path) {
  std::string full = (!path.empty() && path[0] == '/') ? path : current_directory() + "/" + path;
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= full.size()) {
    size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    std::string part = full.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// Resolves symbolic links in the folders of `path` but not in its last
// component: a linked file keeps the name and place of the link.
std::string real_folder_path(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return path;
  char buf[PATH_MAX];
  if (!realpath(path.substr(0, slash).c_str(), buf)) return path;
  std::string dir(buf);
  return (dir == "/" ? "" : dir) + path.substr(slash);
}

bool under(const std::string& path, const std::string& root, std::string& rest) {
  if (root.empty()) return false;
  if (path == root) {
    rest.clear();
    return true;
  }
  if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/') {
    rest = path.substr(root.size());
    return true;
  }
  return false;
}

std::string backslashed(const std::string& unix_rest) {
  std::string out = unix_rest;
  for (char& c : out)
    if (c == '/') c = '\\';
  return out.empty() ? "\\" : out;
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of `folder` whose name equals `name` ignoring case, or "".
std::string find_entry(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
  if (!dir) return std::string();
  std::string found;
  while (dirent* e = readdir(dir)) {
    if (detail::iequals(e->d_name, name)) {
      found = e->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

namespace detail {

void set_machine_root(const std::string& real_root, const std::string& given_root) {
  g_root = real_root;
  g_root_given = given_root;
}

}  // namespace detail

const std::string& machine_root() { return g_root; }

std::string to_windows_path(const std::string& unix_path) {
  if (unix_path.empty()) return std::string();
  std::string path = normal_unix_path(unix_path);
  std::string rest;
  if (under(path, g_root, rest) || under(path, g_root_given, rest) || under(real_folder_path(path), g_root, rest))
    return "C:" + backslashed(rest);
  return "Z:" + backslashed(path == "/" ? std::string() : path);
}

std::string to_unix_path(const std::string& windows_path_utf8) {
  std::string w = windows_path_utf8;
  for (char& c : w)
    if (c == '/') c = '\\';
  if (w.compare(0, 4, "\\\\?\\") == 0) w = w.substr(4);
  if (w.empty()) return std::string();
  if (w.compare(0, 2, "\\\\") == 0) return std::string();  // no network shares here

  std::string base;
  std::string rest;
  if (w.size() >= 2 && w[1] == ':') {
    char drive = static_cast<char>(w[0] >= 'a' && w[0] <= 'z' ? w[0] - 'a' + 'A' : w[0]);
    if (drive == 'C') {
      if (g_root.empty()) return std::string();
      base = g_root;
    } else if (drive != 'Z') {
      return std::string();
    }
    rest = w.substr(2);
  } else if (w[0] == '\\') {
    if (g_root.empty()) return std::string();
    base = g_root;
    rest = w;
  } else {
    // A relative path starts in the current folder, which is the host
    // program's folder as when the host is started from its shortcut.
    return to_unix_path(host_program_folder() + "\\" + w);
  }

  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= rest.size()) {
    size_t j = rest.find('\\', i);
    if (j == std::string::npos) j = rest.size();
    std::string part = rest.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }

  std::string path = base;
  bool missing = false;
  for (const auto& part : parts) {
    if (!missing && !exists(path + "/" + part)) {
      std::string match = find_entry(path, part);
      if (!match.empty()) {
        path += "/" + match;
        continue;
      }
      missing = true;
    }
    path += "/" + part;
  }
  return path.empty() ? "/" : path;
}

}  // namespace tzsim
