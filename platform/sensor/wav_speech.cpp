// Recorded speech for the scene: a WAV file read whole, mixed down to one
// channel and resampled to the beam's 16 kHz, so that speech no synthesiser
// of ours made can be played into the room.
#include <samplerate.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tzsim/audio.h"
#include "tzsim/plain_files.h"

namespace {

// The beam keeps a minute; a longer recording is refused before it is read.
constexpr double kWavMostSeconds = 60;

uint32_t wav_u32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t wav_u16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct WavFormat {
  uint16_t tag = 0;  // 1 PCM, 3 IEEE float
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint16_t bits = 0;
};

bool read_wav_bytes(const std::string& path, std::vector<unsigned char>& bytes, std::string& why) {
  std::FILE* f = tzsim::open_plain_file(path, "rb", &why);
  if (!f) return false;
  // 48 kHz stereo float for a minute, plus headers: anything larger is refused.
  constexpr long kMostBytes = static_cast<long>(kWavMostSeconds * 48000 * 2 * 4) + (1 << 16);
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    why = "cannot be read";
    return false;
  }
  if (size > kMostBytes) {
    std::fclose(f);
    why = "longer than 60 seconds";
    return false;
  }
  bytes.resize(static_cast<size_t>(size));
  const size_t got = size > 0 ? std::fread(bytes.data(), 1, bytes.size(), f) : 0;
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed || got != bytes.size()) {
    why = "cannot be read";
    return false;
  }
  return true;
}

// Finds the format and the sound in a RIFF WAVE file. The data chunk may
// claim more than the file holds (a recording cut short, or one written
// as a stream): what is there is taken.
bool parse_wav(const std::vector<unsigned char>& b, WavFormat& fmt, size_t& data_at, size_t& data_size,
               std::string& why) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
    why = "not a WAV file";
    return false;
  }
  bool have_fmt = false;
  size_t at = 12;
  while (b.size() - at >= 8) {
    const unsigned char* chunk = b.data() + at;
    const size_t size = wav_u32(chunk + 4);
    const size_t body = at + 8;
    const size_t left = b.size() - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || left < 16) break;
      fmt.tag = wav_u16(chunk + 8);
      fmt.channels = wav_u16(chunk + 10);
      fmt.rate = wav_u32(chunk + 12);
      fmt.bits = wav_u16(chunk + 22);
      // The extensible form names its sample format in its sub-format's
      // first two bytes.
      if (fmt.tag == 0xFFFE && size >= 40 && left >= 40) fmt.tag = wav_u16(chunk + 32);
      have_fmt = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_fmt) break;
      data_at = body;
      data_size = size < left ? size : left;
      return true;
    }
    if (size >= left) break;
    at = body + size + (size & 1);  // chunks are padded to an even length
  }
  why = have_fmt ? "has no sound (no data chunk)" : "not a WAV file (no format chunk)";
  return false;
}

}  // namespace

namespace tzsim {
namespace sensor {

std::vector<float> read_speech_wav(const std::string& path, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return std::vector<float>{};
  };
  std::vector<unsigned char> bytes;
  std::string why;
  if (!read_wav_bytes(path, bytes, why)) return fail(why);
  WavFormat fmt;
  size_t data_at = 0, data_size = 0;
  if (!parse_wav(bytes, fmt, data_at, data_size, why)) return fail(why);
  const bool pcm16 = fmt.tag == 1 && fmt.bits == 16;
  const bool float32 = fmt.tag == 3 && fmt.bits == 32;
  if (!pcm16 && !float32) return fail("not 16-bit PCM or 32-bit float");
  if (fmt.channels != 1 && fmt.channels != 2) return fail("not mono or stereo");
  if (fmt.rate < 8000 || fmt.rate > 48000) return fail("rate outside 8 to 48 kHz");
  const size_t frame_bytes = size_t(fmt.channels) * (fmt.bits / 8);
  const size_t frames = data_size / frame_bytes;
  if (frames == 0) return fail("has no sound");
  if (static_cast<double>(frames) > kWavMostSeconds * fmt.rate) return fail("longer than 60 seconds");

  // One channel: stereo is the mean of its two.
  std::vector<float> mono(frames);
  const unsigned char* p = bytes.data() + data_at;
  for (size_t i = 0; i < frames; ++i) {
    float sum = 0;
    for (int c = 0; c < fmt.channels; ++c, p += fmt.bits / 8) {
      float v;
      if (pcm16) {
        v = static_cast<int16_t>(wav_u16(p)) / 32768.0f;
      } else {
        uint32_t raw = wav_u32(p);
        std::memcpy(&v, &raw, sizeof v);
        // A broken float never reaches the beam: not a number is silence,
        // and no sample is louder than full scale.
        if (!std::isfinite(v)) v = std::isnan(v) ? 0.0f : (v > 0 ? 1.0f : -1.0f);
        v = v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v);
      }
      sum += v;
    }
    mono[i] = sum / fmt.channels;
  }
  if (fmt.rate == kAudioSampleRate) return mono;

  const double ratio = double(kAudioSampleRate) / fmt.rate;
  std::vector<float> out(static_cast<size_t>(mono.size() * ratio) + 64);
  SRC_DATA data{};
  data.data_in = mono.data();
  data.input_frames = static_cast<long>(mono.size());
  data.data_out = out.data();
  data.output_frames = static_cast<long>(out.size());
  data.src_ratio = ratio;
  if (src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1) != 0) return fail("resampling failed");
  out.resize(static_cast<size_t>(data.output_frames_gen));
  if (out.empty()) return fail("has no sound");
  return out;
}

}  // namespace sensor
}  // namespace tzsim
