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
    std::string script;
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
      {"searchpath Q:/Grammars\n", 1, {"\"Q:/Grammars\" is on a drive this machine does not have"}, 2},
      {"searchpath Z:/tmp/tzhost-no-such-folder\n", 1, {"\"Z:/tmp/tzhost-no-such-folder\" does not exist"}, 2},
      {"searchpath C:/Grammars\n", 1, {"\"C:/Grammars\" does not exist"}, 2},
      {"searchpath Z:" TZHOST_PATH "\n", 1, {"is a file, not a folder"}, 2},
      {"searchpath Z:/tmp\nsearchpath C:\\\\Windows\\\\System32\nsearchpath c:/\nsearchpath clear\n", 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const tztest::HostRun run = tztest::run_tzhost(c.script);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    for (const std::string& s : c.said) EXPECT_NE(run.err.find(s), std::string::npos) << run.err;
    EXPECT_LE(count_lines(run.err), c.most_lines) << run.err;
  }
}

// The commands a script can use, without the one tzhost runs itself at the
// end of a script.
TEST(TzhostUsage, HelpListsTheScriptCommands) {
  const tztest::HostRun run = tztest::run_tzhost("", {"--help"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  for (const char* command : {"searchpath FOLDER|clear", "wait MS", "speech ", "scene VERB"})
    EXPECT_NE(run.err.find(command), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("__"), std::string::npos) << run.err;
}

// tzhost started on a script fed through a pipe, with its temporary
// machine in a folder of the test's own, so that the test can see whether
// the machine was left behind.
class SignalledHost {
 public:
  SignalledHost() {
    std::filesystem::create_directories(tmp_);
    if (pipe(input_) != 0) return;
    std::vector<std::string> args;
    for (const char* const* a = kTestEmulator; *a; ++a) args.push_back(*a);
    args.push_back(TZHOST_PATH);
    args.push_back("-");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_strings = {"TMPDIR=" + tmp_};
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("TMPDIR=", 0) != 0) env_strings.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input_[0], 0);
    posix_spawn_file_actions_addclose(&actions, input_[1]);
    posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(input_[0]);
  }
  ~SignalledHost() {
    end_input();
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  bool send(const std::string& script) {
    return write(input_[1], script.data(), script.size()) == static_cast<ssize_t>(script.size());
  }
  void end_input() {
    if (input_[1] >= 0) close(input_[1]);
    input_[1] = -1;
  }
  // True once standard output holds `line`.
  bool wait_for_output(const std::string& line) {
    while (out().find(line) == std::string::npos && !past_deadline())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return out().find(line) != std::string::npos;
  }
  void signal(int sig) { kill(pid_, sig); }
  // The wait status, or -1 when tzhost did not end by the deadline.
  int wait_end() {
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (past_deadline()) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ended_ = true;
    return status;
  }
  // True once the machine folder is gone.
  bool machine_removed() {
    while (!std::filesystem::is_empty(tmp_) && !past_deadline())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return std::filesystem::is_empty(tmp_);
  }
  std::string out() const { return read_file(out_path_); }
  std::string err() const { return read_file(err_path_); }

 private:
  static std::string read_file(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  bool past_deadline() const { return std::chrono::steady_clock::now() >= deadline_; }

  tztest::TempDir dir_;
  const std::string out_path_ = dir_.path() + "/out.txt", err_path_ = dir_.path() + "/err.txt";
  const std::string tmp_ = dir_.path() + "/tmp";
  const std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int input_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool ended_ = false;
};

// Ctrl-C while tzhost waits for the next line of a script read from its
// input: the boxes are freed, the temporary machine removed, and the status
// is the shell's for an interrupt.
TEST(TzhostUsage, CtrlCStopsTheScriptWithStatus130) {
  SignalledHost host;
  ASSERT_TRUE(host.started());
  ASSERT_TRUE(host.send("new animnode @name one\n1 getname\n"));
  // The box answered: the script runs and waits for its next line.
  ASSERT_TRUE(host.wait_for_output("#1 out0: name one")) << host.err();
  host.signal(SIGINT);
  // Whether the interrupt came during the wait for input or just before it,
  // the end of the input lets the script end without a second line.
  host.end_input();
  const int status = host.wait_end();
  ASSERT_NE(status, -1) << "tzhost did not end";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_NE(host.err().find("tzhost: interrupted"), std::string::npos) << host.err();
  EXPECT_TRUE(host.machine_removed()) << "the temporary machine was left behind";
}

// A wait of a day of machine time with the sound worker's 16 ms frames
// takes hours of real time: Ctrl-C stops it within a step, after the line
// of the wait.
TEST(TzhostUsage, CtrlCStopsALongWait) {
  SignalledHost host;
  ASSERT_TRUE(host.started());
  ASSERT_TRUE(host.send("new tz.orvane @soundinfooutput 2\n1 open\nwait 86400000\n"));
  ASSERT_TRUE(host.wait_for_output("#1 out5: open 1")) << host.err();
  host.signal(SIGINT);
  const int status = host.wait_end();
  ASSERT_NE(status, -1) << "the wait went on after Ctrl-C";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_NE(host.err().find("tzhost: interrupted after line 3"), std::string::npos) << host.err();
  EXPECT_NE(host.out().find("#1 out5: close 1"), std::string::npos) << host.out();
  EXPECT_TRUE(host.machine_removed()) << "the temporary machine was left behind";
}

// A second Ctrl-C ends tzhost at once, by the signal, as a kill does: the
// temporary machine is still removed once tzhost is gone.
TEST(TzhostUsage, TheMachineIsRemovedWhenTzhostIsKilled) {
  for (int sig : {SIGINT, SIGKILL}) {
    SCOPED_TRACE(sig);
    SignalledHost host;
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.send("new animnode @name one\n1 getname\n"));
    ASSERT_TRUE(host.wait_for_output("#1 out0: name one")) << host.err();
    if (sig == SIGINT) host.signal(SIGINT);  // the first: tzhost stops after its line
    host.signal(sig == SIGINT ? SIGINT : SIGKILL);
    const int status = host.wait_end();
    ASSERT_NE(status, -1) << "tzhost did not end";
    EXPECT_TRUE(host.machine_removed()) << "the temporary machine was left behind";
  }
}

}  // namespace
