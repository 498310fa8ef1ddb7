// The audio beam's object and its worker: Init opens the beam, the worker
// waits for beam frames and folds their samples into windows of 266, each
// giving a sound level, and the angle, confidence and speaking bodies of the
// sub-frame that completed it.
#include "audio/kinect2_audio.h"

#include <algorithm>
#include <cmath>

#include "common/held.h"
#include "common/hresults.h"

namespace {

// Clears the field before calling Release, so the field never names a released object and a second
// call on the same field does nothing.
template <class T>
void release_audio(T*& p) {
  if (!p) return;
  T* held = p;
  p = nullptr;
  held->Release();
}

// The host thread's entry, in the host's own entry type.
void* audio_thread_entry(void* arg, ...) { return Kinect2Audio::ThreadProc(static_cast<Kinect2Audio*>(arg)); }

}  // namespace

// NaN reads as silence; anything else is clamped to [-1, 1], scaled by 32767 and rounded half away
// from zero: 0.5 gives 16384, -0.5 gives -16384, 2.0 gives 32767.
int16_t audio_sample_to_int16(float s) {
  if (std::isnan(s)) return 0;
  const float c = s > 1.0f ? 1.0f : (s < -1.0f ? -1.0f : s);
  const float v = c * 32767.0f;
  return static_cast<int16_t>(v > 0 ? v + 0.5f : v - 0.5f);
}

// The log of the window's mean energy over the log of 2^31, less 0.2, floored at zero and divided
// by 0.8: a full-scale window (mean about 2^30) gives (30/31 - 0.2) / 0.8, about 0.96, while an
// all-zero window's log of zero floors to 0.
float audio_window_level(float energysum) {
  static const float k = 1.0f / std::log(2147483648.0f);
  const float e = std::log(energysum / static_cast<float>(Kinect2Audio::kWindowSamples)) * k;
  const float above = std::max(e - 0.2f, 0.0f);
  return static_cast<float>(static_cast<double>(above) / static_cast<double>(0.8f));
}

// A failed mutex leaves it null, and Init then refuses with E_UNEXPECTED.
Kinect2Audio::Kinect2Audio() {
  if (systhread_mutex_new(&mutex, 0) != 0) mutex = nullptr;
}

HRESULT Kinect2Audio::Init(IKinectSensor* newsensor) {
  if (!mutex) return E_UNEXPECTED;
  if (!newsensor) return E_POINTER;
  if (sensor) return kHrIllegalStateChange;
  sensor = newsensor;
  sensor->AddRef();

  HRESULT hr = E_NOINTERFACE;
  {
    Held<IBodyFrameSource> bodies;
    hr = sensor->get_BodyFrameSource(bodies.out());
    if (SUCCEEDED(hr) && !bodies) hr = E_NOINTERFACE;
    if (SUCCEEDED(hr)) {
      INT32 count = 0;
      hr = bodies->get_BodyCount(&count);
      if (SUCCEEDED(hr)) bodycount = count > 0 ? count : 0;
    }
  }
  if (bodycount == 0) {
    hr = E_NOTIMPL;
  } else {
    // One id slot per body, zeroed: 6 bodies give 48 bytes for each of the published and the
    // staged arrays.
    const long bytes = static_cast<long>(bodycount) * static_cast<long>(sizeof(uint64_t));
    bodyids = static_cast<uint64_t*>(sysmem_newptrclear(bytes));
    pendingbodyids = static_cast<uint64_t*>(sysmem_newptrclear(bytes));
    hr = bodyids && pendingbodyids ? OpenBeam() : E_OUTOFMEMORY;
  }
  if (SUCCEEDED(hr)) {
    stopevent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!stopevent) {
      hr = kHrInvalidHandle;
    } else if (systhread_create(audio_thread_entry, this, 0, 0, 0, &thread) != 0) {
      thread = nullptr;
      hr = E_FAIL;
    }
  }
  // Only the event and the beam are undone here; the sensor and the id arrays stay until the
  // destructor frees them.
  if (FAILED(hr)) {
    if (stopevent && stopevent != INVALID_HANDLE_VALUE) CloseHandle(stopevent);
    stopevent = nullptr;
    ReleaseBeam();
  }
  return hr;
}

// Each step runs only after the previous one succeeded, and a success that hands back a null
// interface counts as E_NOINTERFACE; whatever was opened before a failure stays in its field for
// ReleaseBeam.
HRESULT Kinect2Audio::OpenBeam() {
  Held<IAudioSource> source;
  Held<IAudioBeamList> beams;
  HRESULT hr = sensor->get_AudioSource(source.out());
  if (SUCCEEDED(hr) && !source) hr = E_NOINTERFACE;
  if (SUCCEEDED(hr)) hr = source->get_AudioBeams(beams.out());
  if (SUCCEEDED(hr) && !beams) hr = E_NOINTERFACE;
  UINT count = 0;
  if (SUCCEEDED(hr)) hr = beams->get_BeamCount(&count);
  if (SUCCEEDED(hr) && count == 0) hr = E_NOINTERFACE;
  if (SUCCEEDED(hr)) hr = beams->OpenAudioBeam(0, &beam);
  if (SUCCEEDED(hr) && !beam) hr = E_NOINTERFACE;
  if (SUCCEEDED(hr)) hr = beam->OpenInputStream(&inputstream);
  if (SUCCEEDED(hr) && !inputstream) hr = E_NOINTERFACE;
  if (SUCCEEDED(hr)) hr = source->OpenReader(&beamreader);
  if (SUCCEEDED(hr) && !beamreader) hr = E_NOINTERFACE;
  return hr;
}

void Kinect2Audio::ReleaseBeam() {
  release_audio(beamreader);
  release_audio(inputstream);
  release_audio(beam);
}

// COM is entered multithreaded for the worker's whole life; if that fails the thread exits with 0
// without reading a frame.
void* Kinect2Audio::ThreadProc(Kinect2Audio* self) {
  long code = 0;
  if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
    code = self->ProcessBeamFrames();
    CoUninitialize();
  }
  systhread_exit(code);
  return nullptr;
}

int Kinect2Audio::ProcessBeamFrames() {
  IAudioBeamFrameReader* reader = beamreader;
  WAITABLE_HANDLE arrived = 0;
  if (reader->SubscribeFrameArrived(&arrived) != S_OK) return 0;

  DWORD taskindex = 0;
  HANDLE task = AvSetMmThreadCharacteristicsW(u"Audio", &taskindex);

  HRESULT recorded = S_OK;
  // The stop event comes first: the wait reports the lowest signalled index, so a stop wins over a
  // frame that arrived at the same time.
  const HANDLE handles[2] = {stopevent, reinterpret_cast<HANDLE>(arrived)};
  for (;;) {
    const DWORD which = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (which == WAIT_OBJECT_0) break;
    if (which != WAIT_OBJECT_0 + 1) {
      // A wait that fails would fail again at once: stop rather than spin.
      recorded = E_UNEXPECTED;
      break;
    }
    ProcessFrame(reader, arrived, recorded);
  }

  if (task) AvRevertMmThreadCharacteristics(task);
  if (FAILED(reader->UnsubscribeFrameArrived(arrived))) recorded = E_FAIL;
  // 1 only when the wait never failed, the last frame's event data was read and unsubscribing
  // worked.
  return SUCCEEDED(recorded) ? 1 : 0;
}

void Kinect2Audio::ProcessFrame(IAudioBeamFrameReader* reader, WAITABLE_HANDLE arrived, HRESULT& recorded) {
  Held<IAudioBeamFrameArrivedEventArgs> event;
  recorded = reader->GetFrameArrivedEventData(arrived, event.out());
  if (FAILED(recorded) || !event) return;
  Held<IAudioBeamFrameReference> reference;
  if (FAILED(event->get_FrameReference(reference.out())) || !reference) return;
  Held<IAudioBeamFrameList> frames;
  if (FAILED(reference->AcquireBeamFrames(frames.out())) || !frames) return;
  UINT beams = 0;
  // Only a list of exactly one beam is read; any other count drops the whole frame.
  if (FAILED(frames->get_BeamCount(&beams)) || beams != 1) return;
  Held<IAudioBeamFrame> frame;
  if (FAILED(frames->OpenAudioBeamFrame(0, frame.out())) || !frame) return;
  UINT subframes = 0;
  if (FAILED(frame->get_SubFrameCount(&subframes))) return;
  for (UINT i = 0; i < subframes; ++i) {
    Held<IAudioBeamSubFrame> subframe;
    // A sub-frame that cannot be had ends the frame; the sub-frames before it have already been
    // counted.
    if (FAILED(frame->GetSubFrame(i, subframe.out())) || !subframe) return;
    ProcessSubFrame(subframe.get());
  }
}

// energysum and energysamples carry over between sub-frames and frames, so a window may span
// several; the angle, confidence and ids are read from the sub-frame in which the window fills.
void Kinect2Audio::ProcessSubFrame(IAudioBeamSubFrame* subframe) {
  UINT length = 0;
  BYTE* buffer = nullptr;
  if (FAILED(subframe->AccessUnderlyingBuffer(&length, &buffer)) || length < 4 || !buffer) return;
  const float* samples = reinterpret_cast<const float*>(buffer);
  // The buffer holds 4-byte floats and trailing bytes are dropped: 10 bytes give 2 samples.
  const UINT count = length / 4;
  for (UINT n = 0; n < count; ++n) {
    const int32_t i = audio_sample_to_int16(samples[n]);
    ++energysamples;
    energysum += static_cast<float>(i * i);
    if (energysamples < kWindowSamples) continue;

    const float level = audio_window_level(energysum);
    float angle = 0;
    float confidence = 0;
    UINT correlations = 0;
    bool complete = SUCCEEDED(subframe->get_BeamAngle(&angle)) &&
                    SUCCEEDED(subframe->get_BeamAngleConfidence(&confidence)) &&
                    SUCCEEDED(subframe->get_AudioBodyCorrelationCount(&correlations));
    // Only as many ids as there are body slots are kept.
    const uint32_t kept = complete ? std::min<uint32_t>(correlations, static_cast<uint32_t>(bodycount)) : 0;
    // Ids are staged in pendingbodyids outside the lock; one failed read or a zero id marks the
    // window incomplete, and then only its level is published.
    for (uint32_t j = 0; complete && j < kept; ++j) {
      Held<IAudioBodyCorrelation> correlation;
      UINT64 id = 0;
      complete = SUCCEEDED(subframe->GetAudioBodyCorrelation(j, correlation.out())) && correlation &&
                 SUCCEEDED(correlation->get_BodyTrackingId(&id)) && id != 0;
      if (complete) pendingbodyids[j] = id;
    }

    systhread_mutex_lock(mutex);
    energy = level;
    if (complete) {
      bodyidcount = kept;
      // Radians to degrees: 0.5 rad becomes about 28.65.
      beamangle = angle * 57.29578f;
      beamangleconfidence = confidence;
      std::copy(pendingbodyids, pendingbodyids + kept, bodyids);
    }
    systhread_mutex_unlock(mutex);

    // The window restarts whether or not its beam data was complete.
    energysum = 0;
    energysamples = 0;
  }
}

// Sets the stop before joining, so the worker's wait ends, and closes the handle only after the
// join; a null handle does nothing, not even a join.
void Kinect2Audio::StopWorker(HANDLE& stop, t_systhread& worker) {
  if (!stop) return;
  SetEvent(stop);
  if (worker) {
    systhread_join(worker, nullptr);
    worker = nullptr;
  }
  if (stop != INVALID_HANDLE_VALUE) CloseHandle(stop);
  stop = nullptr;
}

Kinect2Audio::~Kinect2Audio() {
  // The worker is stopped before the beam is released, since it reads from beamreader until it
  // leaves its loop; the mutex is freed last.
  StopSpeech();
  StopWorker(stopevent, thread);
  ReleaseBeam();
  release_audio(sensor);
  sysmem_freeptr(bodyids);
  sysmem_freeptr(pendingbodyids);
  bodyids = nullptr;
  pendingbodyids = nullptr;
  bodyidcount = 0;
  bodycount = 0;
  if (mutex) systhread_mutex_free(mutex);
  mutex = nullptr;
}
