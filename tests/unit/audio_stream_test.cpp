// The recogniser's view of the beam: float samples served as 16-bit PCM,
// whole samples only, waiting for sound while running and ending at once
// after a stop; the other stream operations as the recogniser may call them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <thread>
#include <vector>

#include "audio/kinect_audio_stream.h"
#include "tz_windows.h"
#include "tzcom/read_only_stream.h"
#include "tzsim/call_faults.h"
#include "tzsim/clock.h"

namespace {

// A beam stream that serves a fixed list of floats, `per_read` bytes at a
// time, then nothing.
class FakeBeam : public tzcom::ReadOnlyStream<IStream> {
 public:
  explicit FakeBeam(std::vector<float> samples, ULONG per_read = 1u << 30)
      : samples_(std::move(samples)), per_read_(per_read) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* read) override {
    ++reads;
    const size_t bytes = samples_.size() * sizeof(float);
    ULONG n = static_cast<ULONG>(std::min<size_t>({cb, per_read_, bytes - at_}));
    if (n) std::memcpy(pv, reinterpret_cast<const char*>(samples_.data()) + at_, n);
    at_ += n;
    *read = n;
    return S_OK;
  }

  int refs = 1;
  std::atomic<int> reads{0};

 private:
  std::vector<float> samples_;
  size_t per_read_;
  size_t at_ = 0;
};

uint64_t kPause() { return KinectAudioStream::kPauseMilliseconds; }

TEST(KinectAudioStream, ServesWholeSamplesAs16BitPcm) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  FakeBeam beam({1.0f, -1.0f, 0.5f, 2.0f, -7.0f, nan, 0.25f}, 6);
  auto* stream = new KinectAudioStream(&beam);
  EXPECT_EQ(beam.refs, 2);  // held while the recogniser may read
  int16_t pcm[8] = {};
  ULONG read = 0;
  // Stopped: nothing, at once.
  EXPECT_EQ(stream->Read(pcm, 4, &read), S_FALSE);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(beam.reads.load(), 0);
  stream->SetRunning(true);
  // 13 bytes: six whole samples, gathered over several reads of the beam.
  EXPECT_EQ(stream->Read(pcm, 13, &read), S_OK);
  EXPECT_EQ(read, 12u);
  EXPECT_GT(beam.reads.load(), 1);
  const int16_t expected[6] = {32767, -32767, 16384, 32767, -32767, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(pcm[i], expected[i]) << i;
  EXPECT_EQ(stream->Read(pcm, 0, &read), E_INVALIDARG);
  EXPECT_EQ(stream->Read(pcm, 2, nullptr), E_INVALIDARG);
  EXPECT_EQ(stream->Read(pcm, 1, &read), S_OK);  // no whole sample asked for
  EXPECT_EQ(read, 0u);
  stream->SetRunning(false);
  EXPECT_EQ(stream->Read(pcm, 2, &read), S_FALSE);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(stream->Release(), 0u);
  EXPECT_EQ(beam.refs, 1);
}

// The recogniser's thread waits for sound that has not arrived; the stop
// must end that wait although the machine's clock stands still (whoever
// stops then waits for the reading thread).
TEST(KinectAudioStream, AStopWakesAReadThatWaitsForSound) {
  FakeBeam beam({});
  auto* stream = new KinectAudioStream(&beam);
  ASSERT_TRUE(stream->Usable());
  stream->SetRunning(true);
  std::promise<std::pair<HRESULT, ULONG>> done;
  std::thread reader([&] {
    int16_t pcm[64];
    ULONG read = 7;
    const HRESULT hr = stream->Read(pcm, sizeof pcm, &read);
    done.set_value({hr, read});
  });
  std::future<std::pair<HRESULT, ULONG>> result = done.get_future();
  // Let the reader reach its pause.
  for (int i = 0; i < 2000 && beam.reads == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const uint64_t before = tzsim::clock::now_ms();
  stream->SetRunning(false);
  const bool woke = result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!woke) tzsim::clock::advance(kPause());  // frees the reader so that the test can end
  reader.join();
  ASSERT_TRUE(woke) << "the stop did not wake the waiting read";
  EXPECT_EQ(result.get(), std::make_pair(S_FALSE, ULONG{0}));
  EXPECT_EQ(tzsim::clock::now_ms(), before);
  EXPECT_EQ(stream->Release(), 0u);
}

// A wait that fails would fail again at once: the read ends instead of
// spinning, with nothing read.
TEST(KinectAudioStream, AFailedPauseEndsTheRead) {
  FakeBeam beam({0.5f});
  auto* stream = new KinectAudioStream(&beam);
  stream->SetRunning(true);
  ASSERT_TRUE(tzsim::set_call_fault("WaitForSingleObject", ERROR_INVALID_HANDLE, 1));
  int16_t pcm[4];
  ULONG read = 7;
  EXPECT_EQ(stream->Read(pcm, sizeof pcm, &read), static_cast<HRESULT>(0x8000FFFF));
  EXPECT_EQ(read, 0u);
  tzsim::clear_call_faults();
  EXPECT_EQ(stream->Release(), 0u);
}

// Without its stop event the stream could not be stopped while a read
// waits, so it says it must not be used.
TEST(KinectAudioStream, WithoutItsEventTheStreamIsUnusable) {
  FakeBeam beam({});
  ASSERT_TRUE(tzsim::set_call_fault("CreateEventW", ERROR_NOT_ENOUGH_MEMORY, 1));
  auto* stream = new KinectAudioStream(&beam);
  tzsim::clear_call_faults();
  EXPECT_FALSE(stream->Usable());
  EXPECT_EQ(stream->Release(), 0u);
  EXPECT_EQ(beam.refs, 1);
}

TEST(KinectAudioStream, OtherOperations) {
  FakeBeam beam({});
  auto* stream = new KinectAudioStream(&beam);
  IUnknown* unknown = nullptr;
  EXPECT_EQ(stream->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(unknown->Release(), 1u);
  IStream* again = nullptr;
  EXPECT_EQ(stream->QueryInterface(IID_IStream, reinterpret_cast<void**>(&again)), S_OK);
  EXPECT_EQ(again->Release(), 1u);
  void* other = &beam;
  EXPECT_EQ(stream->QueryInterface(IID_ISequentialStream, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(stream->QueryInterface(IID_IStream, nullptr), E_INVALIDARG);
  LARGE_INTEGER move{};
  ULARGE_INTEGER position;
  position.QuadPart = 77;
  EXPECT_EQ(stream->Seek(move, STREAM_SEEK_CUR, &position), S_OK);
  EXPECT_EQ(position.QuadPart, 77u);  // left as given
  ULONG written = 0;
  EXPECT_EQ(stream->Write("x", 1, &written), E_NOTIMPL);
  EXPECT_EQ(stream->SetSize(ULARGE_INTEGER{}), E_NOTIMPL);
  EXPECT_EQ(stream->Commit(0), E_NOTIMPL);
  EXPECT_EQ(stream->Revert(), E_NOTIMPL);
  EXPECT_EQ(stream->Stat(nullptr, 0), E_NOTIMPL);
  IStream* clone = nullptr;
  EXPECT_EQ(stream->Clone(&clone), E_NOTIMPL);
  EXPECT_EQ(stream->Release(), 0u);
}

}  // namespace
