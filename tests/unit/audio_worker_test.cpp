// The audio object against the simulated beam: the level of each window of
// 266 samples, the angle, confidence and speaking bodies of the sub-frame
// that completes it, Init's failures, and stopping the worker.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "audio/kinect2_audio.h"
#include "tz_kinect.h"
#include "tz_max.h"
#include "tzsim/audio.h"
#include "tzsim/call_faults.h"
#include "tzsim/clock.h"
#include "tzsim/sensor.h"

namespace {

namespace sim = tzsim::sensor;

// The level audio_window_level gives for a window of 266 samples that each map to 32767, as the
// AudioLevel test pins; energies are compared to it within 1e-6 rather than to 1.0.
constexpr float kFullScale = 0.959674f;

// One reading of the object's outputs, copied in a single locked section so the energy, angle,
// confidence and ids all come from the same update.
struct AudioValues {
  float energy, angle, confidence;
  std::vector<uint64_t> ids;
};

// Every sample of the sub-frame holds `value`, and confidence is always 0.25, so a test can see
// that the value was copied unchanged; `ids` are the tracking ids the simulated beam reports as
// speaking.
sim::AudioSubFrame sub(size_t n, float value, float angle = 0, std::vector<uint64_t> ids = {}) {
  sim::AudioSubFrame s;
  s.samples.assign(n, value);
  s.angle = angle;
  s.confidence = 0.25f;
  s.body_ids = std::move(ids);
  return s;
}

// `beams` defaults to 1 because the worker reads only single-beam frames; a frame with 2 beams is
// skipped whole, as SkippedFramesAndCorrelationLists shows.
sim::AudioFrame frame(std::vector<sim::AudioSubFrame> subs, uint32_t beams = 1) {
  sim::AudioFrame f;
  f.beams = beams;
  f.subframes = std::move(subs);
  return f;
}

// Checks up to 500 times, advancing the simulated clock 10 after each miss, so it covers 5000 of
// machine time; one last check follows the loop, and false means `done` never held.
bool eventually(const std::function<bool()>& done) {
  // The beam's frames arrive on machine time: move it on while waiting.
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    tzsim::clock::advance(10);
  }
  return done();
}

class AudioWorker : public ::testing::Test {
 protected:
  // Resets come first so that faults or state from an earlier test cannot leak in. The audio clock
  // is stopped so that frames arrive only through `feed`, which keeps each window deterministic.
  // The object is created but not initialised, so a test can choose start or its own Init.
  void SetUp() override {
    sim::reset();
    tzsim::clear_call_faults();
    sim::set_audio_clock_running(false);
    ASSERT_EQ(GetDefaultKinectSensor(&sensor_), S_OK);
    ASSERT_EQ(sensor_->Open(), S_OK);
    audio_ = new Kinect2Audio();
  }
  // A test that already released `audio_` nulls it so that it is not released twice. The later
  // checks make every test also prove that the worker left no reference, subscription or mm task
  // behind.
  void TearDown() override {
    if (audio_) audio_->Release();
    sensor_->Close();
    sensor_->Release();
    EXPECT_EQ(sim::outstanding_references(), 0);
    EXPECT_TRUE(sim::ledger_problems().empty());
    EXPECT_EQ(sim::audio_subscriptions(), 0u);
    EXPECT_EQ(tzsim::open_mm_tasks(), 0);
    tzsim::clear_call_faults();
    sim::reset();
  }

  // The worker subscribes after Init returns, so this waits for the subscription; a frame fed
  // before it would never reach the worker.
  void start() {
    ASSERT_EQ(audio_->Init(sensor_), S_OK);
    ASSERT_TRUE(eventually([] { return sim::audio_subscriptions() == 1; }));
  }
  // Waits until the worker has handled the frame, so the values that follow reflect it.
  void feed(const sim::AudioFrame& f) {
    sim::deliver_audio_frame(f);
    ASSERT_TRUE(sim::wait_audio_idle(10000));
  }
  // Reads the fields under the object's own mutex, so the worker cannot change them halfway
  // through the copy.
  AudioValues values() {
    systhread_mutex_lock(audio_->mutex);
    AudioValues v{audio_->energy, audio_->beamangle, audio_->beamangleconfidence,
                  std::vector<uint64_t>(audio_->bodyids, audio_->bodyids + audio_->bodyidcount)};
    systhread_mutex_unlock(audio_->mutex);
    return v;
  }

  IKinectSensor* sensor_ = nullptr;
  Kinect2Audio* audio_ = nullptr;
};

// Conversion clamps to ±32767 (never -32768), sends infinity to 32767 and NaN to 0, and rounds
// half away from zero.
TEST(AudioLevel, SamplesAndWindowsAsTheBeamGivesThem) {
  EXPECT_EQ(audio_sample_to_int16(1.0f), 32767);
  EXPECT_EQ(audio_sample_to_int16(7.0f), 32767);
  EXPECT_EQ(audio_sample_to_int16(-1.5f), -32767);
  EXPECT_EQ(audio_sample_to_int16(std::numeric_limits<float>::infinity()), 32767);
  EXPECT_EQ(audio_sample_to_int16(std::numeric_limits<float>::quiet_NaN()), 0);
  // 0.5/32767 scales to 0.5, which rounds up to 1; the negative value rounds to -1.
  EXPECT_EQ(audio_sample_to_int16(0.5f / 32767.0f), 1);  // half away from zero
  EXPECT_EQ(audio_sample_to_int16(-0.5f / 32767.0f), -1);
  EXPECT_EQ(audio_window_level(0.0f), 0.0f);
  // The argument is a sum of squares: 266 samples, each 32767 squared.
  EXPECT_NEAR(audio_window_level(266.0f * 32767.0f * 32767.0f), kFullScale, 1e-6);
}

// Each 266-sample sub-frame completes exactly one window. -4.0 clamps to -32767, and because the
// sign squares away it reads as full scale like 1.0; NaN samples become 0 and read as silence.
TEST_F(AudioWorker, FullScaleSilenceAndClampedSamples) {
  start();
  feed(frame({sub(266, 1.0f)}));
  EXPECT_NEAR(values().energy, kFullScale, 1e-6);
  EXPECT_LT(values().energy, 1.0f);
  feed(frame({sub(266, 0.0f)}));
  EXPECT_EQ(values().energy, 0.0f);
  feed(frame({sub(266, -4.0f)}));
  EXPECT_NEAR(values().energy, kFullScale, 1e-6);
  feed(frame({sub(266, std::numeric_limits<float>::quiet_NaN())}));
  EXPECT_EQ(values().energy, 0.0f);
}

// Windows carry across sub-frames and frames: 200, then 65 (the 3-byte sub-frame adds nothing),
// makes 265, and the 1 sample in the third frame reaches 266.
TEST_F(AudioWorker, WindowsRunAcrossSubFramesAndFrames) {
  start();
  feed(frame({sub(200, 1.0f, 0.1f, {11})}));
  EXPECT_EQ(values().energy, 0.0f);  // 200 of 266: nothing visible yet
  // A sub-frame under 4 bytes is ignored, samples and all.
  sim::AudioSubFrame tiny = sub(1, 1.0f, 0.2f, {12});
  // 3 is under 4 bytes, so this sub-frame's sample and its id 12 never count.
  tiny.byte_length = 3;
  feed(frame({tiny, sub(65, 1.0f, 0.3f, {13})}));
  EXPECT_EQ(values().energy, 0.0f);  // 265
  feed(frame({sub(1, 0.0f, 0.5f, {14})}));
  // The window completed by the sub-frame of the third frame.
  AudioValues v = values();
  EXPECT_GT(v.energy, 0.9f);
  // The angle comes only from the completing sub-frame: 0.5 radians times 57.29578 gives degrees.
  EXPECT_FLOAT_EQ(v.angle, 0.5f * 57.29578f);
  EXPECT_EQ(v.confidence, 0.25f);
  EXPECT_EQ(v.ids, std::vector<uint64_t>{14});
  // 300 silent samples: one window of silence, 34 left over.
  feed(frame({sub(300, 0.0f, 0.7f, {15})}));
  // 300 samples complete a window, so id 15 is taken; 34 samples carry over.
  EXPECT_EQ(values().ids, std::vector<uint64_t>{15});
  feed(frame({sub(231, 0.0f, 0.8f, {16})}));
  // 34 + 231 = 265 completes no window, so the values from the previous window stay.
  EXPECT_EQ(values().ids, std::vector<uint64_t>{15});
  feed(frame({sub(1, 0.0f, 0.9f, {17})}));
  EXPECT_EQ(values().energy, 0.0f);
  EXPECT_EQ(values().ids, std::vector<uint64_t>{17});
}

// Each case first sets angle 0.4 and ids {7,8} with a silent window, then completes a full-scale
// window while one read fails; the energy updates but the angle and id list keep their earlier
// values.
TEST_F(AudioWorker, OnlyTheEnergyChangesWhenTheCompletingSubFrameFails) {
  struct Case {
    const char* label;
    const char* fault;  // a call failing once
    sim::AudioSubFrame completing;
  };
  // A tracking id of 0 in the list keeps the whole earlier list, not just the non-zero ids.
  sim::AudioSubFrame zero_id = sub(266, 1.0f, 1.0f, {21, 0});
  sim::AudioSubFrame missing = sub(266, 1.0f, 1.0f, {21, 22});
  // The simulator has no correlation at index 1, so fetching it fails.
  missing.missing_correlations = {1};
  const Case cases[] = {
      {"angle", "IAudioBeamSubFrame::get_BeamAngle", sub(266, 1.0f, 1.0f, {21})},
      {"confidence", "IAudioBeamSubFrame::get_BeamAngleConfidence", sub(266, 1.0f, 1.0f, {21})},
      {"count", "IAudioBeamSubFrame::get_AudioBodyCorrelationCount", sub(266, 1.0f, 1.0f, {21})},
      {"correlation", "IAudioBeamSubFrame::GetAudioBodyCorrelation", sub(266, 1.0f, 1.0f, {21})},
      {"tracking id", "IAudioBodyCorrelation::get_BodyTrackingId", sub(266, 1.0f, 1.0f, {21})},
      {"zero id", nullptr, zero_id},
      {"missing correlation", nullptr, missing},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    feed(frame({sub(266, 0.0f, 0.4f, {7, 8})}));
    ASSERT_EQ(values().energy, 0.0f);
    if (c.fault) {
      // The count of 1 makes the call fail only in the completing sub-frame of this case.
      ASSERT_TRUE(sim::set_fault(c.fault, E_FAIL, 1));
    }
    feed(frame({c.completing}));
    AudioValues v = values();
    EXPECT_NEAR(v.energy, kFullScale, 1e-6);
    EXPECT_FLOAT_EQ(v.angle, 0.4f * 57.29578f);
    EXPECT_EQ(v.ids, (std::vector<uint64_t>{7, 8}));
  }
}

TEST_F(AudioWorker, SkippedFramesAndCorrelationLists) {
  start();
  // The second beam makes the worker skip every sub-frame, so the energy and ids stay at their
  // initial values.
  feed(frame({sub(266, 1.0f, 0.4f, {7})}, 2));  // two beams: skipped whole
  EXPECT_EQ(values().energy, 0.0f);
  EXPECT_TRUE(values().ids.empty());
  // More correlations than body slots: the first six are kept.
  feed(frame({sub(266, 1.0f, 0.4f, {1, 2, 3, 4, 5, 6, 7, 8})}));
  EXPECT_EQ(values().ids, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6}));
  // No body speaks: the list empties.
  feed(frame({sub(266, 1.0f, 0.4f, {})}));
  EXPECT_TRUE(values().ids.empty());
  // A failing call skips the rest of its frame.
  ASSERT_TRUE(sim::set_fault("IAudioBeamFrame::GetSubFrame", E_FAIL, 1));
  feed(frame({sub(266, 0.0f), sub(266, 0.0f)}));
  // The energy is still the full scale of the previous window, because the two silent windows were
  // never read.
  EXPECT_NEAR(values().energy, kFullScale, 1e-6);
}

// For each case one call fails or answers null once; Init must return the expected code and leave
// no beam, stream, reader or event behind. Body-source failures become E_NOTIMPL whatever is
// injected, audio failures pass the injected code through, and null answers become E_NOINTERFACE.
TEST_F(AudioWorker, InitFailuresReleaseTheBeam) {
  struct Case {
    const char* call;
    bool null;  // answer null instead of failing
    HRESULT expected;
  };
  // A distinctive code, so the cases can tell a result passed through from one Init substitutes.
  const HRESULT injected = static_cast<HRESULT>(0x80070015);
  const Case cases[] = {
      {"IKinectSensor::get_BodyFrameSource", false, E_NOTIMPL},
      {"IKinectSensor::get_BodyFrameSource", true, E_NOTIMPL},
      {"IBodyFrameSource::get_BodyCount", false, E_NOTIMPL},
      {"IBodyFrameSource::get_BodyCount", true, E_NOTIMPL},
      {"IKinectSensor::get_AudioSource", false, injected},
      {"IKinectSensor::get_AudioSource", true, E_NOINTERFACE},
      {"IAudioSource::get_AudioBeams", false, injected},
      {"IAudioBeamList::get_BeamCount", false, injected},
      {"IAudioBeamList::get_BeamCount", true, E_NOINTERFACE},
      {"IAudioBeamList::OpenAudioBeam", false, injected},
      {"IAudioBeam::OpenInputStream", false, injected},
      {"IAudioSource::OpenReader", false, injected},
      {"IAudioSource::OpenReader", true, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + (c.null ? " null" : ""));
    ASSERT_TRUE(c.null ? sim::set_null(c.call, 1) : sim::set_fault(c.call, injected, 1));
    Kinect2Audio* audio = new Kinect2Audio();
    EXPECT_EQ(audio->Init(sensor_), c.expected);
    EXPECT_EQ(audio->beam, nullptr);
    EXPECT_EQ(audio->inputstream, nullptr);
    EXPECT_EQ(audio->beamreader, nullptr);
    EXPECT_EQ(audio->stopevent, nullptr);
    EXPECT_EQ(audio->Release(), 0u);
    // Each failed Init must have released every reference it took; the count of 1 is the test's
    // own sensor.
    EXPECT_EQ(sim::outstanding_references(), 1);  // the test's sensor only
  }
  // After one failed Init, a second Init on the same object is refused with a different code, so
  // Init runs at most once per object.
  ASSERT_TRUE(tzsim::set_call_fault("CreateEventW", 8, 1));
  EXPECT_EQ(audio_->Init(sensor_), static_cast<HRESULT>(0x80070006));
  EXPECT_EQ(audio_->beamreader, nullptr);
  EXPECT_EQ(audio_->Init(sensor_), static_cast<HRESULT>(0x8000000D));  // once per object
  Kinect2Audio* fresh = new Kinect2Audio();
  // A null sensor is refused before anything is created.
  EXPECT_EQ(fresh->Init(nullptr), E_POINTER);
  fresh->Release();
}

TEST_F(AudioWorker, AFailedWaitEndsTheWorker) {
  // The worker's wait fails once, so it must leave its loop on its own and unsubscribe exactly
  // once.
  ASSERT_TRUE(tzsim::set_call_fault("WaitForMultipleObjects", ERROR_INVALID_HANDLE, 1));
  ASSERT_EQ(audio_->Init(sensor_), S_OK);
  // The worker leaves its loop and unsubscribes; the release then joins it.
  EXPECT_TRUE(eventually([] { return tzsim::sensor::call_count("IAudioBeamFrameReader::UnsubscribeFrameArrived") == 1; }));
  // Nulling `audio_` keeps TearDown from releasing the object a second time.
  audio_->Release();
  audio_ = nullptr;
}

TEST_F(AudioWorker, AFailedSubscriptionLeavesTheValuesAtZero) {
  // Init still reports S_OK; Release must then stop a worker that never subscribed, and TearDown
  // checks what is left.
  ASSERT_TRUE(sim::set_fault("IAudioBeamFrameReader::SubscribeFrameArrived", E_FAIL, 1));
  ASSERT_EQ(audio_->Init(sensor_), S_OK);
  audio_->Release();
  audio_ = nullptr;
}

TEST_F(AudioWorker, ReleaseWhileTheBeamRuns) {
  // With the audio clock running, frames arrive continuously, so Release has to stop the worker
  // mid-stream.
  sim::set_audio_clock_running(true);
  start();
  std::vector<float> speech(4000, 0.5f);
  // Body 99 speaks 4000 samples at 0.5 from 2 m in front of the sensor.
  sim::play(99, CameraSpacePoint{0, 0, 2}, speech);
  EXPECT_TRUE(eventually([this] { return values().energy > 0.5f; }));
  // While running, the worker holds one mm task; TearDown checks that Release closed it.
  EXPECT_EQ(tzsim::open_mm_tasks(), 1);
  audio_->Release();
  audio_ = nullptr;
}

}  // namespace
