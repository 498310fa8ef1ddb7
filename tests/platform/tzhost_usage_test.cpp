// What tzhost says when a command is given wrong, and how a script ends:
// a short message naming what works, help that succeeds, and the usual
// status for a script stopped by Ctrl-C.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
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
// the machine was left behind. Its standard output goes to a file, or to a
// pipe that the test can fill, after which tzhost's next line of output
// blocks until tzhost ends.
class SignalledHost {
 public:
  enum class Output { File, Pipe };
  explicit SignalledHost(Output output = Output::File) {
    std::filesystem::create_directories(tmp_);
    if (pipe(input_) != 0) return;
    if (output == Output::Pipe && pipe2(output_, O_CLOEXEC) != 0) return;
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
    if (output_[1] >= 0)
      posix_spawn_file_actions_adddup2(&actions, output_[1], 1);
    else
      posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(input_[0]);
    if (output_[0] >= 0) fcntl(output_[0], F_SETFL, O_NONBLOCK);
  }
  ~SignalledHost() {
    end_input();
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : output_)
      if (fd >= 0) close(fd);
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
  // True once standard error holds `text`.
  bool wait_for_error(const std::string& text) {
    while (err().find(text) == std::string::npos && !past_deadline())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return err().find(text) != std::string::npos;
  }
  // Fills the output pipe to the last byte: tzhost's next write of output
  // blocks. Written through a second opening of the pipe that does not
  // block, so that tzhost's own end still does.
  bool fill_output() {
    if (output_[1] < 0) return false;
    const int fd = open(("/proc/self/fd/" + std::to_string(output_[1])).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const std::string block(4096, '.');
    // A write of up to a pipe's atomic size goes in whole or not at all:
    // smaller ones fill what the larger ones left.
    for (size_t size = block.size(); size > 0; size /= 2)
      while (write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
      }
    const bool full = errno == EAGAIN;
    close(fd);
    return full;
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
  // What tzhost wrote to its output (from a pipe: what the test took so far).
  std::string out() {
    if (output_[0] < 0) return read_file(out_path_);
    char buf[4096];
    ssize_t n;
    while ((n = read(output_[0], buf, sizeof buf)) > 0) piped_.append(buf, static_cast<size_t>(n));
    return piped_;
  }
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
  int output_[2] = {-1, -1};
  std::string piped_;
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
// takes about two minutes of real time (113 s measured): Ctrl-C stops it
// within a step, after the line of the wait. The Ctrl-C is sent once a
// bang that only the wait delivers has come out: "open 1" comes out before
// tzhost reads the wait's line, and a Ctrl-C then stops it between lines.
TEST(TzhostUsage, CtrlCStopsALongWait) {
  SignalledHost host;
  ASSERT_TRUE(host.started());
  ASSERT_TRUE(host.send("new tz.orvane @soundinfooutput 2 @depthmap 1\n1 open\nevery 100 1 bang\nwait 86400000\n"));
  ASSERT_TRUE(host.wait_for_output("#1 out0: jit_matrix")) << host.err();
  host.signal(SIGINT);
  const int status = host.wait_end();
  ASSERT_NE(status, -1) << "the wait went on after Ctrl-C";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_NE(host.err().find("tzhost: interrupted after line 4"), std::string::npos) << host.err();
  EXPECT_NE(host.out().find("#1 out5: close 1"), std::string::npos) << host.out();
  EXPECT_TRUE(host.machine_removed()) << "the temporary machine was left behind";
}

// A second Ctrl-C, while tzhost frees the boxes after the first, ends it at
// once, as a kill does: the temporary machine is still removed once tzhost
// is gone, by the process tzhost forked at its start. The free is held
// there by tzhost's full output: freeing the open box posts its "close"
// line, which blocks, so tzhost itself never reaches the folder.
TEST(TzhostUsage, TheMachineIsRemovedWhenTzhostIsKilled) {
  for (int sig : {SIGINT, SIGKILL}) {
    SCOPED_TRACE(sig == SIGINT ? "a second Ctrl-C during the free" : "a kill");
    SignalledHost host(SignalledHost::Output::Pipe);
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.send("new tz.orvane @depthmap 1\n1 open\nwait 86400000\n"));
    ASSERT_TRUE(host.wait_for_output("#1 out5: open 1")) << host.err();
    if (sig == SIGINT) {
      ASSERT_TRUE(host.fill_output());
      host.signal(SIGINT);
      // Taken: the script stopped (in the wait, or before it when the
      // Ctrl-C came as tzhost read the wait's line) and the boxes are being
      // freed (blocked at the "close" line), so the next Ctrl-C is a second one.
      ASSERT_TRUE(host.wait_for_error("tzhost: interrupted after line ")) << host.err();
    }
    host.signal(sig);
    const int status = host.wait_end();
    ASSERT_NE(status, -1) << "tzhost did not end";
    if (sig == SIGINT) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << "status " << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    }
    EXPECT_TRUE(host.machine_removed()) << "the temporary machine was left behind";
  }
}

}  // namespace
