// Large-file calls, so that stat works on 32-bit builds whatever the inode numbers.
#define _FILE_OFFSET_BITS 64
#include "audio_device.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "tzsim/race.h"
#include <thread>
#include <vector>

#include "runtime.h"
#include "sound_scene.h"
#include "tzsim/clock.h"
#include "tzsim/events.h"
#include "tzsim/plain_files.h"
#include "tzsim/scene.h"

namespace tzsensor {

namespace {

using tzsim::sensor::AudioFrame;
using tzsim::sensor::AudioSubFrame;
using tzsim::sensor::kAudioSampleRate;
using tzsim::sensor::kAudioSubFrameSamples;
using tzsim::sensor::kAudioSubFramesPerFrame;

// A minute of sound stays readable.
constexpr size_t kHistorySamples = 60 * kAudioSampleRate;
// A reader that falls this far behind loses its oldest frames.
constexpr size_t kQueuedFramesMax = 32;
// Integer division rounds the frame period down to whole milliseconds.
constexpr int kFrameMilliseconds = 1000 * kAudioSubFrameSamples * kAudioSubFramesPerFrame / kAudioSampleRate;

// Each entry pairs one reader with one event. Its queue holds delivered frames the reader has not
// yet taken.
struct AudioSubscription {
  const LedgerEntry* reader = nullptr;
  HANDLE event = nullptr;
  std::deque<AudioFramePtr> queue;
};

// The lock guards every field except clock_timer, which only update_clock touches, under control.
// Any code that needs both takes control first.
struct AudioState {
  tzsim::race::RuntimeMutex lock;
  std::condition_variable_any changed;  // notified hidden, as the lock is
  std::vector<float> history;  // ring of kHistorySamples once used
  // This counts every sample ever carried. The ring slot of sample n is n % kHistorySamples.
  uint64_t written = 0;        // samples carried so far
  std::vector<AudioSubscription> subscriptions;
  int streams = 0;
  // These are frames taken or made into objects and not yet freed. wait_audio_idle waits for this
  // to reach zero.
  int frame_objects = 0;
  // When false, the clock stays stopped even while streams or subscriptions exist.
  bool clock_running = true;
  SoundScene scene;

  // The machine-time timer that delivers a frame every frame period;
  // started and stopped under `control`, taken first.
  tzsim::race::RuntimeMutex control;
  uint64_t clock_timer = 0;
  bool stop_clock = false;
};

// Never destroyed: objects may be released while the process exits.
AudioState& audio() {
  static AudioState* a = new AudioState;
  return *a;
}

void notify_changed(AudioState& a) {
  tzsim::race::Hidden hidden;
  a.changed.notify_all();
}

// The ring's room is reserved, not filled: it grows with the sound carried
// (readers never ask for more than was written) and wraps once it holds a
// minute, so a short session never touches the whole minute.
void append_locked(AudioState& a, const float* samples, size_t count) {
  if (a.history.capacity() < kHistorySamples) a.history.reserve(kHistorySamples);
  for (size_t i = 0; i < count; ++i) {
    // Once the ring wraps, sample number kHistorySamples + 3 overwrites slot 3, which holds the
    // oldest sample.
    const size_t at = static_cast<size_t>((a.written + i) % kHistorySamples);
    // Before the first wrap, at always equals history.size(), so the ring grows one sample at a
    // time.
    if (at < a.history.size()) a.history[at] = samples[i];
    else a.history.push_back(samples[i]);
  }
  a.written += count;
}

void deliver_locked(AudioState& a, const AudioFramePtr& frame) {
  // The samples go into the history before any event is set, so a reader woken by the event
  // already finds them in the stream.
  for (const AudioSubFrame& s : frame->subframes) append_locked(a, s.samples.data(), s.samples.size());
  for (AudioSubscription& s : a.subscriptions) {
    s.queue.push_back(frame);
    while (s.queue.size() > kQueuedFramesMax) s.queue.pop_front();
    SetEvent(s.event);
  }
}

AudioFramePtr render_frame_locked(AudioState& a) {
  auto frame = std::make_shared<AudioFrame>();
  frame->subframes.resize(kAudioSubFramesPerFrame);
  // Rendering starts at written but does not advance it; deliver_locked does that. Rendering and
  // delivering therefore belong under one hold of the lock, or the same samples would be rendered
  // twice.
  uint64_t at = a.written;
  for (AudioSubFrame& s : frame->subframes) {
    s.samples.resize(kAudioSubFrameSamples);
    SubFrameSound info;
    a.scene.render(at, kAudioSubFrameSamples, s.samples.data(), info);
    s.angle = info.angle;
    s.confidence = info.confidence;
    // A zero speaker adds no body id.
    if (info.speaker) s.body_ids.push_back(info.speaker);
    at += kAudioSubFrameSamples;
  }
  return frame;
}

// A frame arrives at each frame period of machine time (tzsim/clock.h):
// the timer runs on the thread that advances the clock.
void clock_tick(uint64_t) {
  AudioState& a = audio();
  std::lock_guard<tzsim::race::RuntimeMutex> held(a.lock);
  // update_clock sets stop_clock under this lock before it removes the timer without the lock
  // held. A tick that runs in between therefore delivers nothing.
  if (a.stop_clock) return;
  deliver_locked(a, render_frame_locked(a));
}

bool clock_wanted_locked(const AudioState& a) {
  return a.clock_running && (a.streams > 0 || !a.subscriptions.empty());
}

// Starts or stops the clock's thread to match what the state wants.
// Holds `control`, never the state's lock while joining.
void update_clock() {
  AudioState& a = audio();
  std::lock_guard<tzsim::race::RuntimeMutex> control(a.control);
  bool wanted;
  {
    std::lock_guard<tzsim::race::RuntimeMutex> g(a.lock);
    // The clock should run only while it is not paused and someone reads, either by a stream or by
    // a subscription.
    wanted = clock_wanted_locked(a);
    if (!wanted && a.clock_timer) a.stop_clock = true;
    // Clearing the flag lets a timer kept through a stop-then-start decision deliver frames again.
    if (wanted) a.stop_clock = false;
  }
  if (wanted && !a.clock_timer) {
    uint64_t now = tzsim::clock::now_ms();
    // The first tick comes one frame period after now, then one every period.
    a.clock_timer = tzsim::clock::add_timer(now + kFrameMilliseconds, kFrameMilliseconds, clock_tick);
  } else if (!wanted && a.clock_timer) {
    tzsim::clock::remove_timer(a.clock_timer);
    a.clock_timer = 0;
  }
}

AudioSubscription* find_locked(AudioState& a, const LedgerEntry* reader, WAITABLE_HANDLE handle) {
  for (AudioSubscription& s : a.subscriptions)
    if (s.reader == reader && reinterpret_cast<WAITABLE_HANDLE>(s.event) == handle) return &s;
  return nullptr;
}

}  // namespace

HRESULT audio_subscribe(const LedgerEntry* reader, WAITABLE_HANDLE* handle) {
  HANDLE event = tzsim::create_runtime_event(false, false);
  if (!event) return E_OUTOFMEMORY;
  {
    AudioState& a = audio();
    std::lock_guard<tzsim::race::RuntimeMutex> g(a.lock);
    // A new subscription starts with an empty queue; frames delivered earlier are not replayed to
    // it.
    a.subscriptions.push_back(AudioSubscription{reader, event, {}});
  }
  *handle = reinterpret_cast<WAITABLE_HANDLE>(event);
  // This is called after the lock is released, because update_clock takes control and then the
  // lock.
  update_clock();
  return S_OK;
}

HRESULT audio_unsubscribe(const LedgerEntry* reader, WAITABLE_HANDLE handle) {
  AudioState& a = audio();
  {
    std::lock_guard<tzsim::race::RuntimeMutex> g(a.lock);
    AudioSubscription* s = find_locked(a, reader, handle);
    if (!s) return E_INVALIDARG;
    CloseHandle(s->event);
    // The pointer difference gives the index of the found entry.
    a.subscriptions.erase(a.subscriptions.begin() + (s - a.subscriptions.data()));
  }
  // Removing a queue that still held frames may satisfy the condition wait_audio_idle is waiting
  // on.
  notify_changed(a);
  update_clock();
  return S_OK;
}

HRESULT audio_take_frame(const LedgerEntry* reader, WAITABLE_HANDLE handle, AudioFramePtr& frame) {
  AudioState& a = audio();
  {
    std::lock_guard<tzsim::race::RuntimeMutex> g(a.lock);
    AudioSubscription* s = find_locked(a, reader, handle);
    if (!s) return E_INVALIDARG;
    if (s->queue.empty()) return E_PENDING;
    frame = s->queue.front();
    s->queue.pop_front();
    // The frame stays counted until audio_frame_object_freed, so wait_audio_idle does not return
    // while it is still held.
    ++a.frame_objects;  // the caller turns it into an object at once
  }
  notify_changed(a);
  return S_OK;
}

void audio_drop_reader(const LedgerEntry* reader) {
  AudioState& a = audio();
  bool dropped = false;
  {
    std::lock_guard<tzsim::race::RuntimeMutex> g(a.lock);
    // Walking backwards lets erase remove entries without skipping the one after each removed
    // entry.
    for (size_t i = a.subscriptions.size(); i-- > 0;) {
      if (a.subscriptions[i].reader != reader) continue;
      CloseHandle(a.subscriptions[i].event);
      a.subscriptions.erase(a.subscriptions.begin() + i);
      dropped = true;
    }
  }
  if (!dropped) return;
  // The report is made once, after every matching subscription has been closed, and outside the
  // lock.
  runtime().report_problem(reader->label() + " freed with its frame-arrived subscription open");
  notify_changed(a);
  update_clock();
}

void audio_stream_opened() {
  {
    AudioState& a = audio();
    std::lock_guard<tzsim::race::RuntimeMutex> g(a.lock);
    ++a.streams;
  }
  update_clock();
}

void audio_stream_closed() {
  {
    AudioState& a = audio();
    std::lock_guard<tzsim::race::RuntimeMutex> g(a.lock);
    --a.streams;
  }
  update_clock();
}

uint64_t audio_stream_start() {
  AudioState& a = audio();
  std::lock_guard<tzsim::race::RuntimeMutex> g(a.lock);
  // Stream positions are byte offsets over all sound carried, so a reader that starts here
  // receives only future samples.
  return a.written * sizeof(float);
}

size_t audio_stream_read(uint64_t& position, void* out, size_t bytes) {
  // Copied out under the lock into the runtime's own buffer, then into the
  // caller's where the sanitizer sees the write.
  thread_local std::vector<unsigned char> taken;
  size_t count = 0;
  {
    AudioState& a = audio();
    std::lock_guard<tzsim::race::RuntimeMutex> g(a.lock);
    const uint64_t end = a.written * sizeof(float);
    // This is the byte offset of the oldest sample still in the ring. A reader behind it is moved
    // forward and skips the lost sound.
    const uint64_t oldest = a.written > kHistorySamples ? (a.written - kHistorySamples) * sizeof(float) : 0;
    if (position < oldest) position = oldest;
    if (position > end) position = end;
    count = static_cast<size_t>(std::min<uint64_t>(bytes, end - position));
    const size_t ring_bytes = kHistorySamples * sizeof(float);
    const auto* ring = reinterpret_cast<const unsigned char*>(a.history.data());
    if (taken.size() < count) taken.resize(count);
    size_t done = 0;
    while (done < count) {
      // A read that crosses the end of the ring is copied in two chunks. For example, 16 bytes
      // from ring_bytes - 8 take 8 bytes from the end, then 8 from the start.
      const size_t at = static_cast<size_t>((position + done) % ring_bytes);
      const size_t chunk = std::min(count - done, ring_bytes - at);
      std::memcpy(taken.data() + done, ring + at, chunk);
      done += chunk;
    }
    // The caller's position moves on by the bytes read. The copy into out happens after the lock
    // is released.
    position += count;
  }
  if (count > 0) std::memcpy(out, taken.data(), count);
  return count;
}

void audio_frame_object_made() {
  AudioState& a = audio();
  std::lock_guard<tzsim::race::RuntimeMutex> g(a.lock);
  ++a.frame_objects;
}

void audio_frame_object_freed() {
  AudioState& a = audio();
  {
    std::lock_guard<tzsim::race::RuntimeMutex> g(a.lock);
    --a.frame_objects;
  }
  notify_changed(a);
}

void reset_audio() {
  AudioState& a = audio();
  {
    std::lock_guard<tzsim::race::RuntimeMutex> g(a.lock);
    // A reset restarts the clock and empties the sound scene and the queues, but keeps the
    // subscriptions, the history and written.
    a.clock_running = true;
    a.scene.clear();
    for (AudioSubscription& s : a.subscriptions) s.queue.clear();
  }
  notify_changed(a);
  update_clock();
}

}  // namespace tzsensor

namespace tzsim {
namespace sensor {

using tzsensor::audio;
using tzsensor::AudioState;

const std::vector<std::string>& audio_call_names() { return tzsensor::audio_call_names(); }

void set_audio_clock_running(bool running) {
  {
    AudioState& a = audio();
    std::lock_guard<tzsim::race::RuntimeMutex> g(a.lock);
    a.clock_running = running;
  }
  tzsensor::update_clock();
}

void deliver_audio_frame(const AudioFrame& frame) {
  AudioState& a = audio();
  std::lock_guard<tzsim::race::RuntimeMutex> g(a.lock);
  tzsensor::deliver_locked(a, std::make_shared<AudioFrame>(frame));
}

bool wait_audio_idle(int timeout_ms) {
  // A frame's reader takes it in its turn, which the clock gives while
  // someone serves the current instant.
  tzsim::clock::wait_idle(timeout_ms > 0 ? static_cast<unsigned>(timeout_ms) : 0u);
  AudioState& a = audio();
  std::unique_lock<tzsim::race::RuntimeMutex> held(a.lock);
  // This returns true once no frame objects remain and every queue is empty, and false if that
  // does not happen within timeout_ms.
  return a.changed.wait_for(held, std::chrono::milliseconds(timeout_ms), [&a] {
    if (a.frame_objects > 0) return false;
    for (const tzsensor::AudioSubscription& s : a.subscriptions)
      if (!s.queue.empty()) return false;
    return true;
  });
}

size_t audio_subscriptions() {
  AudioState& a = audio();
  std::lock_guard<tzsim::race::RuntimeMutex> g(a.lock);
  return a.subscriptions.size();
}

uint64_t audio_samples_written() {
  AudioState& a = audio();
  std::lock_guard<tzsim::race::RuntimeMutex> g(a.lock);
  return a.written;
}

std::vector<float> audio_history(size_t count) {
  AudioState& a = audio();
  std::lock_guard<tzsim::race::RuntimeMutex> g(a.lock);
  // The count is limited by the samples carried and by the ring's length.
  count = static_cast<size_t>(std::min<uint64_t>({count, a.written, tzsensor::kHistorySamples}));
  std::vector<float> out(count);
  // The last count samples end at slot (written - 1) % kHistorySamples.
  for (size_t i = 0; i < count; ++i) out[i] = a.history[(a.written - count + i) % tzsensor::kHistorySamples];
  return out;
}

bool save_audio_wav(const std::string& path, double seconds, size_t* written, std::string* error) {
  if (written) *written = 0;
  // The negated test also rejects a NaN length.
  if (!(seconds > 0)) {
    if (error) *error = "the length must be above 0 seconds";
    return false;
  }
  // Never more than a minute is saved, the length of the ring.
  const double wanted = std::min(seconds, 60.0) * kAudioSampleRate;
  const std::vector<float> samples = audio_history(static_cast<size_t>(wanted));
  // The whole file in memory first (a minute is under 2 MB), then one
  // checked write: a full disk or a bad path is reported, never a short file.
  std::vector<unsigned char> bytes;
  // The file is a 44-byte header followed by 2 bytes per 16-bit sample.
  bytes.reserve(44 + samples.size() * 2);
  auto put = [&bytes](const char* four) { bytes.insert(bytes.end(), four, four + 4); };
  auto u32 = [&bytes](uint32_t v) {
    bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  };
  auto u16 = [&bytes](uint16_t v) { bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
  put("RIFF");
  // The RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes plus the
  // data.
  u32(36 + data_bytes);
  put("WAVE");
  put("fmt ");
  u32(16);
  u16(1);  // PCM
  u16(1);  // one channel
  u32(kAudioSampleRate);
  // Byte rate is the sample rate times the block size of 2 bytes, which is one 16-bit channel.
  u32(kAudioSampleRate * 2);
  u16(2);
  u16(16);
  put("data");
  u32(data_bytes);
  for (float s : samples) {
    // Samples are clamped to [-1, 1], and a NaN, the only value for which s != s, becomes silence.
    const float c = s > 1.0f ? 1.0f : (s < -1.0f || s != s ? (s != s ? 0.0f : -1.0f) : s);
    const float v = c * 32767.0f;
    // Rounding is half away from zero, so 0.5 gives 16383.5 + 0.5 = 16384. The int16 bit pattern
    // is written little-endian.
    u16(static_cast<uint16_t>(static_cast<int16_t>(v > 0 ? v + 0.5f : v - 0.5f)));
  }
  std::FILE* f = tzsim::open_plain_file(path, "wb", error);
  if (!f) return false;
  const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0;
  // errno is saved before fclose, which may change it.
  const int write_errno = errno;
  const bool closed = std::fclose(f) == 0;
  if (!wrote || !closed) {
    // When the write succeeded but closing failed, the error reported is the close's.
    if (error) *error = std::strerror(wrote ? errno : write_errno);
    // A short file is not left to be taken for the sound; a device is left alone.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(path.c_str());
    return false;
  }
  if (written) *written = samples.size();
  return true;
}

void set_room_noise(float rms) {
  AudioState& a = audio();
  std::lock_guard<tzsim::race::RuntimeMutex> g(a.lock);
  // An rms outside [0, 1], or a NaN, falls back to 0.0005.
  a.scene.set_noise(rms >= 0 && rms <= 1 ? rms : 0.0005f);
}

void play(uint64_t tracking_id, CameraSpacePoint head, const std::vector<float>& samples) {
  AudioState& a = audio();
  std::lock_guard<tzsim::race::RuntimeMutex> g(a.lock);
  // The sound starts at the next sample to be rendered, which is the start of the next frame.
  a.scene.add(a.written, tracking_id, head, samples);
}

bool say(uint64_t tracking_id, CameraSpacePoint head, const std::string& phrase, const std::string& voice,
         std::string* error) {
  std::vector<float> samples = synthesize_speech(phrase, voice, error);
  if (samples.empty()) return false;
  play(tracking_id, head, samples);
  return true;
}

bool say_person(int person, const std::string& phrase, const std::string& voice, std::string* error) {
  if (!tzsim::scene::present(person)) {
    if (error) *error = "no such person in the room";
    return false;
  }
  std::vector<float> samples = synthesize_speech(phrase, voice, error);
  if (samples.empty()) return false;
  return play_person(person, std::move(samples), phrase, error);
}

bool play_person(int person, std::vector<float> samples, const std::string& label, std::string* error) {
  if (!tzsim::scene::present(person)) {
    if (error) *error = "no such person in the room";
    return false;
  }
  if (samples.empty()) {
    if (error) *error = "no sound";
    return false;
  }
  // The duration is computed in 64 bits: kAudioSampleRate samples give 1000 ms.
  const uint64_t duration_ms = uint64_t{samples.size()} * 1000 / kAudioSampleRate;
  // The scene's speech is set before the audio lock is taken, so the two locks are never held
  // together here.
  tzsim::scene::set_speech(person, label.empty() ? std::string("(sound)") : label, tzsim::clock::now_ms(),
                           duration_ms);
  AudioState& a = audio();
  std::lock_guard<tzsim::race::RuntimeMutex> g(a.lock);
  a.scene.add_person(a.written, person, std::move(samples));
  return true;
}

uint64_t speech_samples_pending() {
  AudioState& a = audio();
  std::lock_guard<tzsim::race::RuntimeMutex> g(a.lock);
  // pending is given the current sample count, so it can measure against the next sample to be
  // rendered.
  return a.scene.pending(a.written);
}

}  // namespace sensor
}  // namespace tzsim
