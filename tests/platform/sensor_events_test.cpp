// Events and waits of the Windows subset.
#include <gtest/gtest.h>

#include <thread>

#include "tz_windows.h"
#include "tzsim/events.h"

namespace {

// Counts open event handles before and after each test. Every event a test creates must be closed
// again, or TearDown fails.
class Events : public ::testing::Test {
 protected:
  void SetUp() override { before_ = tzsim::open_event_handles(); }
  void TearDown() override { EXPECT_EQ(tzsim::open_event_handles(), before_); }

 private:
  size_t before_ = 0;
};

// Waits on a manual-reset event do not consume its signal; only ResetEvent clears it. The 1 ms
// wait after the reset times out.
TEST_F(Events, ManualResetStaysSignalledUntilReset) {
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(e));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(e));
  EXPECT_EQ(WaitForSingleObject(e, 1), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(e));
}

// Created signalled (initial state TRUE), so the first wait consumes the signal and the second
// times out. Setting is a flag, not a count.
TEST_F(Events, AutoResetReleasesOneWait) {
  HANDLE e = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(e));
  EXPECT_TRUE(SetEvent(e));  // setting twice still releases one wait
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(e));
}

// The setter may run before or after the wait starts, and either way the wait returns
// WAIT_OBJECT_0. The join comes before CloseHandle so the thread never uses a closed handle.
TEST_F(Events, InfiniteWaitEndsWhenAnotherThreadSets) {
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(e, nullptr);
  std::thread setter([e] { SetEvent(e); });
  EXPECT_EQ(WaitForSingleObject(e, INFINITE), WAIT_OBJECT_0);
  setter.join();
  EXPECT_TRUE(CloseHandle(e));
}

// A wait for any event returns WAIT_OBJECT_0 plus the lowest index that is signalled. With both
// events set, index 0 (stop) wins, and frame keeps its signal.
TEST_F(Events, WaitForAnyGivesTheFirstSignalledInArrayOrder) {
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE frame = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE both[] = {stop, frame};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
  SetEvent(frame);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  // The auto-reset event was consumed by that wait.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
  SetEvent(frame);
  SetEvent(stop);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0);
  // Reporting the stop event left the frame event signalled.
  EXPECT_EQ(WaitForSingleObject(frame, 0), WAIT_OBJECT_0);
  CloseHandle(stop);
  CloseHandle(frame);
}

// A wait for all events succeeds only when every event is signalled, and only then consumes the
// auto-reset events. The check on a itself consumes a's signal, which is why a is set again before
// both are waited on together.
TEST_F(Events, WaitForAllNeedsEveryEventAndConsumesOnlyThen) {
  HANDLE a = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE b = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE both[] = {a, b};
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);  // not consumed by the failed wait
  SetEvent(a);
  SetEvent(b);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
  CloseHandle(a);
  CloseHandle(b);
}

// After the first close, the handle is dead. A second close fails with ERROR_INVALID_HANDLE, set
// and reset fail, and waits return WAIT_FAILED. Null handles, INVALID_HANDLE_VALUE, a count of 0
// and a null array also give WAIT_FAILED. Named events are refused with nullptr, so nothing is
// left for TearDown to count.
TEST_F(Events, BadHandlesAndArgumentsFailWithoutHarm) {
  HANDLE e = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(CloseHandle(e));
  EXPECT_FALSE(CloseHandle(e));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetEvent(e));
  EXPECT_FALSE(ResetEvent(e));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForSingleObject(nullptr, INFINITE), WAIT_FAILED);
  EXPECT_EQ(WaitForSingleObject(INVALID_HANDLE_VALUE, 0), WAIT_FAILED);
  HANDLE none[1] = {nullptr};
  EXPECT_EQ(WaitForMultipleObjects(0, none, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(1, nullptr, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"named"), nullptr);
}

}  // namespace
