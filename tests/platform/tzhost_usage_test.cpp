// What tzhost says when a command is given wrong, and how a script ends:
// a short message naming what works, help that succeeds, and the usual
// status for a script stopped by Ctrl-C.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_emulator.h"
#include "tzhost_run.h"

extern char** environ;

namespace {

size_t count_lines(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

TEST(TzhostUsage, WrongWordsSayWhatWorks) {
  struct Case {
    const char* script;
    int exit_code;
    std::vector<std::string> said;  // on stderr
    size_t most_lines;              // of stderr
  };
  const Case cases[] = {
      {"new animnode\nattrinfo 1\n", 1, {"attrinfo N NAME", "attrinfo 1 depthmap"}, 2},
      {"scene person 3 enter 0 2\n", 1, {"N is 1 .. 2, not \"3\""}, 2},
      {"scene person one enter 0 2\n", 1, {"N is 1 .. 2, not \"one\""}, 2},
      {"scene person 1 fly\n", 1, {"no person verb \"fly\"", "scene help"}, 2},
      {"scene nosuch\n", 1, {"no verb \"nosuch\""}, 2},
      {"scene person 1 enter 0\n", 1, {"scene person N enter X Z"}, 2},
      {"scene help\n", 0, {"scene person N enter X Z", "N is the person: 1 .. 2", "scene wall METRES"}, 100},
      {"machine help\n", 0, {"machine env"}, 100},
      {"searchpath /tmp/x\n", 1, {"\"/tmp/x\" is not a complete Windows folder", "Z:/tmp/x"}, 2},
      {"searchpath .\n", 1, {"\".\" is not a complete Windows folder", "C:/Grammars"}, 2},
      {"searchpath my\n", 1, {"\"my\" is not a complete Windows folder"}, 2},
      {"searchpath\n", 1, {"usage: searchpath FOLDER|clear"}, 2},
      {"searchpath Z:/tmp/x\nsearchpath C:\\\\Grammars\nsearchpath c:/\nsearchpath clear\n", 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const tztest::HostRun run = tztest::run_tzhost(c.script);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    for (const std::string& s : c.said) EXPECT_NE(run.err.find(s), std::string::npos) << run.err;
    EXPECT_LE(count_lines(run.err), c.most_lines) << run.err;
  }
}

// Ctrl-C while tzhost waits for the next line of a script read from its
// input: the boxes are freed, the temporary machine removed, and the status
// is the shell's for an interrupt.
TEST(TzhostUsage, CtrlCStopsTheScriptWithStatus130) {
  tztest::TempDir dir;
  const std::string out_path = dir.path() + "/out.txt", err_path = dir.path() + "/err.txt";
  const std::string tmp = dir.path() + "/tmp";
  std::filesystem::create_directories(tmp);
  int input[2];
  ASSERT_EQ(pipe(input), 0);

  std::vector<std::string> args;
  for (const char* const* a = kTestEmulator; *a; ++a) args.push_back(*a);
  args.push_back(TZHOST_PATH);
  args.push_back("-");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = {"TMPDIR=" + tmp};
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("TMPDIR=", 0) != 0) env_strings.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_addclose(&actions, input[1]);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  ASSERT_EQ(posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);

  const std::string script = "new animnode @name one\n1 getname\n";
  ASSERT_EQ(write(input[1], script.data(), script.size()), static_cast<ssize_t>(script.size()));
  auto read_file = [](const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  };
  // The box answered: the script runs and waits for its next line.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (read_file(out_path).find("#1 out0: name one") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(read_file(out_path).find("#1 out0: name one"), std::string::npos) << read_file(err_path);

  kill(pid, SIGINT);
  // Whether the interrupt came during the wait for input or just before it,
  // the end of the input lets the script end without a second line.
  close(input[1]);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (std::chrono::steady_clock::now() >= deadline) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "tzhost did not end";
  }
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_NE(read_file(err_path).find("tzhost: interrupted"), std::string::npos) << read_file(err_path);
  EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "the temporary machine was left behind";
}

}  // namespace
