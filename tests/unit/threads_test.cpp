// Boxes driven as the host drives them: `bang` from a scheduler thread
// while the main thread opens, closes, sets attributes, sends coordinate
// messages and frees. Meant for the ThreadSanitizer build; in the others it
// checks that nothing is lost, leaked or left running.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "open_fixture.h"
#include "tzsim/clock.h"
#include "tzsim/speech.h"

namespace {

class Threads : public OpenFixture {
 protected:
  // Outlets are called from the scheduler threads too: count the answers
  // under a lock instead of keeping them.
  void SetUp() override {
    OpenFixture::SetUp();
    tzhost_api::set_outlet_sink([this](t_object*, long, t_symbol* s, long, const t_atom*) {
      std::lock_guard<std::mutex> lock(outlets_mutex_);
      if (s && std::strcmp(s->s_name, "close") == 0) ++closes_;
      if (s && std::strncmp(s->s_name, "/speech/", 8) == 0) ++speech_;
      if (s && std::strcmp(s->s_name, "speech") == 0) ++speech_;
    });
  }

  void TearDown() override {
    stop_bangs();
    OpenFixture::TearDown();
    EXPECT_EQ(tzhost_api::unjoined_host_thread_count(), 0u);
  }

  // A scheduler thread sending `bang` to the box until stopped.
  void start_bangs(t_max_jit_tz_orvane* x) {
    schedulers_.emplace_back([this, x] {
      while (!stop_.load()) {
        tzhost_api::box_message(&x->ob, gensym("bang"), 0, nullptr);
        bangs_.fetch_add(1);
        std::this_thread::yield();
      }
    });
  }
  void stop_bangs() {
    stop_.store(true);
    for (std::thread& t : schedulers_) t.join();
    schedulers_.clear();
    stop_.store(false);
  }

  // As a patch sends it on the main thread: queued, then run.
  void send(t_max_jit_tz_orvane* x, const char* selector, std::vector<t_atom> args = {}) {
    tzhost_api::box_message(&x->ob, gensym(selector), static_cast<long>(args.size()), args.empty() ? nullptr : args.data());
    tzhost_api::run_low_priority_queue();
  }
  static t_atom number(double v) {
    t_atom a;
    atom_setfloat(&a, v);
    return a;
  }

  std::atomic<long> bangs_{0};
  std::mutex outlets_mutex_;
  long closes_ = 0;
  long speech_ = 0;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> schedulers_;
};

#if defined(__i386__)
constexpr int kCycles = 4;  // under the emulator
#else
constexpr int kCycles = 12;
#endif

TEST_F(Threads, BangRacesOpenCloseSettersAndCoordinateMessages) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  send(x, "colormap", {number(1)});
  send(x, "skeleton", {number(1)});
  start_bangs(x);
  for (int i = 0; i < kCycles; ++i) {
    send(x, "open");
    send(x, "align", {number(i % 3)});
    send(x, "smoothing", {number(0.5), number(0.5), number(0.5), number(0.05), number(0.04)});
    send(x, "rotatexyz", {number(i * 10), number(0), number(5)});
    send(x, "depthtoskel", {number(256), number(212), number(1500)});
    send(x, "pixeltoskel", {number(10), number(10), number(800), number(500), number(400), number(2000)});
    send(x, "skeltodepth", {number(0.1), number(0.2), number(1.5)});
    send(x, "skeltocolor", {number(0.1), number(0.2), number(1.5)});
    send(x, "depthtocolor", {number(256), number(212), number(1500)});
    send(x, "playermap", {number(i % 2)});
    send(x, "close");
  }
  send(x, "open");
  stop_bangs();
  EXPECT_GT(bangs_.load(), 0);
  free_box(x);
}

TEST_F(Threads, WorkersStartAndStopWhileBangsRun) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  send(x, "faces", {number(1)});
  send(x, "soundinfooutput", {number(2)});
  start_bangs(x);
  for (int i = 0; i < kCycles; ++i) {
    send(x, "open");
    send(x, "facesuausmooth", {number(0.5), number(0.5), number(0.5), number(0.05), number(0.04)});
    send(x, "close");
  }
  stop_bangs();
  EXPECT_EQ(tzhost_api::unjoined_host_thread_count(), 0u);
  free_box(x);
}

TEST_F(Threads, TwoBoxesShareTheSensorFromTwoThreads) {
  t_max_jit_tz_orvane* a = make_box();
  t_max_jit_tz_orvane* b = make_box();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  send(b, "irmap", {number(1)});
  start_bangs(a);
  start_bangs(b);
  for (int i = 0; i < kCycles; ++i) {
    send(a, "open");
    send(b, "open");
    send(i % 2 ? a : b, "close");
    send(i % 2 ? b : a, "close");
  }
  stop_bangs();
  free_box(a);
  free_box(b);
}

// The host stops delivering to a box before freeing it; a box sharing the
// sensor holder keeps getting its bangs meanwhile.
TEST_F(Threads, FreeingOneBoxWhileAnotherBangs) {
  t_max_jit_tz_orvane* a = make_box();
  ASSERT_NE(a, nullptr);
  send(a, "open");
  start_bangs(a);
  for (int i = 0; i < kCycles; ++i) {
    t_max_jit_tz_orvane* b = make_box();
    ASSERT_NE(b, nullptr);
    send(b, "open");
    if (i % 2) send(b, "close");
    free_box(b);
  }
  stop_bangs();
  free_box(a);
}

// The speech worker makes its messages while the patch changes their form
// and the confidence filter: the worker reads both without the box lock.
TEST_F(Threads, SpeechSettingsChangeWhileTheWorkerMakesMessages) {
  tztest::TempDir grammars;
  std::ofstream(grammars.path() + "/colours.grxml")
      << "<grammar version=\"1.0\" root=\"colour\" xmlns=\"http://www.w3.org/2001/06/grammar\">"
         "<rule id=\"colour\" scope=\"public\"><one-of><item><tag>RED</tag>red</item></one-of></rule></grammar>";
  tzhost_api::add_search_path("Z:" + grammars.path());
  tzsim::speech::InstalledRecognizer scripted;
  scripted.name = "scripted en-US";
  scripted.locale = "en-US";
  scripted.language = 0x409;
  tzsim::speech::set_recognizers({scripted});

  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  t_atom grammar;
  atom_setsym(&grammar, gensym("colours.grxml"));
  send(x, "speech", {number(2)});
  send(x, "grammarfile", {grammar});
  send(x, "open");
  ASSERT_EQ(tzsim::speech::listening_recognizers(), 1u);
  std::atomic<bool> done{false};
  std::thread speaker([&] {
    for (int i = 0; i < kCycles * 20; ++i) {
      tzsim::speech::script_result("red", i % 3 - 1, 0.5f);
      tzsim::speech::script_interference(1);
    }
    done.store(true);
  });
  for (int i = 0; !done.load() || i < kCycles; ++i) {
    send(x, "skeletonformat", {number(i % 2)});
    send(x, "speechconf", {number(i % 3)});
  }
  speaker.join();
  tzsim::clock::wait_idle(10000);
  tzhost_api::run_low_priority_queue();
  send(x, "close");
  {
    std::lock_guard<std::mutex> lock(outlets_mutex_);
    EXPECT_GT(speech_, 0);
  }
  free_box(x);
  tzsim::speech::reset();
  tzhost_api::clear_search_path();
}

}  // namespace
