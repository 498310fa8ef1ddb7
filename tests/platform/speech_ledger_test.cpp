// The speech platform's ledger: objects stay behind as tombstones once
// freed, so a late Release, AddRef or call is reported, not a crash.
#include <string>

#include "machine_fixture.h"
#include "speech/sapi.h"
#include "tzsim/speech.h"

namespace tzplatform {
namespace {

// The ledger is reset both before and after each test, and COM is initialised multithreaded around
// it.
class SpeechLedger : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    tzsim::speech::reset();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  }
  void TearDown() override {
    CoUninitialize();
    tzsim::speech::reset();
  }
  // True when any recorded ledger problem contains what as a substring. Callers pass only the text
  // before the '#', since an instance number follows it.
  static bool problem_mentions(const std::string& what) {
    for (const std::string& p : tzsim::speech::ledger_problems())
      if (p.find(what) != std::string::npos) return true;
    return false;
  }
};

TEST_F(SpeechLedger, AFreedObjectIsATombstoneThatReportsLateUse) {
  // Counts are taken relative to this, since objects may already be live when the test starts.
  const size_t before = tzsim::speech::live_objects();
  ISpObjectTokenCategory* category = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_SpObjectTokenCategory, nullptr, CLSCTX_ALL, IID_ISpObjectTokenCategory,
                             reinterpret_cast<void**>(&category)),
            S_OK);
  EXPECT_EQ(tzsim::speech::live_objects(), before + 1);
  EXPECT_EQ(category->AddRef(), 2u);
  EXPECT_EQ(category->Release(), 1u);
  // The last Release frees the object, drops the live count and records no problem.
  EXPECT_EQ(category->Release(), 0u);
  EXPECT_EQ(tzsim::speech::live_objects(), before);
  EXPECT_TRUE(tzsim::speech::ledger_problems().empty());

  // The pointer now reaches a tombstone: Release and AddRef both answer 0 and log a problem
  // instead of crashing.
  EXPECT_EQ(category->Release(), 0u);
  EXPECT_TRUE(problem_mentions("Release on freed ISpObjectTokenCategory#"));
  EXPECT_EQ(category->AddRef(), 0u);
  EXPECT_TRUE(problem_mentions("AddRef on freed ISpObjectTokenCategory#"));
  // Again starts non-null so the test can see that QueryInterface on a freed object clears it.
  void* again = &category;
  EXPECT_EQ(category->QueryInterface(IID_IUnknown, &again), E_UNEXPECTED);
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(category->SetId(u"HKEY_LOCAL_MACHINE\\SOFTWARE", FALSE), E_UNEXPECTED);
  EXPECT_TRUE(problem_mentions("ISpObjectTokenCategory::SetId called on freed ISpObjectTokenCategory#"));
  // Late calls neither revive the object nor add to the live count.
  EXPECT_EQ(tzsim::speech::live_objects(), before);
}

}  // namespace
}  // namespace tzplatform
