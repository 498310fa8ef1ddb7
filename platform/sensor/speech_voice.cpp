// Speech for the scene: the phrase is synthesised at the synthesiser's own
// rate (22,050 Hz) and resampled to the beam's 16 kHz.
#include <espeak-ng/speak_lib.h>
#include <samplerate.h>

#include <mutex>

#include "tzsim/race.h"
#include <string>
#include <vector>

#include "tzsim/audio.h"

namespace {

// The synthesiser keeps global state: one phrase at a time.
tzsim::race::RuntimeMutex g_voiceLock;
int g_voiceRate = 0;  // 0 before the first use, -1 when it cannot start

int collect(short* wav, int count, espeak_EVENT* events) {
  if (wav && count > 0 && events && events->user_data) {
    auto* out = static_cast<std::vector<short>*>(events->user_data);
    out->insert(out->end(), wav, wav + count);
  }
  return 0;
}

}  // namespace

namespace tzsim {
namespace sensor {

std::vector<float> synthesize_speech(const std::string& phrase, const std::string& voice, std::string* error) {
  auto fail = [error](const char* why) {
    if (error) *error = why;
    return std::vector<float>{};
  };
  if (phrase.empty()) return fail("empty phrase");
  std::vector<short> pcm;
  int rate = 0;
  {
    std::lock_guard<tzsim::race::RuntimeMutex> g(g_voiceLock);
    if (g_voiceRate == 0) {
      g_voiceRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
      if (g_voiceRate <= 0) g_voiceRate = -1;
      else espeak_SetSynthCallback(collect);
    }
    if (g_voiceRate < 0) return fail("the speech synthesiser cannot start");
    rate = g_voiceRate;
    // By its language name, found by the synthesiser's own search of its
    // voice folders (which, in the 32-bit build, reads them through
    // readdir_32bit.c).
    if (espeak_SetVoiceByName(voice.empty() ? "en" : voice.c_str()) != EE_OK) return fail("unknown voice");
    espeak_SetParameter(espeakRATE, 150, 0);
    if (espeak_Synth(phrase.c_str(), phrase.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                          &pcm) != EE_OK)
      return fail("the phrase cannot be synthesised");
    espeak_Synchronize();
  }
  if (pcm.empty()) return fail("the phrase gave no sound");
  std::vector<float> in(pcm.size());
  for (size_t i = 0; i < pcm.size(); ++i) in[i] = pcm[i] / 32768.0f;
  const double ratio = double(kAudioSampleRate) / rate;
  std::vector<float> out(static_cast<size_t>(in.size() * ratio) + 64);
  SRC_DATA data{};
  data.data_in = in.data();
  data.input_frames = static_cast<long>(in.size());
  data.data_out = out.data();
  data.output_frames = static_cast<long>(out.size());
  data.src_ratio = ratio;
  if (src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1) != 0) return fail("resampling failed");
  out.resize(static_cast<size_t>(data.output_frames_gen));
  return out;
}

}  // namespace sensor
}  // namespace tzsim
