// Opening a file named in a script without blocking on it: what tzhost reads
// (`scene play`) and writes (every `save`) must be a regular file or a
// character device (/dev/null, /dev/full), never a FIFO, a socket or a
// folder, whose open or read would wait for ever or fail obscurely.
#pragma once

#include <cstdio>
#include <string>

namespace tzsim {

// Opens `path` with the fopen `mode` "rb", "wb" or "w" (writing creates or
// empties the file). Null when it cannot be opened or is no such file, with
// the reason in `why` ("a FIFO, not a file", or the system's text).
std::FILE* open_plain_file(const std::string& path, const char* mode, std::string* why);

// Flushes and closes a file written through open_plain_file; `wrote` says
// whether every write went through. False, with the reason in `why` (a
// full disk, say), when a write, the flush or the close failed.
bool close_written_file(std::FILE* f, bool wrote, std::string* why);

}  // namespace tzsim
