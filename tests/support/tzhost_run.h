// Runs tzhost on a script and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace tztest {

struct HostRun {
  int exit_code = -1;
  std::vector<std::string> lines;  // standard output, one entry per line
  std::string err;                 // standard error
  bool timed_out = false;          // killed when its real-time bound passed

  // Lines that start with `prefix`, in order.
  std::vector<std::string> starting_with(const std::string& prefix) const;
  bool has_line(const std::string& line) const;
  std::string joined() const;  // every line, for failure messages
};

// Writes `script` to a temporary file and runs tzhost on it with the extra
// arguments (for instance {"--machine", dir}). The environment variables in
// `env` ("NAME=VALUE") are added for the child only. With `real_seconds`
// above 0, a run that lasts longer is killed and reported as timed out, so a
// hang fails its test instead of stalling the suite.
// With `working_dir`, tzhost runs there (relative paths in the script, such
// as build/demo/, land in it).
HostRun run_tzhost(const std::string& script, const std::vector<std::string>& extra_args = {},
                   const std::vector<std::string>& env = {}, int real_seconds = 0,
                   const std::string& working_dir = "");

// A fresh folder under the test's temporary area, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tztest
