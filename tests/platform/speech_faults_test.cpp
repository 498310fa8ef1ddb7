// The speech platform's calls fail by name, also the ones only the
// platform's own helpers and the recogniser make (a token's id, a token
// count, the speech stream's reads, pausing a context), and skip N lets the
// first calls through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "machine_fixture.h"
#include "speech/sapi.h"
#include "tzcom/read_only_stream.h"
#include "tzsim/speech.h"

namespace {

namespace speech = tzsim::speech;

// Both SpFindBestToken and the category's SetId look recognisers up under this path. SetUp puts
// exactly one recogniser there, which is why GetCount later reports 1.
const WCHAR kRecognizers[] = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech Server\\v11.0\\Recognizers";

// Two bytes of sound per read, for ever.
class Tone : public tzcom::ReadOnlyStream<IStream> {
 public:
  // Only IUnknown and IStream are answered, and both hand out this same object.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown && riid != IID_IStream) return E_NOINTERFACE;
    *ppv = this;
    return S_OK;
  }
  // AddRef and Release return fixed counts and never delete. The Tone lives on the test's stack,
  // so the stream's Release of its base stream must not free it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Fills at most two bytes with 1s, whatever cb asks for, and never reports an end of stream. A
  // 4-byte read of pcm therefore comes back with read set to 2.
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* read) override {
    const ULONG n = std::min<ULONG>(cb, 2);
    std::memset(pv, 1, n);
    if (read) *read = n;
    return S_OK;
  }
};

// SetUp resets the simulated speech platform and installs the single scripted recogniser. TearDown
// clears faults, then expects every object released and no ledger problems, so a test must Release
// everything it creates.
class SpeechFaults : public tzplatform::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    speech::reset();
    speech::InstalledRecognizer scripted;
    scripted.name = "scripted en-US";
    scripted.locale = "en-US";
    scripted.language = 0x409;
    speech::set_recognizers({scripted});
  }
  void TearDown() override {
    speech::clear_faults();
    EXPECT_EQ(speech::live_objects(), 0u);
    EXPECT_TRUE(speech::ledger_problems().empty());
    speech::reset();
  }
};

TEST_F(SpeechFaults, CallsOfTheHelpersAndTheRecogniserFailByName) {
  // Any failing HRESULT would do; each check below compares against this same value.
  const HRESULT kFail = static_cast<HRESULT>(0x80004005);
  ISpObjectToken* token = nullptr;
  ASSERT_EQ(SpFindBestToken(kRecognizers, u"Language=409;Kinect=True", u"VendorPreferred", &token), S_OK);
  LPWSTR id = nullptr;
  ASSERT_TRUE(speech::set_fault("ISpObjectToken::GetId", kFail, 1));
  EXPECT_EQ(token->GetId(&id), kFail);
  // A failed GetId leaves the out pointer null, so only the successful call's string is freed.
  EXPECT_EQ(id, nullptr);
  EXPECT_EQ(token->GetId(&id), S_OK);
  CoTaskMemFree(id);

  ISpObjectTokenCategory* category = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_SpObjectTokenCategory, nullptr, CLSCTX_ALL, IID_ISpObjectTokenCategory,
                             reinterpret_cast<void**>(&category)),
            S_OK);
  ASSERT_EQ(category->SetId(kRecognizers, FALSE), S_OK);
  IEnumSpObjectTokens* tokens = nullptr;
  ASSERT_EQ(category->EnumTokens(nullptr, nullptr, &tokens), S_OK);
  // Count starts at 9 so the next check can show that a failing GetCount writes 0 rather than
  // leaving the value untouched.
  ULONG count = 9;
  ASSERT_TRUE(speech::set_fault("IEnumSpObjectTokens::GetCount", kFail, 1));
  EXPECT_EQ(tokens->GetCount(&count), kFail);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(tokens->GetCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  tokens->Release();
  category->Release();

  Tone tone;
  // 16 kHz mono 16-bit PCM: each block is 2 bytes, giving 16000 × 2 = 32000 bytes a second.
  const WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 16000, 32000, 2, 16, 0};
  ISpStream* stream = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_SpStream, nullptr, CLSCTX_INPROC_SERVER, IID_ISpStream,
                             reinterpret_cast<void**>(&stream)),
            S_OK);
  ASSERT_EQ(stream->SetBaseStream(&tone, SPDFID_WaveFormatEx, &format), S_OK);
  char pcm[4];
  // Starts at 7 so the failing read can be seen to reset it to 0.
  ULONG read = 7;
  // The second read fails: skip lets the first through.
  ASSERT_TRUE(speech::set_fault("ISpStream::Read", kFail, 1, 1));
  // With skip 1, the first read passes through with Tone's two bytes. Only the second returns the
  // fault, and the third succeeds again.
  EXPECT_EQ(stream->Read(pcm, sizeof pcm, &read), S_OK);
  EXPECT_EQ(read, 2u);
  EXPECT_EQ(stream->Read(pcm, sizeof pcm, &read), kFail);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(stream->Read(pcm, sizeof pcm, &read), S_OK);

  ISpRecognizer* recognizer = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_SpInprocRecognizer, nullptr, CLSCTX_INPROC_SERVER, IID_ISpRecognizer,
                             reinterpret_cast<void**>(&recognizer)),
            S_OK);
  ASSERT_EQ(recognizer->SetInput(stream, TRUE), S_OK);
  ASSERT_EQ(recognizer->SetRecognizer(token), S_OK);
  ISpRecoContext* context = nullptr;
  ASSERT_EQ(recognizer->CreateRecoContext(&context), S_OK);
  // The fault only hits the next Pause. The second Pause succeeds and is then balanced by the
  // Resume.
  ASSERT_TRUE(speech::set_fault("ISpRecoContext::Pause", kFail, 1));
  EXPECT_EQ(context->Pause(0), kFail);
  EXPECT_EQ(context->Pause(0), S_OK);
  EXPECT_EQ(context->Resume(0), S_OK);

  ASSERT_TRUE(speech::set_fault("ISpStream::Close", kFail, 1));
  EXPECT_EQ(stream->Close(), kFail);
  EXPECT_EQ(stream->Close(), S_OK);
  // After a successful Close the stream no longer has a base stream, so Read returns E_UNEXPECTED
  // instead of reaching Tone.
  EXPECT_EQ(stream->Read(pcm, sizeof pcm, &read), E_UNEXPECTED);  // closed: no base stream

  // All four objects must be released here for TearDown's live_objects check to find none.
  context->Release();
  recognizer->Release();
  stream->Release();
  token->Release();
}

}  // namespace
