// The decoding engine: PocketSphinx with its US English model, listening to
// the recogniser's input stream through the grammar's JSGF form. An
// utterance ends when the engine's voice detection says the speech stopped.
//
// The engine gives no posterior in grammar mode. Its confidence here is the
// share of the utterance's frames that it assigned to grammar words rather
// than to silence or noise (0 to 1).
#include <fsg_model.h>
#include <jsgf.h>
#include <pocketsphinx.h>

#include <fstream>
#include <mutex>
#include <unordered_set>

#include "speech_internal.h"

namespace tzspeech {

namespace {

const char kModel[] = TZ_SPHINX_MODEL;

// The dictionary's words, read once.
const std::unordered_set<std::string>& dictionary() {
  static const std::unordered_set<std::string>* words = [] {
    auto* set = new std::unordered_set<std::string>;
    std::ifstream in(std::string(kModel) + "/cmudict-en-us.dict");
    std::string line;
    while (std::getline(in, line)) {
      size_t end = line.find_first_of(" \t(");
      if (end != std::string::npos && end > 0) set->insert(line.substr(0, end));
    }
    return set;
  }();
  return *words;
}

bool filler(const char* word) { return !word || word[0] == '<' || word[0] == '['; }

class SphinxDecoder : public Decoder {
 public:
  SphinxDecoder(ps_decoder_t* ps, IStream* input) : ps_(ps), input_(input) { input_->AddRef(); }
  ~SphinxDecoder() override {
    if (in_utterance_) ps_end_utt(ps_);
    ps_free(ps_);
    input_->Release();
  }

  bool next_utterance(std::vector<std::string>& words, float& engine_confidence) override {
    words.clear();
    engine_confidence = 0;
    int16_t samples[1600];  // 100 ms
    bool heard = false;
    for (;;) {
      ULONG got = 0;
      HRESULT hr = input_->Read(samples, sizeof samples, &got);
      // The count is the stream's word: never more than the buffer holds.
      if (got > sizeof samples) got = sizeof samples;
      if (FAILED(hr) || got == 0) {
        if (heard) finish(words, engine_confidence);
        return false;
      }
      if (!in_utterance_) {
        if (ps_start_utt(ps_) < 0) return false;
        in_utterance_ = true;
      }
      ps_process_raw(ps_, samples, got / 2, FALSE, FALSE);
      const bool speaking = ps_get_in_speech(ps_) != 0;
      if (speaking) heard = true;
      if (heard && !speaking) {
        finish(words, engine_confidence);
        return true;
      }
    }
  }

 private:
  void finish(std::vector<std::string>& words, float& engine_confidence) {
    ps_end_utt(ps_);
    in_utterance_ = false;
    int32 score = 0;
    const char* hyp = ps_get_hyp(ps_, &score);
    if (hyp) words = split_words(hyp);
    long all = 0, spoken = 0;
    for (ps_seg_t* seg = ps_seg_iter(ps_); seg; seg = ps_seg_next(seg)) {
      int sf = 0, ef = 0;
      ps_seg_frames(seg, &sf, &ef);
      const long frames = ef >= sf ? ef - sf + 1 : 0;
      all += frames;
      if (!filler(ps_seg_word(seg))) spoken += frames;
    }
    engine_confidence = all > 0 ? static_cast<float>(spoken) / static_cast<float>(all) : 0.0f;
  }

  ps_decoder_t* ps_;
  IStream* input_;
  bool in_utterance_ = false;
};

// The engine's set-up is not thread-safe.
std::mutex g_startLock;

}  // namespace

std::vector<std::string> missing_words(const Grammar& g) {
  std::vector<std::string> missing;
  for (const std::string& w : grammar_words(g))
    if (!dictionary().count(w)) missing.push_back(w);
  return missing;
}

std::unique_ptr<Decoder> make_decoder(const Grammar& g, IStream* input, std::string& error) {
  std::lock_guard<std::mutex> lock(g_startLock);
  const std::string hmm = std::string(kModel) + "/en-us";
  const std::string dict = std::string(kModel) + "/cmudict-en-us.dict";
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict", dict.c_str(), "-logfn",
                                 "/dev/null", "-samprate", "16000", nullptr);
  if (!config) {
    error = "the engine's configuration was refused";
    return nullptr;
  }
  ps_decoder_t* ps = ps_init(config);
  cmd_ln_free_r(config);
  if (!ps) {
    error = "the engine cannot start";
    return nullptr;
  }
  // The grammar is compiled here rather than by the decoder's own JSGF
  // call, which keeps the parsed grammar for ever: one leak per decoder.
  const std::string text = to_jsgf(g);
  jsgf_t* jsgf = jsgf_parse_string(text.c_str(), nullptr);
  jsgf_rule_t* rule = jsgf ? jsgf_get_public_rule(jsgf) : nullptr;
  fsg_model_t* fsg =
      rule ? jsgf_build_fsg(jsgf, rule, ps_get_logmath(ps), cmd_ln_float32_r(ps_get_config(ps), "-lw")) : nullptr;
  const bool compiled = fsg && ps_set_fsg(ps, "tz", fsg) >= 0 && ps_set_search(ps, "tz") >= 0;
  if (fsg) fsg_model_free(fsg);
  if (jsgf) jsgf_grammar_free(jsgf);
  if (!compiled) {
    ps_free(ps);
    error = "the grammar cannot be compiled";
    return nullptr;
  }
  return std::unique_ptr<Decoder>(new SphinxDecoder(ps, input));
}

}  // namespace tzspeech

namespace tzsim {
namespace speech {
bool real_engine_available() { return true; }
}  // namespace speech
}  // namespace tzsim
