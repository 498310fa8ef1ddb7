#include "common/refcounted.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tracking/holt_array_filter.h"
#include "tracking/holt_joint_filter.h"

namespace {

// Counts its own destructions so the tests can see when Release frees it.
class Probe : public RefCounted {
 public:
  explicit Probe(std::atomic<int>* destroyed) : destroyed_(destroyed) {}

 private:
  ~Probe() override { destroyed_->fetch_add(1); }
  std::atomic<int>* destroyed_;
};

const IID kSomeOtherIid = {
    0x6f2a1c3e, 0x1b2d, 0x4e5f, {0x9a, 0x8b, 0x7c, 0x6d, 0x5e, 0x4f, 0x3a, 0x2b}};

TEST(RefCounted, StartsAtOneAndLastReleaseDestroys) {
  std::atomic<int> destroyed{0};
  Probe* probe = new Probe(&destroyed);
  EXPECT_EQ(probe->AddRef(), 2u);
  EXPECT_EQ(probe->Release(), 1u);
  EXPECT_EQ(destroyed.load(), 0);
  EXPECT_EQ(probe->Release(), 0u);
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(RefCounted, QueryInterfaceAnswersOnlyIUnknown) {
  std::atomic<int> destroyed{0};
  Probe* probe = new Probe(&destroyed);

  EXPECT_EQ(probe->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);

  void* out = probe;  // must be cleared on failure
  EXPECT_EQ(probe->QueryInterface(kSomeOtherIid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);

  // Neither failure took a reference.
  EXPECT_EQ(probe->AddRef(), 2u);
  EXPECT_EQ(probe->Release(), 1u);

  out = nullptr;
  ASSERT_EQ(probe->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<IUnknown*>(probe));
  EXPECT_EQ(probe->AddRef(), 3u);  // creator's, the query's, this one

  EXPECT_EQ(probe->Release(), 2u);
  EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 1u);
  EXPECT_EQ(destroyed.load(), 0);
  EXPECT_EQ(probe->Release(), 0u);
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(RefCounted, ConcurrentAddRefReleaseDestroysExactlyOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  std::atomic<int> destroyed{0};
  std::atomic<int> zero_results{0};
  Probe* probe = new Probe(&destroyed);

  // Each thread owns one reference and gives it up last; the creator's own
  // reference goes while the threads are still running.
  for (int i = 0; i < kThreads; ++i) probe->AddRef();
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        probe->AddRef();
        if (probe->Release() == 0) zero_results.fetch_add(1);
      }
      if (probe->Release() == 0) zero_results.fetch_add(1);
    });
  }
  go.store(true);
  if (probe->Release() == 0) zero_results.fetch_add(1);
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_EQ(zero_results.load(), 1);
}

// The filters use the base unchanged: they start at 1, answer IUnknown and
// free themselves (the sanitizer build reports a leak or double free).
template <typename Filter>
class RefCountedFilter : public ::testing::Test {};
using FilterTypes = ::testing::Types<HoltDoubleExpFilterJoints, HoltDoubleExpFilterArray>;
TYPED_TEST_SUITE(RefCountedFilter, FilterTypes);

TYPED_TEST(RefCountedFilter, AnswersIUnknownAndReleasesItself) {
  TypeParam* filter = new TypeParam();
  void* out = nullptr;
  ASSERT_EQ(filter->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<IUnknown*>(filter));
  EXPECT_EQ(filter->QueryInterface(kSomeOtherIid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(filter->Release(), 1u);
  EXPECT_EQ(filter->Release(), 0u);
}

}  // namespace
