// The audio source and everything reached from it: the beam list, the beam
// with its input stream, the beam frame reader, and the frame objects a
// reader hands out (event data, reference, frame list, frame, sub-frame,
// body correlation). Frame objects share the frame they came from.
#include <algorithm>
#include <new>

#include "audio_device.h"
#include "objects.h"
#include "runtime.h"
#include "tzcom/read_only_stream.h"

namespace tzsensor {

namespace {

using tzsim::sensor::AudioSubFrame;

// Objects that carry (part of) a frame; counted for the idle wait.
template <class Interface>
class AudioFramePart : public ComObject<Interface> {
 public:
  // Parts made from a frame by another part pass counted=false and are counted here; only the
  // event data passes true, because its frame was already counted when taken from the queue. Every
  // part, counted either way, is uncounted once in on_final_release, so the idle wait sees zero
  // only after all parts are released.
  AudioFramePart(const char* name, AudioFramePtr frame, bool counted)
      : ComObject<Interface>(name), frame_(std::move(frame)) {
    if (!counted) audio_frame_object_made();
  }

 protected:
  // Tombstones stay in the ledger: the frame's memory goes now.
  void on_final_release() override {
    // Only this part's share of the frame goes; the samples stay alive while any other part from
    // the same frame still holds it.
    frame_.reset();
    audio_frame_object_freed();
  }
  const AudioFramePtr& frame() const { return frame_; }

 private:
  // Shared by every part made from one delivered frame; sub-frames and correlations reach into it
  // by index instead of copying it.
  AudioFramePtr frame_;
};

// Answers with the tracking id copied from the sub-frame when it was made; its share of the frame
// only ties it into the count.
class BodyCorrelationObject : public AudioFramePart<IAudioBodyCorrelation> {
 public:
  BodyCorrelationObject(AudioFramePtr frame, uint64_t id)
      : AudioFramePart("IAudioBodyCorrelation", std::move(frame), false), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_BodyTrackingId(UINT64* trackingId) override {
    return answer(this, "IAudioBodyCorrelation::get_BodyTrackingId", trackingId, [this] { return id_; });
  }

 private:
  uint64_t id_;
};

class SubFrameObject : public AudioFramePart<IAudioBeamSubFrame> {
 public:
  // GetSubFrame checks index against subframes.size() before construction; sub() indexes without
  // checking again.
  SubFrameObject(AudioFramePtr frame, UINT index)
      : AudioFramePart("IAudioBeamSubFrame", std::move(frame), false), index_(index) {}

  HRESULT STDMETHODCALLTYPE AccessUnderlyingBuffer(UINT* capacity, BYTE** buffer) override {
    // Outputs are cleared before the gate is asked, so a refused call, a null pointer or any later
    // failure leaves whichever output was given zeroed.
    Gate gate = enter(this, "IAudioBeamSubFrame::AccessUnderlyingBuffer");
    if (capacity) *capacity = 0;
    if (buffer) *buffer = nullptr;
    if (!gate.proceed()) return gate.result();
    if (!capacity || !buffer) return E_POINTER;
    const AudioSubFrame& s = sub();
    // A negative byte_length means the whole sample buffer; otherwise the smaller of the two wins.
    // Example: 256 samples give 1024 bytes, so byte_length 512 reports 512 and byte_length 4096
    // reports 1024. The buffer points into the shared frame, so it stays valid while this object
    // holds its share.
    const uint64_t all = s.samples.size() * sizeof(float);
    *capacity = static_cast<UINT>(s.byte_length < 0 ? all : std::min<uint64_t>(all, uint64_t(s.byte_length)));
    *buffer = reinterpret_cast<BYTE*>(const_cast<float*>(s.samples.data()));
    return S_OK;
  }
  // Read from the shared frame on each call; the frame is const through this pointer, so a
  // sub-frame always answers the same.
  HRESULT STDMETHODCALLTYPE get_BeamAngle(float* beamAngle) override {
    return answer(this, "IAudioBeamSubFrame::get_BeamAngle", beamAngle, [this] { return sub().angle; });
  }
  HRESULT STDMETHODCALLTYPE get_BeamAngleConfidence(float* confidence) override {
    return answer(this, "IAudioBeamSubFrame::get_BeamAngleConfidence", confidence,
                  [this] { return sub().confidence; });
  }
  // The count includes indices listed as missing, so GetAudioBodyCorrelation can still return null
  // for some of them.
  HRESULT STDMETHODCALLTYPE get_AudioBodyCorrelationCount(UINT* count) override {
    return answer(this, "IAudioBeamSubFrame::get_AudioBodyCorrelationCount", count,
                  [this] { return static_cast<UINT>(sub().body_ids.size()); });
  }
  HRESULT STDMETHODCALLTYPE GetAudioBodyCorrelation(UINT index, IAudioBodyCorrelation** correlation) override {
    Gate gate = enter(this, "IAudioBeamSubFrame::GetAudioBodyCorrelation");
    if (correlation) *correlation = nullptr;
    if (!gate.proceed()) return gate.result();
    if (!correlation) return E_POINTER;
    const AudioSubFrame& s = sub();
    // An index in range but listed in missing_correlations succeeds with a null correlation, so
    // callers must check the pointer even on S_OK. Example: three body_ids with index 1 missing
    // give objects for 0 and 2 only.
    if (index >= s.body_ids.size()) return E_INVALIDARG;
    if (std::find(s.missing_correlations.begin(), s.missing_correlations.end(), index) !=
        s.missing_correlations.end())
      return S_OK;
    // The correlation shares the frame too, so it counts as one more frame object until released.
    auto* made = new (std::nothrow) BodyCorrelationObject(frame(), s.body_ids[index]);
    if (!made) return E_OUTOFMEMORY;
    *correlation = made;
    return S_OK;
  }

 private:
  const AudioSubFrame& sub() const { return frame()->subframes[index_]; }
  UINT index_;
};

class BeamFrameObject : public AudioFramePart<IAudioBeamFrame> {
 public:
  explicit BeamFrameObject(AudioFramePtr frame) : AudioFramePart("IAudioBeamFrame", std::move(frame), false) {}
  HRESULT STDMETHODCALLTYPE get_SubFrameCount(UINT* count) override {
    return answer(this, "IAudioBeamFrame::get_SubFrameCount", count,
                  [this] { return static_cast<UINT>(frame()->subframes.size()); });
  }
  // Each call makes a new object, so two calls with one index give two distinct sub-frames over
  // the same samples.
  HRESULT STDMETHODCALLTYPE GetSubFrame(UINT index, IAudioBeamSubFrame** subFrame) override {
    Gate gate = enter(this, "IAudioBeamFrame::GetSubFrame");
    if (subFrame) *subFrame = nullptr;
    if (!gate.proceed()) return gate.result();
    if (!subFrame) return E_POINTER;
    // Valid indices run from 0 to subframes.size() - 1; a frame with no sub-frames rejects every
    // index.
    if (index >= frame()->subframes.size()) return E_INVALIDARG;
    auto* made = new (std::nothrow) SubFrameObject(frame(), index);
    if (!made) return E_OUTOFMEMORY;
    *subFrame = made;
    return S_OK;
  }
};

class BeamFrameListObject : public AudioFramePart<IAudioBeamFrameList> {
 public:
  explicit BeamFrameListObject(AudioFramePtr frame) : AudioFramePart("IAudioBeamFrameList", std::move(frame), false) {}
  HRESULT STDMETHODCALLTYPE get_BeamCount(UINT* count) override {
    return answer(this, "IAudioBeamFrameList::get_BeamCount", count, [this] { return frame()->beams; });
  }
  // The index is only checked against the frame's beam count; the object made covers the whole
  // frame, whichever valid index chose it.
  HRESULT STDMETHODCALLTYPE OpenAudioBeamFrame(UINT index, IAudioBeamFrame** beamFrame) override {
    Gate gate = enter(this, "IAudioBeamFrameList::OpenAudioBeamFrame");
    if (beamFrame) *beamFrame = nullptr;
    if (!gate.proceed()) return gate.result();
    if (!beamFrame) return E_POINTER;
    if (index >= frame()->beams) return E_INVALIDARG;
    auto* made = new (std::nothrow) BeamFrameObject(frame());
    if (!made) return E_OUTOFMEMORY;
    *beamFrame = made;
    return S_OK;
  }
};

class BeamFrameReferenceObject : public AudioFramePart<IAudioBeamFrameReference> {
 public:
  explicit BeamFrameReferenceObject(AudioFramePtr frame)
      : AudioFramePart("IAudioBeamFrameReference", std::move(frame), false) {}
  // Each call hands out a new list sharing this reference's frame, so the reference can be
  // released first.
  HRESULT STDMETHODCALLTYPE AcquireBeamFrames(IAudioBeamFrameList** list) override {
    return hand_out(this, "IAudioBeamFrameReference::AcquireBeamFrames", list,
                    [this] { return new (std::nothrow) BeamFrameListObject(frame()); });
  }
};

class FrameArrivedEventArgsObject : public AudioFramePart<IAudioBeamFrameArrivedEventArgs> {
 public:
  // The frame was counted when the reader took it from its queue.
  explicit FrameArrivedEventArgsObject(AudioFramePtr frame)
      : AudioFramePart("IAudioBeamFrameArrivedEventArgs", std::move(frame), true) {}
  // Every call makes a fresh reference; all of them share the one frame this event data took.
  HRESULT STDMETHODCALLTYPE get_FrameReference(IAudioBeamFrameReference** reference) override {
    return hand_out(this, "IAudioBeamFrameArrivedEventArgs::get_FrameReference", reference,
                    [this] { return new (std::nothrow) BeamFrameReferenceObject(frame()); });
  }
};

// Subscriptions and queued frames live in the device state, keyed by this reader's ledger entry,
// not in the object.
class BeamFrameReaderObject : public SensorChild<IAudioBeamFrameReader> {
 public:
  explicit BeamFrameReaderObject(KinectSensorObject* sensor) : SensorChild("IAudioBeamFrameReader", sensor) {}

  // answer_with zeroes the handle before anything else, so every failure returns 0.
  HRESULT STDMETHODCALLTYPE SubscribeFrameArrived(WAITABLE_HANDLE* handle) override {
    return answer_with(this, "IAudioBeamFrameReader::SubscribeFrameArrived", handle,
                       [this](WAITABLE_HANDLE* h) { return audio_subscribe(this, h); });
  }
  HRESULT STDMETHODCALLTYPE UnsubscribeFrameArrived(WAITABLE_HANDLE handle) override {
    Gate gate = enter(this, "IAudioBeamFrameReader::UnsubscribeFrameArrived");
    if (!gate.proceed()) return gate.result();
    // There is no output to clear here; audio_unsubscribe's result is returned as it is.
    return audio_unsubscribe(this, handle);
  }
  HRESULT STDMETHODCALLTYPE GetFrameArrivedEventData(WAITABLE_HANDLE handle,
                                                     IAudioBeamFrameArrivedEventArgs** eventData) override {
    Gate gate = enter(this, "IAudioBeamFrameReader::GetFrameArrivedEventData");
    if (eventData) *eventData = nullptr;
    if (!gate.proceed()) return gate.result();
    if (!eventData) return E_POINTER;
    AudioFramePtr frame;
    // Takes the oldest queued frame off the queue; any failure goes back unchanged with eventData
    // left null.
    HRESULT hr = audio_take_frame(this, handle, frame);
    if (FAILED(hr)) return hr;
    auto* made = new (std::nothrow) FrameArrivedEventArgsObject(std::move(frame));
    // The frame was counted when it was taken from the queue, and no object exists to uncount it
    // on release, so the count is dropped here.
    if (!made) {
      audio_frame_object_freed();
      return E_OUTOFMEMORY;
    }
    *eventData = made;
    return S_OK;
  }

 protected:
  void on_final_release() override {
    // Any subscription still open when the last reference goes is closed here rather than left
    // behind in the device state.
    audio_drop_reader(this);
    SensorChild::on_final_release();
  }

 private:
  template <class Call>
  static HRESULT answer_with(const LedgerEntry* self, const char* name, WAITABLE_HANDLE* out, Call call) {
    Gate gate = enter(self, name);
    if (out) *out = 0;
    if (!gate.proceed()) return gate.result();
    if (!out) return E_POINTER;
    return call(out);
  }
};

// The beam's samples as bytes of float32, from the moment it was opened.
class BeamStreamObject : public tzcom::ReadOnlyStream<SensorChild<IStream>> {
 public:
  // The start position is taken at construction, and the stream counts toward keeping the clock
  // going until on_final_release calls audio_stream_closed.
  explicit BeamStreamObject(KinectSensorObject* sensor)
      : ReadOnlyStream("IStream", sensor), position_(audio_stream_start()) {
    audio_stream_opened();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream)) return E_NOINTERFACE;
    if (add_ref() == 0) return E_UNEXPECTED;
    *object = static_cast<IStream*>(this);
    return S_OK;
  }
  // What has arrived, up to `cb` bytes; never waits.
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    Gate gate = enter(this, "IStream::Read");
    if (pcbRead) *pcbRead = 0;
    if (!gate.proceed()) return gate.result();
    if (!pv) return E_POINTER;
    // position_ is passed by reference for the read to move it, so successive reads continue where
    // the last one stopped; fewer bytes than cb, even zero, still return S_OK.
    const size_t got = audio_stream_read(position_, pv, cb);
    if (pcbRead) *pcbRead = static_cast<ULONG>(got);
    return S_OK;
  }

 protected:
  void on_final_release() override {
    // Balances audio_stream_opened from the constructor; without it the clock would keep running
    // for a stream that is gone.
    audio_stream_closed();
    SensorChild::on_final_release();
  }

 private:
  uint64_t position_;  // bytes; only the stream's own reader moves it
};

class AudioBeamObject : public SensorChild<IAudioBeam> {
 public:
  explicit AudioBeamObject(KinectSensorObject* sensor) : SensorChild("IAudioBeam", sensor) {}
  // Each call opens a separate stream with its own position, and each one keeps the clock going
  // while it is alive.
  HRESULT STDMETHODCALLTYPE OpenInputStream(IStream** stream) override {
    return hand_out(this, "IAudioBeam::OpenInputStream", stream,
                    [this]() -> IStream* { return new (std::nothrow) BeamStreamObject(sensor()); });
  }
};

class AudioBeamListObject : public SensorChild<IAudioBeamList> {
 public:
  explicit AudioBeamListObject(KinectSensorObject* sensor) : SensorChild("IAudioBeamList", sensor) {}
  HRESULT STDMETHODCALLTYPE get_BeamCount(UINT* count) override {
    // The list always reports a single beam, matching OpenAudioBeam, which accepts only index 0.
    return answer(this, "IAudioBeamList::get_BeamCount", count, [] { return 1u; });
  }
  HRESULT STDMETHODCALLTYPE OpenAudioBeam(UINT index, IAudioBeam** beam) override {
    Gate gate = enter(this, "IAudioBeamList::OpenAudioBeam");
    if (beam) *beam = nullptr;
    if (!gate.proceed()) return gate.result();
    if (!beam) return E_POINTER;
    if (index != 0) return E_INVALIDARG;
    auto* made = new (std::nothrow) AudioBeamObject(sensor());
    if (!made) return E_OUTOFMEMORY;
    *beam = made;
    return S_OK;
  }
};

class AudioSourceObject : public SensorChild<IAudioSource> {
 public:
  explicit AudioSourceObject(KinectSensorObject* sensor) : SensorChild("IAudioSource", sensor) {}

  HRESULT STDMETHODCALLTYPE get_SubFrameLengthInBytes(UINT32* length) override {
    // A constant, answered without touching the device state.
    return answer(this, "IAudioSource::get_SubFrameLengthInBytes", length, [] { return kAudioSubFrameBytes; });
  }
  HRESULT STDMETHODCALLTYPE get_AudioBeams(IAudioBeamList** list) override {
    return hand_out(this, "IAudioSource::get_AudioBeams", list,
                    [this]() -> IAudioBeamList* { return new (std::nothrow) AudioBeamListObject(sensor()); });
  }
  HRESULT STDMETHODCALLTYPE OpenReader(IAudioBeamFrameReader** reader) override {
    return hand_out(this, "IAudioSource::OpenReader", reader, [this]() -> IAudioBeamFrameReader* {
      return new (std::nothrow) BeamFrameReaderObject(sensor());
    });
  }
};

}  // namespace

// Returns null when allocation fails.
IAudioSource* make_audio_source(KinectSensorObject* sensor) { return new (std::nothrow) AudioSourceObject(sensor); }

const std::vector<std::string>& audio_call_names() {
  // Allocated once and never freed, so the returned reference stays valid even during static
  // destruction; the entries are call names the gates in this file are entered with.
  static const std::vector<std::string>* names = new std::vector<std::string>{
      "IAudioSource::get_AudioBeams",
      "IAudioSource::OpenReader",
      "IAudioBeamList::get_BeamCount",
      "IAudioBeamList::OpenAudioBeam",
      "IAudioBeam::OpenInputStream",
      "IStream::Read",
      "IAudioBeamFrameReader::SubscribeFrameArrived",
      "IAudioBeamFrameReader::UnsubscribeFrameArrived",
      "IAudioBeamFrameReader::GetFrameArrivedEventData",
      "IAudioBeamFrameArrivedEventArgs::get_FrameReference",
      "IAudioBeamFrameReference::AcquireBeamFrames",
      "IAudioBeamFrameList::get_BeamCount",
      "IAudioBeamFrameList::OpenAudioBeamFrame",
      "IAudioBeamFrame::get_SubFrameCount",
      "IAudioBeamFrame::GetSubFrame",
      "IAudioBeamSubFrame::AccessUnderlyingBuffer",
      "IAudioBeamSubFrame::get_BeamAngle",
      "IAudioBeamSubFrame::get_BeamAngleConfidence",
      "IAudioBeamSubFrame::get_AudioBodyCorrelationCount",
      "IAudioBeamSubFrame::GetAudioBodyCorrelation",
      "IAudioBodyCorrelation::get_BodyTrackingId",
  };
  return *names;
}

}  // namespace tzsensor
