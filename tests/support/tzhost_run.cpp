/*
 * Runs tzhost, behind the emulator command when there is one, as a child process on a script file
 * in a fresh temporary folder. Its output and error streams go to files there, which are read back
 * after it ends. With a real-time bound, the child is polled and killed when the bound passes.
 * Before the kill, a per-thread snapshot from /proc is added to the error text. HostRun searches
 * and joins the collected lines. TempDir makes a unique folder with mkdtemp and deletes it, with
 * its contents, when destroyed.
 */
#include "tzhost_run.h"

#include "test_emulator.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace tztest {

namespace {

std::string temp_root() {
  const char* t = std::getenv("TMPDIR");
  // Falls back to /tmp when TMPDIR is unset or empty.
  return t && *t ? t : "/tmp";
}

// A file that cannot be opened yields an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// What a process that outlived its bound was doing: its command line (a
// child that never reached tzhost still shows the test program's) and, per
// thread, its state, where it sleeps in the kernel and its system call.
std::string process_state(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::string cmdline = read_file(proc + "/cmdline");
  for (char& c : cmdline)
    if (c == '\0') c = ' ';
  std::string out = "process " + std::to_string(pid) + ": " + cmdline + "\n";
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(proc + "/task", ec)) {
    const std::string dir = task.path().string();
    std::string stat = read_file(dir + "/stat");
    // The command name in stat sits in parentheses and may itself hold spaces or ')'. So the state
    // letter is taken two characters after the last ')'.
    const size_t name_end = stat.rfind(')');
    const std::string state = name_end != std::string::npos && name_end + 2 < stat.size() ? stat.substr(name_end + 2, 1) : "?";
    std::string syscall = read_file(dir + "/syscall");
    if (!syscall.empty() && syscall.back() == '\n') syscall.pop_back();
    out += "  thread " + task.path().filename().string() + " " + state + " wchan " + read_file(dir + "/wchan") +
           " syscall " + syscall + "\n";
  }
  return out;
}

}  // namespace

std::vector<std::string> HostRun::starting_with(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  return out;
}

bool HostRun::has_line(const std::string& line) const {
  for (const auto& l : lines)
    if (l == line) return true;
  return false;
}

std::string HostRun::joined() const {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  if (!err.empty()) s += "[stderr]\n" + err;
  return s;
}

TempDir::TempDir() {
  std::string pattern = temp_root() + "/tztest-XXXXXX";
  // On failure path_ stays empty, so path() gives "" and the destructor removes nothing.
  if (mkdtemp(&pattern[0])) path_ = pattern;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  if (ec) std::fprintf(stderr, "could not remove %s\n", path_.c_str());
}

HostRun run_tzhost(const std::string& script, const std::vector<std::string>& extra_args,
                   const std::vector<std::string>& env, int real_seconds, const std::string& working_dir) {
  HostRun result;
  TempDir dir;
  std::string script_path = dir.path() + "/script.txt";
  std::string out_path = dir.path() + "/out.txt";
  std::string err_path = dir.path() + "/err.txt";
  {
    std::ofstream s(script_path);
    s << script;
  }

  std::vector<std::string> args;
  // kTestEmulator ends with a null entry. When it is empty, argv[0] is tzhost itself.
  for (const char* const* a = kTestEmulator; *a; ++a) args.push_back(*a);
  args.push_back(TZHOST_PATH);
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  args.push_back(script_path);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  // Appended after the whole inherited environment, and for the child only.
  env_strings.insert(env_strings.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input comes from /dev/null, so any read by the child gets end of file at once.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  pid_t pid;
  // The return value is an error number, not errno. A path without a slash is searched for in
  // PATH.
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    result.err = std::string("cannot start tzhost: ") + std::strerror(rc);
    return result;
  }
  int status = 0;
  if (real_seconds > 0) {
    // The bound only tells a hang from a slow run: under an emulator (and
    // on a busy machine) the speech decoder alone can take a minute.
    if (kTestEmulator[0]) real_seconds *= 5;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(real_seconds);
    // WNOHANG returns 0 while the child runs, so this polls every 20 ms.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        result.timed_out = true;
        // The snapshot is taken before the kill, while the child's /proc entries still exist.
        result.err += "[killed after " + std::to_string(real_seconds) + " s] " + process_state(pid);
        kill(pid, SIGKILL);
        // Reaps the killed child, so none is left as a zombie and status holds the signal.
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  } else {
    waitpid(pid, &status, 0);
  }
  // A signal death is reported the way shells do it: SIGKILL (9) gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  std::istringstream out(read_file(out_path));
  std::string line;
  while (std::getline(out, line)) result.lines.push_back(line);
  // The child's own error output comes first, then any time-out report.
  result.err = read_file(err_path) + result.err;
  return result;
}

}  // namespace tztest
