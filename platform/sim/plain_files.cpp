#include "tzsim/plain_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tzsim {
namespace {

// Why a file of this type is refused; null for one that is taken.
const char* refusal(mode_t type) {
  if (S_ISREG(type) || S_ISCHR(type)) return nullptr;
  if (S_ISDIR(type)) return "a folder, not a file";
  if (S_ISFIFO(type)) return "a FIFO, not a file";
  if (S_ISSOCK(type)) return "a socket, not a file";
  return "not a regular file";
}

std::FILE* fail(std::string* why, const std::string& text) {
  if (why) *why = text;
  return nullptr;
}

}  // namespace

std::FILE* open_plain_file(const std::string& path, const char* mode, std::string* why) {
  const bool writing = mode[0] == 'w';
  // Named first for a clear reason: opening a FIFO without a reader fails
  // as "No such device or address", and a folder for writing as EISDIR.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (const char* no = refusal(st.st_mode)) return fail(why, no);
  }
  // Without blocking, in case the name became a FIFO since; checked again
  // on what was opened.
  const int flags = (writing ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return fail(why, std::strerror(errno));
  const char* no = ::fstat(fd, &st) == 0 ? refusal(st.st_mode) : std::strerror(errno);
  const int status = no ? 0 : ::fcntl(fd, F_GETFL);
  if (!no && (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0)) no = std::strerror(errno);
  std::FILE* f = no ? nullptr : ::fdopen(fd, mode);
  if (!f) {
    if (!no) no = std::strerror(errno);
    const std::string text = no;  // before close, which may set errno
    ::close(fd);
    return fail(why, text);
  }
  return f;
}

bool close_written_file(std::FILE* f, bool wrote, std::string* why) {
  int error = wrote ? 0 : errno;
  if (std::fflush(f) != 0 && error == 0) error = errno;
  if (std::fclose(f) != 0 && error == 0) error = errno;
  if (!wrote && error == 0) error = EIO;
  if (error != 0 && why) *why = std::strerror(error);
  return error == 0;
}

}  // namespace tzsim
