// File attributes, times, deletion, folders and the wide-path fopen over
// the machine's folder. FILE_ATTRIBUTE_READONLY is the owner-write bit of
// the real file, and the calls here honour it themselves as Windows does,
// since the user running the machine may be allowed to write anyway.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "../sim/sim_internal.h"
#include "tz_windows.h"

namespace {

std::string unix_path_of(LPCWSTR path) {
  if (!path || !*path) return std::string();
  return tzsim::to_unix_path(tzsim::detail::to_utf8(path));
}

bool is_read_only(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// A folder, a plain file, or anything else (a pipe, a device), which shows
// as a device.
DWORD attributes_of(const struct stat& st) {
  DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY
            : S_ISREG(st.st_mode) ? FILE_ATTRIBUTE_ARCHIVE
                                  : FILE_ATTRIBUTE_DEVICE;
  if (is_read_only(st)) a |= FILE_ATTRIBUTE_READONLY;
  return a;
}

// The error for a path that does not exist: a missing file in an existing
// folder, or a missing folder on the way.
DWORD missing_error(const std::string& unix_path) {
  size_t slash = unix_path.rfind('/');
  if (slash == std::string::npos) return ERROR_PATH_NOT_FOUND;
  std::string folder = slash == 0 ? "/" : unix_path.substr(0, slash);
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

DWORD error_from_errno(int e, const std::string& unix_path) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return missing_error(unix_path);
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EBUSY:
      return ERROR_ACCESS_DENIED;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

// Reads the file's state; on failure sets the last error and returns false.
bool stat_path(LPCWSTR path, std::string& unix_path, struct stat& st) {
  unix_path = unix_path_of(path);
  if (unix_path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (stat(unix_path.c_str(), &st) != 0) {
    SetLastError(error_from_errno(errno, unix_path));
    return false;
  }
  return true;
}

FILETIME filetime_of(const struct timespec& t) {
  const int64_t unix_to_1601 = 11644473600LL;
  const int64_t ticks_per_second = 10000000LL;
  // Some file systems keep times far beyond what a FILETIME can hold; those
  // read as the last time it can hold rather than overflowing.
  const int64_t last_second = INT64_MAX / ticks_per_second - unix_to_1601 - 1;
  const int64_t seconds = static_cast<int64_t>(t.tv_sec);
  int64_t ticks;
  if (seconds > last_second)
    ticks = INT64_MAX;
  else if (seconds < -unix_to_1601)
    ticks = 0;
  else
    ticks = (seconds + unix_to_1601) * ticks_per_second + t.tv_nsec / 100;
  if (ticks < 0) ticks = 0;
  auto u = static_cast<uint64_t>(ticks);
  return FILETIME{static_cast<DWORD>(u & 0xFFFFFFFFu), static_cast<DWORD>(u >> 32)};
}

}  // namespace

extern "C" DWORD GetFileAttributesW(LPCWSTR fileName) {
  std::string unix_path;
  struct stat st;
  if (!stat_path(fileName, unix_path, st)) return INVALID_FILE_ATTRIBUTES;
  return attributes_of(st);
}

extern "C" BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes) {
  std::string unix_path;
  struct stat st;
  if (!stat_path(fileName, unix_path, st)) return FALSE;
  mode_t mode = st.st_mode & 07777;
  if (attributes & FILE_ATTRIBUTE_READONLY)
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  else
    mode |= S_IWUSR;
  if (chmod(unix_path.c_str(), mode) != 0) {
    SetLastError(error_from_errno(errno, unix_path));
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID information) {
  if (level != GetFileExInfoStandard || !information) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string unix_path;
  struct stat st;
  if (!stat_path(fileName, unix_path, st)) return FALSE;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  data.dwFileAttributes = attributes_of(st);
  data.ftCreationTime = filetime_of(st.st_ctim);
  data.ftLastAccessTime = filetime_of(st.st_atim);
  data.ftLastWriteTime = filetime_of(st.st_mtim);
  uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  std::memcpy(information, &data, sizeof data);
  return TRUE;
}

extern "C" BOOL DeleteFileW(LPCWSTR fileName) {
  std::string unix_path;
  struct stat st;
  if (!stat_path(fileName, unix_path, st)) return FALSE;
  if (S_ISDIR(st.st_mode) || is_read_only(st)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlink(unix_path.c_str()) != 0) {
    SetLastError(error_from_errno(errno, unix_path));
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL CreateDirectoryW(LPCWSTR pathName, void* securityAttributes) {
  std::string unix_path = unix_path_of(pathName);
  if (unix_path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (mkdir(unix_path.c_str(), 0755) != 0) {
    SetLastError(error_from_errno(errno, unix_path));
    return FALSE;
  }
  return TRUE;
}

extern "C" FILE* _wfopen(const WCHAR* fileName, const WCHAR* mode) {
  if (!fileName || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  std::string narrow_mode;
  bool writes = false;
  for (const WCHAR* m = mode; *m; ++m) {
    switch (*m) {
      case u'r':
      case u'b':
        break;
      case u'w':
      case u'a':
      case u'+':
        writes = true;
        break;
      case u't':
        continue;  // text mode is the only mode here
      default:
        errno = EINVAL;
        return nullptr;
    }
    narrow_mode += static_cast<char>(*m);
  }
  if (narrow_mode.empty() || (narrow_mode[0] != 'r' && narrow_mode[0] != 'w' && narrow_mode[0] != 'a')) {
    errno = EINVAL;
    return nullptr;
  }
  std::string unix_path = unix_path_of(fileName);
  if (unix_path.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  struct stat st;
  if (stat(unix_path.c_str(), &st) == 0) {
    // Windows opens neither a folder nor, for writing, a read-only file.
    if (S_ISDIR(st.st_mode) || (writes && is_read_only(st))) {
      errno = EACCES;
      return nullptr;
    }
  }
  // Opening never waits, as on Windows: a pipe without a writer opens (and
  // reads nothing), one without a reader fails to open for writing.
  const bool plus = narrow_mode.find('+') != std::string::npos;
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (narrow_mode[0]) {
    case 'r': flags |= plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    default: flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
  }
  int fd = open(unix_path.c_str(), flags, 0666);
  if (fd < 0) return nullptr;
  struct stat opened;
  if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* file = fdopen(fd, narrow_mode.c_str());
  if (!file) {
    int e = errno;
    close(fd);
    errno = e;
  }
  return file;
}
