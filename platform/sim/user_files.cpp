// Attributes and times of files in the simulated machine, set by tests.
#include "tzsim/user_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "tzsim/machine.h"

namespace tzsim {

bool set_file_read_only(const std::string& windows_path, bool read_only) {
  // An empty translated path is reported as failure before touching the file system.
  std::string path = to_unix_path(windows_path);
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return false;
  // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits that chmod
  // does not take.
  mode_t mode = st.st_mode & 07777;
  // Read-only clears write for everyone, but clearing it restores only the owner's, e.g. 0664
  // becomes 0444 and then 0644.
  mode = read_only ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  return chmod(path.c_str(), mode) == 0;
}

bool set_file_last_write_time(const std::string& windows_path, int64_t unix_seconds) {
  std::string path = to_unix_path(windows_path);
  if (path.empty()) return false;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // access time stays
  times[1].tv_sec = static_cast<time_t>(unix_seconds);
  times[1].tv_nsec = 0;
  // Flags 0 follows a symbolic link, and a relative path resolves against the current directory.
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace tzsim
