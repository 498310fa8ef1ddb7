// Waits that only machine time can end while a thread blocks on a lock or a
// join. On the real platform each shape only pauses; under machine time the
// clock moves time on for the sleeper, in its fixed order, so the same
// output comes every run. And one SetEvent on an auto-reset event releases
// the first waiter by turn, whatever order the threads wake in.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tz_max.h"
#include "tz_windows.h"
#include "tzsim/clock.h"

namespace {

// A shape that hung used to hang for ever; this ends the program with its
// name instead, long after any shape that works has ended.
class HangGuard {
 public:
  explicit HangGuard(std::string name) : name_(std::move(name)), thread_([this] { watch(); }) {}
  ~HangGuard() {
    {
      std::lock_guard<std::mutex> g(lock_);
      done_ = true;
    }
    ended_.notify_all();
    thread_.join();
  }

 private:
  void watch() {
    std::unique_lock<std::mutex> g(lock_);
    if (ended_.wait_for(g, std::chrono::seconds(60), [this] { return done_; })) return;
    // Standard output: standard error is being captured.
    std::printf("machine wait shape \"%s\" never ended\n", name_.c_str());
    std::fflush(stdout);
    std::_Exit(1);
  }

  std::string name_;
  std::mutex lock_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};

// What the threads of a shape did, one entry each time, with the machine time.
// Machine time runs the workers one at a time, but that order is the
// simulation's, not an ordering the platform promises: the log has a lock.
struct WaitsLog {
  std::mutex lock;
  std::string text;
  void say(const char* what) {
    const std::string line = std::string(what) + " " + std::to_string(tzsim::clock::now_ms()) + "\n";
    std::lock_guard<std::mutex> g(lock);
    text += line;
  }
};

struct WaitsShape {
  t_systhread_mutex lock = nullptr;
  std::atomic<bool> stop{false};
  WaitsLog log;
};

using WaitsEntry = void* (*)(WaitsShape*);

t_systhread start_worker(WaitsShape& shape, WaitsEntry entry) {
  t_systhread thread = nullptr;
  EXPECT_EQ(systhread_create(reinterpret_cast<method>(entry), &shape, 0, 0, 0, &thread), MAX_ERR_NONE);
  return thread;
}

void* hold_across_sleep(WaitsShape* shape) {
  systhread_mutex_lock(shape->lock);
  shape->log.say("holder takes the lock");
  Sleep(10);
  shape->log.say("holder lets go");
  systhread_mutex_unlock(shape->lock);
  return nullptr;
}

void* take_after_holder(WaitsShape* shape) {
  Sleep(5);
  shape->log.say("second worker waits");
  systhread_mutex_lock(shape->lock);
  shape->log.say("second worker takes the lock");
  systhread_mutex_unlock(shape->lock);
  return nullptr;
}

void* poll_stop(WaitsShape* shape) {
  while (!shape->stop) Sleep(28);
  shape->log.say("poller stops");
  return nullptr;
}

struct WaitsCase {
  const char* name;
  std::function<void(WaitsShape&)> main;
  const char* said;
};

TEST(MachineTimeThreads, LocksAndJoinsMoveMachineTimeForTheSleeper) {
  const WaitsCase cases[] = {
      {"the main thread takes a lock a worker holds across Sleep",
       [](WaitsShape& shape) {
         t_systhread holder = start_worker(shape, hold_across_sleep);
         tzsim::clock::advance(0);
         systhread_mutex_lock(shape.lock);
         shape.log.say("main takes the lock");
         systhread_mutex_unlock(shape.lock);
         systhread_join(holder, nullptr);
       },
       "holder takes the lock 0\nholder lets go 10\nmain takes the lock 10\n"},
      {"a second worker takes a lock a worker holds across Sleep",
       [](WaitsShape& shape) {
         t_systhread holder = start_worker(shape, hold_across_sleep);
         t_systhread second = start_worker(shape, take_after_holder);
         EXPECT_TRUE(tzsim::clock::advance(20));
         systhread_join(holder, nullptr);
         systhread_join(second, nullptr);
       },
       "holder takes the lock 0\nsecond worker waits 5\nholder lets go 10\nsecond worker takes the lock 10\n"},
      {"the main thread joins a worker that polls a stop flag",
       [](WaitsShape& shape) {
         t_systhread poller = start_worker(shape, poll_stop);
         EXPECT_TRUE(tzsim::clock::advance(30));
         shape.stop = true;
         systhread_join(poller, nullptr);
         shape.log.say("joined");
       },
       "poller stops 56\njoined 56\n"},
  };
  tzsim::clock::set_main_thread_here();
  tzsim::clock::set_idle_bound_ms(1500);
  for (const WaitsCase& c : cases) {
    SCOPED_TRACE(c.name);
    tzsim::clock::reset();
    WaitsShape shape;
    ASSERT_EQ(systhread_mutex_new(&shape.lock, SYSTHREAD_MUTEX_NORMAL), MAX_ERR_NONE);
    testing::internal::CaptureStderr();
    {
      HangGuard guard(c.name);
      c.main(shape);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(shape.log.text, c.said);
    EXPECT_EQ(tzsim::clock::stalled_steps(), 0u);
    EXPECT_EQ(tzsim::clock::registered_workers(), 0u);
    systhread_mutex_free(shape.lock);
  }
  tzsim::clock::set_idle_bound_ms(120000);
}

// Two workers wait on one auto-reset event; one SetEvent releases the first
// by turn, the second the other. The signal is taken at the turn, not when a
// woken thread first looks at it, so the order the threads wake in (left to
// the operating system) cannot choose. Rounds, since a wrong choice is a coin
// toss in each.
TEST(MachineTimeThreads, OneSetEventReleasesTheFirstWaiterByTurn) {
  tzsim::clock::set_main_thread_here();
  tzsim::clock::reset();
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::mutex released_lock;  // the clock's turns are no ordering of their own
    std::vector<int> released;
    auto released_now = [&] {
      std::lock_guard<std::mutex> g(released_lock);
      return released;
    };
    std::vector<std::thread> threads;
    std::vector<uint64_t> tickets;
    for (int waiter = 1; waiter <= 2; ++waiter) {
      const uint64_t ticket = tzsim::clock::expect_worker();
      tickets.push_back(ticket);
      threads.emplace_back([ticket, waiter, event, &released, &released_lock] {
        tzsim::clock::WorkerScope worker(tzsim::clock::kAdopt, ticket);
        if (WaitForSingleObject(event, INFINITE) != WAIT_OBJECT_0) return;
        std::lock_guard<std::mutex> g(released_lock);
        released.push_back(waiter);
      });
    }
    ASSERT_TRUE(tzsim::clock::wait_idle(10000));
    SetEvent(event);
    ASSERT_TRUE(tzsim::clock::wait_idle(10000));
    EXPECT_EQ(released_now(), std::vector<int>{1});
    SetEvent(event);
    for (uint64_t t : tickets) tzsim::clock::wait_worker_ended(t);
    for (auto& t : threads) t.join();
    EXPECT_EQ(released_now(), (std::vector<int>{1, 2}));
    CloseHandle(event);
  }
}

}  // namespace
