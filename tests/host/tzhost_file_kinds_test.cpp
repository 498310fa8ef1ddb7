// The files tzhost reads (`scene play`) and writes (every `save`) are
// regular files or character devices: a FIFO, a socket or a folder is
// refused at once with the command's error naming what it is, where an
// open would wait for ever; a write that fails says why; and a face model
// is written only under a .ply name.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tzhost_run.h"

namespace {

// A command and the script that gives it something to read or write.
struct FileCommand {
  const char* label;
  const char* file;     // the file's name in the test's folder
  const char* prepare;  // lines before the command
  const char* command;  // the command, before the file's path
  const char* after;    // after it, for a read
  const char* said;     // its error, before the path
};

const FileCommand kFileCommands[] = {
    {"scene play", "sound.wav", "scene person 1 enter 0 2.5\n", "scene play 1 ", "",
     "tzhost: scene play: cannot play "},
    {"save a picture", "depth.png", "new tz.orvane @depthmap 1\n1 open\nwait 40\n1 bang\n", "save 0 ", "",
     "tzhost: save: cannot write "},
    {"save a point cloud", "cloud.ply", "new tz.orvane gldepth @pointcloud 1\n1 open\nwait 40\n1 bang\n", "save 4 ", "",
     "tzhost: save: cannot write "},
    {"save values", "depth.npy", "new tz.orvane @depthmap 1\n1 open\nwait 40\n1 bang\n", "save 0 ", "",
     "tzhost: save: cannot write "},
    {"sensor save", "raw.npy", "new tz.orvane @depthmap 1\n1 open\nwait 40\n1 bang\n", "sensor save depth ", "",
     "tzhost: sensor save: cannot write "},
    {"save audio", "sound.wav", "new tz.orvane @soundinfooutput 1\n1 open\nwait 256\n", "save audio ", " 0.1",
     "tzhost: save audio: cannot write "},
    {"save face", "face.ply",
     "new tz.orvane @faces 1 @face3dmodel 8\n1 open\nscene person 1 enter 0 2\nwait 300\n1 bang\nwait 1500\n"
     "1 bang\n1 bang\n",
     "save face 1 ", "", "tzhost: save face: cannot write "},
};

enum class FileKind { Fifo, Socket, Folder, FullDisk };

struct FileKindCase {
  FileKind kind;
  const char* reason;  // after the path
  bool for_reading;    // also refused by `scene play`
};

const FileKindCase kFileKinds[] = {
    {FileKind::Fifo, ": a FIFO, not a file", true},
    {FileKind::Socket, ": a socket, not a file", true},
    {FileKind::Folder, ": a folder, not a file", true},
    {FileKind::FullDisk, ": No space left on device", false},
};

bool make_file_of(FileKind kind, const std::string& path) {
  switch (kind) {
    case FileKind::Fifo:
      return mkfifo(path.c_str(), 0600) == 0;
    case FileKind::Folder:
      return mkdir(path.c_str(), 0700) == 0;
    case FileKind::FullDisk:
      return symlink("/dev/full", path.c_str()) == 0;
    case FileKind::Socket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (path.size() >= sizeof address.sun_path) return false;
      std::strcpy(address.sun_path, path.c_str());
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      if (fd >= 0) close(fd);
      return bound;
    }
  }
  return false;
}

TEST(TzhostFileKinds, WhatIsNoFileIsRefusedNamingWhy) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  for (const FileCommand& c : kFileCommands) {
    for (const FileKindCase& k : kFileKinds) {
      const bool reading = std::string(c.command).compare(0, 5, "scene") == 0;
      if (reading && !k.for_reading) continue;
      tztest::TempDir dir;
      const std::string path = dir.path() + "/" + c.file;
      SCOPED_TRACE(std::string(c.label) + k.reason);
      ASSERT_TRUE(make_file_of(k.kind, path)) << path;
      // Bounded (a run takes about 2 s): a FIFO opened the blocking way never returns.
      const tztest::HostRun run =
          tztest::run_tzhost(std::string(c.prepare) + c.command + path + c.after + "\n", {}, {}, 30);
      if (run.timed_out) {
        ADD_FAILURE() << "still waiting on the file after 30 s";
        continue;
      }
      EXPECT_EQ(run.exit_code, 1) << run.err << run.joined();
      EXPECT_NE(run.err.find(c.said + path + k.reason), std::string::npos) << run.err;
    }
  }
}

TEST(TzhostFileKinds, AFaceModelIsWrittenOnlyUnderAPlyName) {
  tztest::TempDir dir;
  const std::string npy = dir.path() + "/face.npy";
  const tztest::HostRun run = tztest::run_tzhost(std::string(kFileCommands[6].prepare) + "save face 1 " + npy + "\n");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("tzhost: usage: save face N FILE.ply"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(npy));
}

}  // namespace
