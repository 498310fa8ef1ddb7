// The audio beam: its objects, its frames and stream, its faults, and the
// room's sound (speech synthesised into the beam).
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sensor_fixture.h"
#include "tzsim/audio.h"

namespace sim = tzsim::sensor;

namespace {

// Holds the interfaces that SetUp opens, from the sensor down to the input stream and the frame
// reader; TearDown releases them in the reverse order, and fields left null by a failed SetUp are
// skipped.
struct Beam {
  IKinectSensor* sensor = nullptr;
  IAudioSource* source = nullptr;
  IAudioBeamList* list = nullptr;
  IAudioBeam* beam = nullptr;
  IStream* stream = nullptr;
  IAudioBeamFrameReader* reader = nullptr;
};

// Releases the object only when the pointer is non-null and then nulls it, so a test may drop a
// fixture member early and TearDown's later drop of the same member does nothing;
// AReaderFreedWhileSubscribedIsReported relies on this for b.reader.
template <class T>
void drop(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

class AudioBeam : public SensorTest {
 protected:
  // Each open needs the object opened before it. An ASSERT failure ends SetUp at that step, and
  // the pointers after it stay null for TearDown.
  void SetUp() override {
    SensorTest::SetUp();
    // With the clock stopped, the tests below see only the frames they hand to
    // deliver_audio_frame. RunningClockRendersTheRoomAndASpeaker starts the clock again to hear
    // rendered sound.
    sim::set_audio_clock_running(false);
    b.sensor = open_sensor();
    ASSERT_EQ(b.sensor->get_AudioSource(&b.source), S_OK);
    ASSERT_EQ(b.source->get_AudioBeams(&b.list), S_OK);
    ASSERT_EQ(b.list->OpenAudioBeam(0, &b.beam), S_OK);
    ASSERT_EQ(b.beam->OpenInputStream(&b.stream), S_OK);
    ASSERT_EQ(b.source->OpenReader(&b.reader), S_OK);
  }
  void TearDown() override {
    drop(b.reader);
    drop(b.stream);
    drop(b.beam);
    drop(b.list);
    drop(b.source);
    // The sensor is closed before its last reference is released.
    if (b.sensor) b.sensor->Close();
    drop(b.sensor);
    SensorTest::TearDown();
  }

  // Builds a frame with exactly one subframe whose confidence is fixed at 0.5. The samples are
  // floats, so the subframe buffer holds four bytes per sample: {0.25f, -0.5f} gives the 8 bytes
  // checked below.
  static sim::AudioFrame frame_of(std::vector<float> samples, float angle, std::vector<uint64_t> ids) {
    sim::AudioFrame f;
    sim::AudioSubFrame s;
    s.samples = std::move(samples);
    s.angle = angle;
    s.confidence = 0.5f;
    s.body_ids = std::move(ids);
    f.subframes.push_back(s);
    return f;
  }

  Beam b;
};

TEST_F(AudioBeam, AFrameArrivesWithItsSubFramesAndCorrelations) {
  WAITABLE_HANDLE h = 0;
  ASSERT_EQ(b.reader->SubscribeFrameArrived(&h), S_OK);
  IAudioBeamFrameArrivedEventArgs* none = nullptr;
  // Before any frame is delivered, the event data for the handle is not ready.
  EXPECT_EQ(b.reader->GetFrameArrivedEventData(h, &none), E_PENDING);

  // The ids {77, 0} give two correlations. The zero id is still counted, so the count read below
  // is 2.
  sim::deliver_audio_frame(frame_of({0.25f, -0.5f}, 0.3f, {77, 0}));
  ASSERT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(h), 1000), WAIT_OBJECT_0);
  // A frame whose event data has been signalled but not yet fetched keeps the audio side busy, so
  // an idle wait of zero milliseconds fails.
  EXPECT_FALSE(sim::wait_audio_idle(0));  // queued, not yet taken
  IAudioBeamFrameArrivedEventArgs* event = nullptr;
  ASSERT_EQ(b.reader->GetFrameArrivedEventData(h, &event), S_OK);
  IAudioBeamFrameReference* reference = nullptr;
  ASSERT_EQ(event->get_FrameReference(&reference), S_OK);
  IAudioBeamFrameList* frames = nullptr;
  ASSERT_EQ(reference->AcquireBeamFrames(&frames), S_OK);
  UINT count = 0;
  EXPECT_EQ(frames->get_BeamCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  IAudioBeamFrame* frame = nullptr;
  ASSERT_EQ(frames->OpenAudioBeamFrame(0, &frame), S_OK);
  EXPECT_EQ(frame->get_SubFrameCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  IAudioBeamSubFrame* sub = nullptr;
  ASSERT_EQ(frame->GetSubFrame(0, &sub), S_OK);
  UINT bytes = 0;
  BYTE* data = nullptr;
  ASSERT_EQ(sub->AccessUnderlyingBuffer(&bytes, &data), S_OK);
  ASSERT_EQ(bytes, 8u);
  EXPECT_EQ(reinterpret_cast<float*>(data)[1], -0.5f);
  float angle = 0;
  EXPECT_EQ(sub->get_BeamAngle(&angle), S_OK);
  EXPECT_EQ(angle, 0.3f);
  EXPECT_EQ(sub->get_AudioBodyCorrelationCount(&count), S_OK);
  EXPECT_EQ(count, 2u);
  IAudioBodyCorrelation* correlation = nullptr;
  ASSERT_EQ(sub->GetAudioBodyCorrelation(0, &correlation), S_OK);
  UINT64 id = 0;
  EXPECT_EQ(correlation->get_BodyTrackingId(&id), S_OK);
  EXPECT_EQ(id, 77u);
  drop(correlation);
  // The valid indices are 0 to count minus 1. Index 2 equals the count of 2, so it is rejected.
  EXPECT_EQ(sub->GetAudioBodyCorrelation(2, &correlation), E_INVALIDARG);
  IAudioBodyCorrelation* held = nullptr;
  ASSERT_EQ(sub->GetAudioBodyCorrelation(1, &held), S_OK);
  drop(held);
  // The objects are released from the innermost outward. Only once all of them are gone does the
  // idle wait below succeed.
  for (IUnknown* o : std::vector<IUnknown*>{sub, frame, frames, reference, event}) o->Release();
  EXPECT_TRUE(sim::wait_audio_idle(1000));
  EXPECT_EQ(b.reader->UnsubscribeFrameArrived(h), S_OK);
  // A handle can be unsubscribed only once. The second call with the same handle is rejected.
  EXPECT_EQ(b.reader->UnsubscribeFrameArrived(h), E_INVALIDARG);
}

TEST_F(AudioBeam, TheStreamCarriesTheSamplesFromItsOpeningOn) {
  // The stream was opened in SetUp, before this frame, so it receives all three samples: 3 floats
  // are 12 bytes, which fit in the 16-byte buffer.
  sim::deliver_audio_frame(frame_of({0.1f, 0.2f, 0.3f}, 0, {}));
  float got[4] = {};
  ULONG read = 0;
  EXPECT_EQ(b.stream->Read(got, sizeof got, &read), S_OK);
  EXPECT_EQ(read, 12u);
  EXPECT_EQ(got[2], 0.3f);
  // Read returns at once with S_OK and zero bytes when nothing is waiting. It does not block.
  EXPECT_EQ(b.stream->Read(got, sizeof got, &read), S_OK);
  EXPECT_EQ(read, 0u);  // nothing new has arrived

  // A second stream starts where the beam is now, with its own position.
  IStream* second = nullptr;
  ASSERT_EQ(b.beam->OpenInputStream(&second), S_OK);
  // This frame goes to both streams. The second stream sees only this one sample (4 bytes),
  // because it opened after the first frame.
  sim::deliver_audio_frame(frame_of({0.7f}, 0, {}));
  EXPECT_EQ(second->Read(got, sizeof got, &read), S_OK);
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(got[0], 0.7f);
  IUnknown* unknown = nullptr;
  EXPECT_EQ(second->QueryInterface(IID_IStream, reinterpret_cast<void**>(&unknown)), S_OK);
  drop(unknown);
  drop(second);
  // The first stream still holds the 4 bytes of the 0.7 sample. A 2-byte read returns half of it.
  EXPECT_EQ(b.stream->Read(got, 2, &read), S_OK);  // byte-wise is fine
  EXPECT_EQ(read, 2u);
}

TEST_F(AudioBeam, AReaderFreedWhileSubscribedIsReported) {
  WAITABLE_HANDLE h = 0;
  ASSERT_EQ(b.reader->SubscribeFrameArrived(&h), S_OK);
  // The count of frame-arrived subscriptions is 1, then drops to 0 once the reader is released
  // with the subscription still open.
  EXPECT_EQ(sim::audio_subscriptions(), 1u);
  drop(b.reader);
  EXPECT_EQ(sim::audio_subscriptions(), 0u);
  ASSERT_EQ(sim::ledger_problems().size(), 1u);
  EXPECT_NE(sim::ledger_problems()[0].find("frame-arrived subscription"), std::string::npos);
  // The reset is followed by stopping the clock again, so TearDown sees the same clock state that
  // SetUp set.
  tzsim::sensor::reset();
  sim::set_audio_clock_running(false);
}

TEST_F(AudioBeam, EveryCallCanBeFaultedByName) {
  WAITABLE_HANDLE h = 0;
  ASSERT_EQ(b.reader->SubscribeFrameArrived(&h), S_OK);
  sim::AudioFrame f = frame_of({0.5f}, 0, {5});
  // Each call made once on a fresh frame; the map says how.
  struct Chain {
    IAudioBeamFrameArrivedEventArgs* event = nullptr;
    IAudioBeamFrameReference* reference = nullptr;
    IAudioBeamFrameList* frames = nullptr;
    IAudioBeamFrame* frame = nullptr;
    IAudioBeamSubFrame* sub = nullptr;
    IAudioBodyCorrelation* correlation = nullptr;
  };
  // Delivers a fresh copy of f and walks from the event data down to the first body correlation.
  // Each step needs the object fetched by the step before it.
  auto build = [&](Chain& c) {
    sim::deliver_audio_frame(f);
    ASSERT_EQ(b.reader->GetFrameArrivedEventData(h, &c.event), S_OK);
    ASSERT_EQ(c.event->get_FrameReference(&c.reference), S_OK);
    ASSERT_EQ(c.reference->AcquireBeamFrames(&c.frames), S_OK);
    ASSERT_EQ(c.frames->OpenAudioBeamFrame(0, &c.frame), S_OK);
    ASSERT_EQ(c.frame->GetSubFrame(0, &c.sub), S_OK);
    ASSERT_EQ(c.sub->GetAudioBodyCorrelation(0, &c.correlation), S_OK);
  };
  // Releases the chain from the correlation outward, the reverse of build.
  auto teardown = [](Chain& c) {
    drop(c.correlation);
    drop(c.sub);
    drop(c.frame);
    drop(c.frames);
    drop(c.reference);
    drop(c.event);
  };
  // Maps each faultable call, by its name as Interface::Method, to a lambda that makes the call
  // once and releases anything it produced. Lambdas for the fixture's objects ignore the chain.
  std::map<std::string, std::function<HRESULT(Chain&)>> calls;
  calls["IAudioSource::get_AudioBeams"] = [&](Chain&) {
    IAudioBeamList* l = nullptr;
    HRESULT hr = b.source->get_AudioBeams(&l);
    drop(l);
    return hr;
  };
  calls["IAudioSource::OpenReader"] = [&](Chain&) {
    IAudioBeamFrameReader* r = nullptr;
    HRESULT hr = b.source->OpenReader(&r);
    drop(r);
    return hr;
  };
  calls["IAudioBeamList::get_BeamCount"] = [&](Chain&) {
    UINT n = 0;
    return b.list->get_BeamCount(&n);
  };
  calls["IAudioBeamList::OpenAudioBeam"] = [&](Chain&) {
    IAudioBeam* x = nullptr;
    HRESULT hr = b.list->OpenAudioBeam(0, &x);
    drop(x);
    return hr;
  };
  calls["IAudioBeam::OpenInputStream"] = [&](Chain&) {
    IStream* s = nullptr;
    HRESULT hr = b.beam->OpenInputStream(&s);
    drop(s);
    return hr;
  };
  calls["IStream::Read"] = [&](Chain&) {
    char buffer[8];
    ULONG n = 0;
    return b.stream->Read(buffer, sizeof buffer, &n);
  };
  calls["IAudioBeamFrameReader::SubscribeFrameArrived"] = [&](Chain&) {
    WAITABLE_HANDLE x = 0;
    HRESULT hr = b.reader->SubscribeFrameArrived(&x);
    // A handle is unsubscribed only if one came back, so a faulted subscribe leaves nothing
    // behind.
    if (x) b.reader->UnsubscribeFrameArrived(x);
    return hr;
  };
  calls["IAudioBeamFrameReader::UnsubscribeFrameArrived"] = [&](Chain&) {
    WAITABLE_HANDLE x = 0;
    // This subscribe succeeds, so there is a handle to unsubscribe.
    b.reader->SubscribeFrameArrived(&x);
    HRESULT hr = b.reader->UnsubscribeFrameArrived(x);
    if (FAILED(hr)) b.reader->UnsubscribeFrameArrived(x);  // the fault was for one call
    return hr;
  };
  calls["IAudioBeamFrameReader::GetFrameArrivedEventData"] = [&](Chain& c) {
    IAudioBeamFrameArrivedEventArgs* e = nullptr;
    // Delivers a frame of its own, so that event data is waiting for h on each of the three
    // invocations. A faulted invocation can leave its frame queued; the drain after the loop
    // removes it.
    sim::deliver_audio_frame(f);
    HRESULT hr = b.reader->GetFrameArrivedEventData(h, &e);
    drop(e);
    return hr;
  };
  calls["IAudioBeamFrameArrivedEventArgs::get_FrameReference"] = [&](Chain& c) {
    IAudioBeamFrameReference* r = nullptr;
    HRESULT hr = c.event->get_FrameReference(&r);
    drop(r);
    return hr;
  };
  calls["IAudioBeamFrameReference::AcquireBeamFrames"] = [&](Chain& c) {
    IAudioBeamFrameList* l = nullptr;
    HRESULT hr = c.reference->AcquireBeamFrames(&l);
    drop(l);
    return hr;
  };
  calls["IAudioBeamFrameList::get_BeamCount"] = [&](Chain& c) {
    UINT n = 0;
    return c.frames->get_BeamCount(&n);
  };
  calls["IAudioBeamFrameList::OpenAudioBeamFrame"] = [&](Chain& c) {
    IAudioBeamFrame* x = nullptr;
    HRESULT hr = c.frames->OpenAudioBeamFrame(0, &x);
    drop(x);
    return hr;
  };
  calls["IAudioBeamFrame::get_SubFrameCount"] = [&](Chain& c) {
    UINT n = 0;
    return c.frame->get_SubFrameCount(&n);
  };
  calls["IAudioBeamFrame::GetSubFrame"] = [&](Chain& c) {
    IAudioBeamSubFrame* x = nullptr;
    HRESULT hr = c.frame->GetSubFrame(0, &x);
    drop(x);
    return hr;
  };
  calls["IAudioBeamSubFrame::AccessUnderlyingBuffer"] = [&](Chain& c) {
    UINT n = 0;
    BYTE* d = nullptr;
    return c.sub->AccessUnderlyingBuffer(&n, &d);
  };
  calls["IAudioBeamSubFrame::get_BeamAngle"] = [&](Chain& c) {
    float v = 0;
    return c.sub->get_BeamAngle(&v);
  };
  calls["IAudioBeamSubFrame::get_BeamAngleConfidence"] = [&](Chain& c) {
    float v = 0;
    return c.sub->get_BeamAngleConfidence(&v);
  };
  calls["IAudioBeamSubFrame::get_AudioBodyCorrelationCount"] = [&](Chain& c) {
    UINT v = 0;
    return c.sub->get_AudioBodyCorrelationCount(&v);
  };
  calls["IAudioBeamSubFrame::GetAudioBodyCorrelation"] = [&](Chain& c) {
    IAudioBodyCorrelation* x = nullptr;
    HRESULT hr = c.sub->GetAudioBodyCorrelation(0, &x);
    drop(x);
    return hr;
  };
  calls["IAudioBodyCorrelation::get_BodyTrackingId"] = [&](Chain& c) {
    UINT64 v = 0;
    return c.correlation->get_BodyTrackingId(&v);
  };

  // The set of call names the simulator can fault must equal the map's keys. A faultable call with
  // no lambda here, or a lambda for a name the simulator does not know, fails this assertion.
  std::set<std::string> named(sim::audio_call_names().begin(), sim::audio_call_names().end());
  std::set<std::string> covered;
  for (auto& kv : calls) covered.insert(kv.first);
  ASSERT_EQ(named, covered);
  // Any failure code other than S_OK would serve here. The value is only compared with what the
  // faulted call returns.
  const HRESULT injected = static_cast<HRESULT>(0x80070015);
  // Each call is made three times on a fresh chain: first it succeeds, then the fault set for one
  // call returns the injected value, then it succeeds again. This shows that the fault applies to
  // exactly one call.
  for (auto& kv : calls) {
    SCOPED_TRACE(kv.first);
    Chain c;
    build(c);
    EXPECT_EQ(kv.second(c), S_OK);
    // set_fault returns true only for a known call name. The last argument, 1, limits the fault to
    // the next call.
    ASSERT_TRUE(sim::set_fault(kv.first, injected, 1));
    EXPECT_EQ(kv.second(c), injected);
    EXPECT_EQ(kv.second(c), S_OK);
    teardown(c);
  }
  // Drain what the event-data case queued.
  IAudioBeamFrameArrivedEventArgs* e = nullptr;
  while (b.reader->GetFrameArrivedEventData(h, &e) == S_OK) drop(e);
  // Idle can be reached only after every queued event has been drained and released.
  EXPECT_TRUE(sim::wait_audio_idle(1000));
  EXPECT_EQ(b.reader->UnsubscribeFrameArrived(h), S_OK);
}

TEST_F(AudioBeam, RunningClockRendersTheRoomAndASpeaker) {
  // With the clock running, frames arrive on their own, carrying the room's rendered sound.
  sim::set_audio_clock_running(true);
  std::vector<float> tone(8000);
  // This is about half a second of a sine at amplitude 0.5 if the rate is 16 kHz. The peak stays
  // below 1.
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(0.2f * float(i));
  // The speaker is placed at x = 1 and z = 1, so the expected beam angle is atan2(1, 1), which is
  // pi/4 or about 0.785 radians. The y of 0.5 plays no part in that angle.
  sim::play(42, CameraSpacePoint{1.0f, 0.5f, 1.0f}, tone);
  WAITABLE_HANDLE h = 0;
  ASSERT_EQ(b.reader->SubscribeFrameArrived(&h), S_OK);
  bool heard = false;
  // Up to 40 frames are read, each waited on for up to 2 seconds. The frames before the tone is
  // heard carry no correlation, so the loop runs until one subframe names the speaker.
  for (int n = 0; n < 40 && !heard; ++n) {
    ASSERT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(h), 2000), WAIT_OBJECT_0);
    IAudioBeamFrameArrivedEventArgs* event = nullptr;
    // A signal with no event data behind it is skipped, not treated as a failure.
    if (b.reader->GetFrameArrivedEventData(h, &event) != S_OK) continue;
    IAudioBeamFrameReference* reference = nullptr;
    IAudioBeamFrameList* frames = nullptr;
    IAudioBeamFrame* frame = nullptr;
    IAudioBeamSubFrame* sub = nullptr;
    ASSERT_EQ(event->get_FrameReference(&reference), S_OK);
    ASSERT_EQ(reference->AcquireBeamFrames(&frames), S_OK);
    ASSERT_EQ(frames->OpenAudioBeamFrame(0, &frame), S_OK);
    UINT subs = 0;
    frame->get_SubFrameCount(&subs);
    EXPECT_EQ(subs, sim::kAudioSubFramesPerFrame);
    ASSERT_EQ(frame->GetSubFrame(0, &sub), S_OK);
    UINT correlations = 0;
    sub->get_AudioBodyCorrelationCount(&correlations);
    // A single correlation means the speaker was heard. Its id must be the 42 passed to play.
    if (correlations == 1) {
      heard = true;
      IAudioBodyCorrelation* c = nullptr;
      ASSERT_EQ(sub->GetAudioBodyCorrelation(0, &c), S_OK);
      UINT64 id = 0;
      c->get_BodyTrackingId(&id);
      EXPECT_EQ(id, 42u);
      drop(c);
      float angle = 0, confidence = 0;
      sub->get_BeamAngle(&angle);
      sub->get_BeamAngleConfidence(&confidence);
      EXPECT_NEAR(angle, std::atan2(1.0f, 1.0f), 1e-6);
      EXPECT_GT(confidence, 0.99f);
    }
    // Every fetched frame is released, whether or not it was the one heard, so frames do not pile
    // up across iterations.
    for (IUnknown* o : std::vector<IUnknown*>{sub, frame, frames, reference, event}) o->Release();
  }
  EXPECT_TRUE(heard);
  EXPECT_EQ(b.reader->UnsubscribeFrameArrived(h), S_OK);
}

TEST(SceneSpeech, APhraseIsSynthesisedAt16kHz) {
  std::string error;
  std::vector<float> english = sim::synthesize_speech("red", "en", &error);
  ASSERT_FALSE(english.empty()) << error;
  // A short word: between a tenth of a second and two seconds.
  EXPECT_GT(english.size(), sim::kAudioSampleRate / 10);
  EXPECT_LT(english.size(), 2 * sim::kAudioSampleRate);
  float peak = 0;
  for (float s : english) peak = std::max(peak, std::fabs(s));
  // A peak above 0.05 rules out silence. A peak of at most 1.0 keeps the samples in the normal
  // float audio range.
  EXPECT_GT(peak, 0.05f);
  EXPECT_LE(peak, 1.0f);
  EXPECT_FALSE(sim::synthesize_speech("bonjour", "fr", &error).empty()) << error;
  // Empty text gives no samples. An unknown voice gives no samples and sets the error text, which
  // is checked word for word.
  EXPECT_TRUE(sim::synthesize_speech("", "en", &error).empty());
  EXPECT_TRUE(sim::synthesize_speech("red", "no-such-voice", &error).empty());
  EXPECT_EQ(error, "unknown voice");
}

// Voices by the names the synthesiser lists, whose files sit in folders of
// their language family, some under names with capitals (gmw/en-US). The
// 32-bit build finds them too, also under the emulator (readdir_32bit.c).
TEST(SceneSpeech, EveryVoiceIsFoundByItsName) {
  // The names mix regional variants and letter case, and "EN-US" must be found just as "en-us" is.
  for (const char* voice : {"en", "en-us", "EN-US", "en-gb-x-rp", "fr", "pt-br", "de"}) {
    SCOPED_TRACE(voice);
    std::string error;
    EXPECT_FALSE(sim::synthesize_speech("green", voice, &error).empty()) << error;
  }
}

}  // namespace
