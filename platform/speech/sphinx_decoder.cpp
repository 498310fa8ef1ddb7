// The decoding engine: PocketSphinx with its US English model, listening to
// the recogniser's input stream through the grammar's JSGF form. An
// utterance ends when the engine's voice detection says the speech stopped.
//
// The engine gives no posterior in grammar mode. Beside the grammar, a second
// decoder hears the same sound through a free loop of the model's phones;
// what the loop heard as speech and the grammar could not place, and how far
// the grammar's acoustic score falls behind the loop's, say whether the
// sound was a phrase of the grammar at all (rejection.h holds the rule).
#include <fsg_model.h>
#include <jsgf.h>
#include <pocketsphinx.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <mutex>
#include <unordered_set>

#include "rejection.h"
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

// Silence and noise: the grammar's fillers and the loop's SIL and +NOISE+.
bool filler(const char* word) {
  return !word || word[0] == '<' || word[0] == '[' || word[0] == '+' || std::strcmp(word, "SIL") == 0;
}

// Frame by frame, whether a decoder's best path was in speech (a word of
// the grammar, a phone of the loop) rather than silence or noise, and the
// path's acoustic score.
struct DecodedPath {
  std::vector<bool> speech;  // from frame `first` on
  int first = 0;
  double acoustic = 0;
};
DecodedPath best_path(ps_decoder_t* ps) {
  DecodedPath p;
  bool any = false;
  for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
    int sf = 0, ef = 0;
    ps_seg_frames(seg, &sf, &ef);
    if (ef < sf) continue;  // a null transition
    int32 ascr = 0, lscr = 0, lback = 0;
    ps_seg_prob(seg, &ascr, &lscr, &lback);
    p.acoustic += ascr;
    if (!any) p.first = sf;
    any = true;
    if (sf < p.first) continue;  // segments come in time order
    if (p.speech.size() < static_cast<size_t>(ef - p.first + 1)) p.speech.resize(ef - p.first + 1, false);
    if (!filler(ps_seg_word(seg)))
      for (int f = sf; f <= ef; ++f) p.speech[f - p.first] = true;
  }
  return p;
}

UtteranceFit fit(const DecodedPath& grammar, const DecodedPath& loop) {
  UtteranceFit fit;
  for (size_t i = 0; i < loop.speech.size(); ++i) {
    if (!loop.speech[i]) continue;
    ++fit.speech_frames;
    const long g = static_cast<long>(i) + loop.first - grammar.first;
    if (g < 0 || g >= static_cast<long>(grammar.speech.size()) || !grammar.speech[g]) ++fit.unexplained_frames;
  }
  fit.score_gap = loop.acoustic - grammar.acoustic;
  return fit;
}

class SphinxDecoder : public Decoder {
 public:
  SphinxDecoder(ps_decoder_t* grammar, ps_decoder_t* loop, IStream* input)
      : grammar_(grammar), loop_(loop), input_(input) {
    input_->AddRef();
  }
  ~SphinxDecoder() override {
    if (in_utterance_) {
      ps_end_utt(grammar_);
      ps_end_utt(loop_);
    }
    // The phone loop keeps its last utterance's phones until it ends another
    // and frees them only then: end an empty one before it goes.
    if (ps_start_utt(loop_) >= 0) ps_end_utt(loop_);
    ps_free(grammar_);
    ps_free(loop_);
    input_->Release();
  }

  bool next_utterance(Heard& heard) override {
    heard = Heard{};
    int16_t samples[1600];  // 100 ms
    bool speech = false;
    for (;;) {
      ULONG got = 0;
      HRESULT hr = input_->Read(samples, sizeof samples, &got);
      // The count is the stream's word: never more than the buffer holds.
      if (got > sizeof samples) got = sizeof samples;
      if (FAILED(hr) || got == 0) {
        if (speech) finish(heard);
        return false;
      }
      if (!in_utterance_) {
        if (ps_start_utt(grammar_) < 0) return false;
        if (ps_start_utt(loop_) < 0) {
          ps_end_utt(grammar_);
          return false;
        }
        in_utterance_ = true;
      }
      if (!settled_) keep_first(samples, got / 2, speech);
      ps_process_raw(grammar_, samples, got / 2, FALSE, FALSE);
      ps_process_raw(loop_, samples, got / 2, FALSE, FALSE);
      const bool speaking = ps_get_in_speech(grammar_) != 0;
      if (speaking) speech = true;
      if (speech && !speaking) {
        finish(heard);
        return true;
      }
    }
  }

 private:
  void finish(Heard& heard) {
    ps_end_utt(grammar_);
    ps_end_utt(loop_);
    in_utterance_ = false;
    if (!settled_) {
      // The first utterance was heard with the model's starting cepstral
      // mean, far from this room's and voice's: the first phrase after a
      // start came out as another. Hearing it has moved the mean, so it is
      // heard again with the mean it gave, as every later one is.
      settled_ = true;
      for (ps_decoder_t* d : {grammar_, loop_}) {
        if (ps_start_utt(d) < 0) continue;
        ps_process_raw(d, first_.data(), first_.size(), FALSE, FALSE);
        ps_end_utt(d);
      }
      std::vector<int16_t>().swap(first_);
    }
    int32 score = 0;
    const char* hyp = ps_get_hyp(grammar_, &score);
    const UtteranceFit f = fit(best_path(grammar_), best_path(loop_));
    const Verdict v = judge(f);
    if (!hyp || !v.accepted) return;
    heard.words = split_words(hyp);
    heard.confidence = v.confidence;
    heard.engine_confidence = v.engine_confidence;
  }

  // Keeps the first utterance's sound: of the quiet before it only the last
  // second; an utterance too long to keep is not heard again.
  void keep_first(const int16_t* samples, size_t count, bool speech) {
    constexpr size_t kLeadIn = 16000, kQuietKept = 10 * 16000, kMost = 60 * 16000;
    if (!speech && first_.size() > kQuietKept) first_.erase(first_.begin(), first_.end() - kLeadIn);
    first_.insert(first_.end(), samples, samples + count);
    if (first_.size() > kMost) {
      settled_ = true;
      std::vector<int16_t>().swap(first_);
    }
  }

  ps_decoder_t* grammar_;
  ps_decoder_t* loop_;
  IStream* input_;
  bool in_utterance_ = false;
  bool settled_ = false;
  std::vector<int16_t> first_;  // the first utterance's sound, until it is heard again
};

// The engine's set-up is not thread-safe.
std::mutex g_startLock;

ps_decoder_t* start_engine(bool loop) {
  const std::string hmm = std::string(kModel) + "/en-us";
  const std::string dict = std::string(kModel) + "/cmudict-en-us.dict";
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict", dict.c_str(), "-logfn",
                                 "/dev/null", "-samprate", "16000", "-compallsen", "yes", nullptr);
  if (!config) return nullptr;
  if (loop) {
    // The loop hears phones, not words: it needs no dictionary, whose
    // reading is much of a start's cost.
    cmd_ln_set_str_r(config, "-dict", nullptr);
    cmd_ln_set_str_r(config, "-allphone", (std::string(kModel) + "/en-us-phone.lm.bin").c_str());
    cmd_ln_set_boolean_r(config, "-allphone_ci", TRUE);
  }
  ps_decoder_t* ps = ps_init(config);
  cmd_ln_free_r(config);
  return ps;
}

// Compiles a JSGF text into the decoder's search. The grammar is compiled
// here rather than by the decoder's own JSGF call, which keeps the parsed
// grammar for ever: one leak per decoder.
bool set_grammar(ps_decoder_t* ps, const std::string& text) {
  jsgf_t* jsgf = jsgf_parse_string(text.c_str(), nullptr);
  jsgf_rule_t* rule = jsgf ? jsgf_get_public_rule(jsgf) : nullptr;
  fsg_model_t* fsg =
      rule ? jsgf_build_fsg(jsgf, rule, ps_get_logmath(ps), cmd_ln_float32_r(ps_get_config(ps), "-lw")) : nullptr;
  const bool compiled = fsg && ps_set_fsg(ps, "tz", fsg) >= 0 && ps_set_search(ps, "tz") >= 0;
  if (fsg) fsg_model_free(fsg);
  if (jsgf) jsgf_grammar_free(jsgf);
  return compiled;
}

}  // namespace

std::vector<std::string> missing_words(const Grammar& g) {
  std::vector<std::string> missing;
  for (const std::string& w : grammar_words(g))
    if (!dictionary().count(w)) missing.push_back(w);
  return missing;
}

std::unique_ptr<Decoder> make_decoder(const Grammar& g, IStream* input, std::string& error) {
  std::lock_guard<std::mutex> lock(g_startLock);
  ps_decoder_t* ps = start_engine(false);
  ps_decoder_t* loop = ps ? start_engine(true) : nullptr;
  if (!ps || !loop) {
    if (ps) ps_free(ps);
    error = "the engine cannot start";
    return nullptr;
  }
  if (!set_grammar(ps, to_jsgf(g))) {
    ps_free(ps);
    ps_free(loop);
    error = "the grammar cannot be compiled";
    return nullptr;
  }
  return std::unique_ptr<Decoder>(new SphinxDecoder(ps, loop, input));
}

}  // namespace tzspeech

namespace tzsim {
namespace speech {
bool real_engine_available() { return true; }
}  // namespace speech
}  // namespace tzsim
