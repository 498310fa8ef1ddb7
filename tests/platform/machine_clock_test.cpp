// Machine time: what moves it, what waits for it, and advancing in steps
// that let every registered worker run at each of its own times.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tz_host_control.h"
#include "tz_max.h"
#include "tz_windows.h"
#include "tzsim/clock.h"

namespace {

class MachineClock : public ::testing::Test {
 protected:
  void SetUp() override {
    tzsim::clock::set_main_thread_here();
    tzsim::clock::reset();
  }
};

TEST_F(MachineClock, SleepOnTheMainThreadMovesTimeAndTheTickCounters) {
  DWORD ticks = GetTickCount();
  Sleep(500);
  EXPECT_EQ(tzsim::clock::now_ms(), 500u);
  EXPECT_EQ(GetTickCount() - ticks, 500u);
  EXPECT_EQ(tzhost_api::host_clock_ms(), 500);
  tzhost_api::advance_host_clock(20);
  EXPECT_EQ(tzsim::clock::now_ms(), 520u);
  systhread_sleep(30);
  EXPECT_EQ(tzsim::clock::now_ms(), 550u);
}

// A worker polls on a 28 ms wait, as the face and sound workers do.
struct Poller {
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> polls{0};
  std::vector<uint64_t> times;
  std::thread thread;
  uint64_t ticket = tzsim::clock::expect_worker();

  Poller() {
    thread = std::thread([this] {
      tzsim::clock::WorkerScope worker(tzsim::clock::kAdopt, ticket);
      while (WaitForSingleObject(stop, 28) == WAIT_TIMEOUT) {
        times.push_back(tzsim::clock::now_ms());
        ++polls;
      }
    });
  }
  ~Poller() {
    SetEvent(stop);
    // Its last turn comes while the join waits in machine time.
    tzsim::clock::wait_worker_ended(ticket);
    thread.join();
    CloseHandle(stop);
  }
};

TEST_F(MachineClock, AdvanceRunsAWorkerAtEachOfItsDeadlinesAndWaitsForIt) {
  Poller p;
  ASSERT_TRUE(tzsim::clock::wait_idle(10000));
  EXPECT_EQ(p.polls.load(), 0);
  ASSERT_TRUE(tzsim::clock::advance(280));
  // Once advance returns the worker has polled at 28, 56, ..., 280.
  ASSERT_EQ(p.polls.load(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(p.times[i], uint64_t(28 * (i + 1)));
  ASSERT_TRUE(tzsim::clock::advance(27));
  EXPECT_EQ(p.polls.load(), 10);
  EXPECT_EQ(tzsim::clock::registered_workers(), 1u);
  EXPECT_EQ(tzsim::clock::idle_workers(), 1u);
}

TEST_F(MachineClock, OtherThreadsSleepUntilMachineTimePassesTheirDeadline) {
  std::atomic<bool> woke{false};
  tzsim::clock::expect_worker();
  std::thread sleeper([&] {
    tzsim::clock::WorkerScope worker(tzsim::clock::kAdopt);
    Sleep(50);
    woke = true;
  });
  ASSERT_TRUE(tzsim::clock::advance(49));
  EXPECT_FALSE(woke.load());
  ASSERT_TRUE(tzsim::clock::advance(1));
  EXPECT_TRUE(woke.load());
  sleeper.join();
}

TEST_F(MachineClock, ATimedWaitOnTheMainThreadAdvancesUntilItsEventFires) {
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  tzsim::clock::add_timer(100, 0, [e](uint64_t) { SetEvent(e); });
  EXPECT_EQ(WaitForSingleObject(e, 1000), WAIT_OBJECT_0);
  EXPECT_EQ(tzsim::clock::now_ms(), 100u);
  EXPECT_EQ(WaitForSingleObject(e, 40), WAIT_TIMEOUT);
  EXPECT_EQ(tzsim::clock::now_ms(), 140u);
  CloseHandle(e);
}

TEST_F(MachineClock, PeriodicTimersRunAtTheirMachineTimes) {
  std::vector<uint64_t> due;
  uint64_t id = tzsim::clock::add_timer(16, 16, [&](uint64_t t) { due.push_back(t); });
  tzsim::clock::advance(50);
  tzsim::clock::remove_timer(id);
  tzsim::clock::advance(50);
  EXPECT_EQ(due, (std::vector<uint64_t>{16, 32, 48}));
}

TEST_F(MachineClock, HostThreadsAreWorkersAndTheirSleepsWaitForMachineTime) {
  struct Arg {
    std::atomic<int> rounds{0};
    std::atomic<bool> stop{false};
  } arg;
  auto entry = [](Arg* a) -> void* {
    while (!a->stop) {
      systhread_sleep(10);
      ++a->rounds;
    }
    return nullptr;
  };
  t_systhread thread = nullptr;
  ASSERT_EQ(systhread_create(reinterpret_cast<method>(+entry), &arg, 0, 0, 0, &thread), MAX_ERR_NONE);
  tzsim::clock::wait_idle(10000);
  EXPECT_EQ(tzsim::clock::registered_workers(), 1u);
  tzsim::clock::advance(100);
  EXPECT_EQ(arg.rounds.load(), 10);
  arg.stop = true;
  tzsim::clock::advance(10);
  systhread_join(thread, nullptr);
  EXPECT_EQ(tzsim::clock::registered_workers(), 0u);
}

TEST_F(MachineClock, ABusyWorkerMakesAdvanceGiveUpAfterTheRealTimeBound) {
  std::atomic<bool> stop{false};
  tzsim::clock::expect_worker();
  std::thread busy([&] {
    tzsim::clock::WorkerScope worker(tzsim::clock::kAdopt);
    while (!stop) std::this_thread::yield();
  });
  tzsim::clock::set_idle_bound_ms(50);
  EXPECT_FALSE(tzsim::clock::advance(10));
  EXPECT_EQ(tzsim::clock::now_ms(), 10u);
  EXPECT_GE(tzsim::clock::stalled_steps(), 1u);
  stop = true;
  busy.join();
  tzsim::clock::set_idle_bound_ms(10000);
}

// A join has no machine deadline to end it: a worker busy past the bound is
// reported once on standard error (and counted), and the join still ends
// when the worker does. The worker stays busy until three bounds passed.
TEST_F(MachineClock, AJoinReportsAWorkerBusyPastTheRealTimeBoundOnce) {
  const uint64_t ticket = tzsim::clock::expect_worker();
  std::thread busy([ticket] {
    tzsim::clock::WorkerScope worker(tzsim::clock::kAdopt, ticket);
    while (tzsim::clock::stalled_steps() < 3) std::this_thread::yield();
  });
  tzsim::clock::set_idle_bound_ms(20);
  testing::internal::CaptureStderr();
  tzsim::clock::wait_worker_ended(ticket);
  const std::string said = testing::internal::GetCapturedStderr();
  busy.join();
  tzsim::clock::set_idle_bound_ms(10000);
  EXPECT_GE(tzsim::clock::stalled_steps(), 3u);
  const std::string line = "machine clock: 1 of 1 workers still busy after 20 ms of real time, at machine time 0\n";
  EXPECT_EQ(said, line);
}

// Workers that fall due at one instant run one at a time, in a fixed order:
// the timers of the instant first, then the runtime workers in the order
// they were registered (one woken by another in the same instant included),
// the host's scheduler threads last.
TEST_F(MachineClock, OneInstantIsServedInAFixedOrderOneWorkerAtATime) {
  std::vector<std::string> order;  // no lock of its own: workers never overlap
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  auto run = [&](const char* name) {
    if (++inside != 1) overlapped = true;
    for (int i = 0; i < 200; ++i) std::this_thread::yield();  // room for another to slip in
    order.push_back(name);
    --inside;
  };
  HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::vector<std::thread> threads;
  std::vector<uint64_t> tickets;
  auto start = [&](tzsim::clock::Group group, std::function<void()> body) {
    uint64_t ticket = tzsim::clock::expect_worker();
    tickets.push_back(ticket);
    threads.emplace_back([ticket, group, body] {
      tzsim::clock::WorkerScope worker(tzsim::clock::kAdopt, ticket, group);
      body();
    });
  };
  using tzsim::clock::Group;
  start(Group::Scheduler, [&] {
    Sleep(10);
    run("bang");
  });
  start(Group::Runtime, [&] {
    WaitForSingleObject(wake, INFINITE);
    run("woken");
  });
  start(Group::Runtime, [&] {
    Sleep(10);
    run("first");
    SetEvent(wake);
  });
  start(Group::Runtime, [&] {
    Sleep(10);
    run("second");
  });
  tzsim::clock::add_timer(10, 0, [&](uint64_t) { run("timer"); });
  ASSERT_TRUE(tzsim::clock::advance(10));
  for (uint64_t t : tickets) tzsim::clock::wait_worker_ended(t);
  for (auto& t : threads) t.join();
  CloseHandle(wake);
  EXPECT_FALSE(overlapped.load());
  EXPECT_EQ(order, (std::vector<std::string>{"timer", "first", "woken", "second", "bang"}));
}

}  // namespace
