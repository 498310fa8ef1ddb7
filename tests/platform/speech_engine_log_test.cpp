// The decoding library's log is one process-wide file pointer that a decoder
// start given a log file closes and reopens, unlocked against decoders
// logging on other threads. It is switched off once, when the platform's
// library loads; no decoder start may change it again. A race on it rarely
// shows, so this looks at the pointer itself.
#if defined(TZ_TEST_SPEECH_ENGINE)

#include <cstdio>
#include <memory>
#include <string>

#include "machine_fixture.h"
#include "speech/sapi.h"
#include "speech_internal.h"

// From the library's error header, which is left out: its level macros
// would share a unit with the other tests' names.
extern "C" FILE* err_get_logfp(void);

namespace tzplatform {
namespace {

class SpeechEngineLog : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(SpeechEngineLog, DecoderStartsLeaveTheLibrarysLogOff) {
  // Off since the platform's library loaded.
  EXPECT_EQ(err_get_logfp(), nullptr);
  tzspeech::Grammar grammar;
  std::string error;
  ASSERT_TRUE(tzspeech::parse_grammar(
      "<grammar version=\"1.0\" xml:lang=\"en-US\" root=\"c\" xmlns=\"http://www.w3.org/2001/06/grammar\">"
      "<rule id=\"c\" scope=\"public\"><one-of><item>red</item><item>green</item></one-of></rule></grammar>",
      grammar, error))
      << error;
  IStream* input = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_SpStream, nullptr, CLSCTX_ALL, IID_IStream, reinterpret_cast<void**>(&input)),
            S_OK);
  const std::atomic<bool> stop{false};
  // Two decoders alive at once, as two boxes have them.
  std::unique_ptr<tzspeech::Decoder> first = tzspeech::make_decoder(grammar, input, stop, error);
  ASSERT_NE(first, nullptr) << error;
  EXPECT_EQ(err_get_logfp(), nullptr);
  std::unique_ptr<tzspeech::Decoder> second = tzspeech::make_decoder(grammar, input, stop, error);
  ASSERT_NE(second, nullptr) << error;
  EXPECT_EQ(err_get_logfp(), nullptr);
  second.reset();
  first.reset();
  EXPECT_EQ(err_get_logfp(), nullptr);
  input->Release();
}

}  // namespace
}  // namespace tzplatform

#endif  // TZ_TEST_SPEECH_ENGINE
