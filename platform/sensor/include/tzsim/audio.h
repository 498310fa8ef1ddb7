// Control surface of the sensor's audio beam and of the room's sound, for
// tests and tzhost. The external only sees the beam's interfaces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tz_kinect.h"
#include "tzsim/sensor.h"

namespace tzsim {
namespace sensor {

// The beam delivers 16 kHz mono float32 in sub-frames of 256 samples; a
// frame holds 4 sub-frames (64 ms).
constexpr uint32_t kAudioSampleRate = 16000;
constexpr uint32_t kAudioSubFrameSamples = 256;
constexpr uint32_t kAudioSubFramesPerFrame = 4;

// One sub-frame as a test builds it. `byte_length` below 0 means all of
// `samples`; a smaller value hands out only that many bytes.
struct AudioSubFrame {
  std::vector<float> samples;
  int64_t byte_length = -1;
  float angle = 0;       // radians
  float confidence = 0;  // 0 to 1
  std::vector<uint64_t> body_ids;  // a 0 id is handed out as is
  // Correlation indices whose GetAudioBodyCorrelation answers null.
  std::vector<uint32_t> missing_correlations;
};
struct AudioFrame {
  uint32_t beams = 1;  // the frame list's beam count
  std::vector<AudioSubFrame> subframes;
};

// The beam's call names (a part of call_names()), for fault injection.
TZSIM_SENSOR_API const std::vector<std::string>& audio_call_names();

// Running (the default): while a beam reader is subscribed or an input
// stream is open, the beam renders the room's sound into a frame every
// 64 ms. Stopped: frames arrive only through deliver_audio_frame.
TZSIM_SENSOR_API void set_audio_clock_running(bool running);
// Queues the frame on every subscribed reader and appends its samples to
// the beam's stream.
TZSIM_SENSOR_API void deliver_audio_frame(const AudioFrame& frame);
// Waits until every queued frame was taken and every frame object freed;
// false when `timeout_ms` passed first.
TZSIM_SENSOR_API bool wait_audio_idle(int timeout_ms);
TZSIM_SENSOR_API size_t audio_subscriptions();
// Samples the beam has carried so far.
TZSIM_SENSOR_API uint64_t audio_samples_written();
// The beam's last `count` samples (fewer when it has not carried as many).
TZSIM_SENSOR_API std::vector<float> audio_history(size_t count);
// Writes the beam's last `seconds` (at most the minute it keeps) as a 16-bit
// PCM WAV file at 16 kHz; `written` gets the samples written, fewer than asked
// when the beam has not carried as many. False, with the reason in `error`
// and no file left, when the file cannot be written whole.
TZSIM_SENSOR_API bool save_audio_wav(const std::string& path, double seconds, size_t* written = nullptr,
                                     std::string* error = nullptr);

// --- The room's sound -------------------------------------------------------
// The quiet room: a steady noise of that RMS level (default 0.0005).
TZSIM_SENSOR_API void set_room_noise(float rms);
// A person says a phrase, starting with the next frame: speech synthesised
// with the voice (a language such as "en", "fr", "ja"), heard from the head's
// camera-space position (the beam's angle within +-50 degrees, a speaker
// beyond heard 1 dB quieter per degree, at most 30 dB); the beam reports the speaker's tracking id while
// the speech is louder than the room. False (with a reason) when the phrase
// cannot be synthesised.
TZSIM_SENSOR_API bool say(uint64_t tracking_id, CameraSpacePoint head, const std::string& phrase,
                          const std::string& voice, std::string* error);
// A person of the scene (1 or 2) says a phrase from the next frame on: the
// scene learns that they speak for the phrase's length, and the beam hears
// them from where their head is while it lasts.
TZSIM_SENSOR_API bool say_person(int person, const std::string& phrase, const std::string& voice, std::string* error);
// The same with samples given at 16 kHz.
TZSIM_SENSOR_API void play(uint64_t tracking_id, CameraSpacePoint head, const std::vector<float>& samples);
// A person of the scene says a recording (samples at 16 kHz, as
// read_speech_wav gives them), as say_person says a phrase; `label` names it
// as the person's phrase. False (with a reason) when the person is not in
// the room or the recording is empty.
TZSIM_SENSOR_API bool play_person(int person, std::vector<float> samples, const std::string& label,
                                  std::string* error);
// Speech samples not yet played.
TZSIM_SENSOR_API uint64_t speech_samples_pending();
// Synthesises a phrase at 16 kHz (empty with a reason on failure).
TZSIM_SENSOR_API std::vector<float> synthesize_speech(const std::string& phrase, const std::string& voice,
                                                      std::string* error);
// Reads a WAV file of speech (16-bit PCM or 32-bit float, 8 to 48 kHz, mono
// or stereo, at most 60 s) as mono samples at 16 kHz; empty with a reason
// when the file is missing, unreadable or of another kind.
TZSIM_SENSOR_API std::vector<float> read_speech_wav(const std::string& path, std::string* error);

}  // namespace sensor
}  // namespace tzsim
