// The decoding engine: PocketSphinx with its US English model, listening to
// the recogniser's input stream through the grammar's JSGF form. An
// utterance ends when the engine's voice detection says the speech stopped;
// the decoders hear the sound through a gate that turns a murmur in the room
// down between the near speaker's words (speaker_gate.h).
//
// The engine gives no posterior in grammar mode. Beside the grammar, a second
// decoder hears the same sound through a free loop of the model's phones;
// what the loop heard as speech and the grammar could not place, and how far
// the grammar's acoustic score falls behind the loop's, say whether the
// sound was a phrase of the grammar at all (rejection.h holds the rule).
#include <cmn.h>
#include <err.h>
#include <feat.h>
#include <fsg_model.h>
#include <jsgf.h>
#include <pocketsphinx.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>

#include "rejection.h"
#include "speaker_gate.h"
#include "speech_internal.h"
#include "tzsim/race.h"

namespace tzspeech {

namespace {

const char kModel[] = TZ_SPHINX_MODEL;

const std::string& dictionary_path() {
  static const std::string* path = new std::string(std::string(kModel) + "/cmudict-en-us.dict");
  return *path;
}

// The dictionary's lines for `words` (each word's pronunciations), in the
// dictionary's order, and the words found. One pass over the file: the
// grammar names a handful of its 130,000 words.
using WordSet = std::set<std::string, std::less<>>;
struct DictionaryLines {
  std::string text;
  WordSet found;
};
DictionaryLines dictionary_lines(const WordSet& words) {
  DictionaryLines out;
  std::string file;
  if (FILE* f = std::fopen(dictionary_path().c_str(), "rb")) {
    // Read whole in one go: the size first, so the text is never moved.
    if (std::fseek(f, 0, SEEK_END) == 0) {
      const long size = std::ftell(f);
      if (size > 0 && std::fseek(f, 0, SEEK_SET) == 0) {
        file.resize(static_cast<size_t>(size));
        file.resize(std::fread(&file[0], 1, file.size(), f));
      }
    }
    std::fclose(f);
  }
  const std::string_view all(file);
  for (size_t start = 0; start < all.size();) {
    size_t stop = all.find('\n', start);
    if (stop == std::string_view::npos) stop = all.size();
    // A word ends at a blank or at its pronunciation number: "word(2)".
    size_t end = start;
    while (end < stop && all[end] != ' ' && all[end] != '\t' && all[end] != '(') ++end;
    if (end < stop && end > start) {
      const auto word = words.find(all.substr(start, end - start));
      if (word != words.end()) {
        out.found.insert(*word);
        out.text.append(all.substr(start, stop - start)).push_back('\n');
      }
    }
    start = stop + 1;
  }
  return out;
}

// Every token of a JSGF text that could be a word: what its grammar can
// ask the dictionary for (rule names and numbers are harmless extras).
WordSet jsgf_tokens(const std::string& jsgf) {
  WordSet tokens;
  std::string token;
  for (char c : jsgf + "\n") {
    if (std::isspace(static_cast<unsigned char>(c)) || std::strchr(";=|()[]<>*+{}/", c)) {
      if (!token.empty()) tokens.insert(token);
      token.clear();
    } else {
      token += c;
    }
  }
  return tokens;
}

// A file of the dictionary's lines for the words of `jsgf`, read by the
// engine in place of the whole dictionary: most of a start's cost was
// reading words the grammar never names. Unlinked, so it goes with the
// descriptor; -1 where one cannot be made (the whole dictionary is read).
int grammar_dictionary(const std::string& jsgf) {
  const DictionaryLines lines = dictionary_lines(jsgf_tokens(jsgf));
  if (lines.text.empty()) return -1;
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tzspeech-dict-XXXXXX";
  const int fd = mkstemp(&path[0]);
  if (fd < 0) return -1;
  unlink(path.c_str());
  size_t done = 0;
  while (done < lines.text.size()) {
    const ssize_t n = write(fd, lines.text.data() + done, lines.text.size() - done);
    if (n <= 0) {
      close(fd);
      return -1;
    }
    done += size_t(n);
  }
  return fd;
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

// The usual cepstral mean of speech in the simulated room, and its weight
// in frames against the first utterance's own: the engine's mean after some
// twenty phrases of three voices over two grammars (docs/tzhost.md). One
// word's own mean leans towards its sounds; this keeps a first word such
// as "green" from setting a mean that later words fit badly.
constexpr int kCepstra = 13;
constexpr double kSpeechMean[kCepstra] = {45.8, -3.5, -8.5, 9.3, -12.1, -1.9, -0.9, -11.4, -1.3, -6.3, 3.2, -3.8, -3.2};
// 200 frames: more than a command's own speech (some 40 to 90 frames), so a
// first word pulls the usual mean only part of the way; chosen with it.
constexpr double kPriorFrames = 200;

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
      const bool ended = FAILED(hr) || got == 0;
      gated_.clear();
      if (ended)
        gate_.flush(gated_);
      else
        gate_.push(samples, got / 2, gated_);
      if (!in_utterance_ && !gated_.empty()) {
        if (ps_start_utt(grammar_) < 0) return false;
        if (ps_start_utt(loop_) < 0) {
          ps_end_utt(grammar_);
          return false;
        }
        in_utterance_ = true;
        gate_.take_murmur();
      }
      if (!gated_.empty()) {
        if (!settled_) keep_first(gated_.data(), gated_.size(), speech);
        ps_process_raw(grammar_, gated_.data(), gated_.size(), FALSE, FALSE);
        ps_process_raw(loop_, gated_.data(), gated_.size(), FALSE, FALSE);
      }
      if (ended) {
        if (speech) finish(heard);
        return false;
      }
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
    if (!settled_) settle_on_first();
    int32 score = 0;
    const char* hyp = ps_get_hyp(grammar_, &score);
    UtteranceFit f = fit(best_path(grammar_), best_path(loop_));
    f.over_murmur = gate_.take_murmur();
    const Verdict v = judge(f);
    if (!hyp || !v.accepted) return;
    heard.words = split_words(hyp);
    heard.confidence = v.confidence;
    heard.engine_confidence = v.engine_confidence;
  }

  // The first utterance was heard with the model's starting cepstral mean,
  // far from this room's and voice's: the first phrase after a start came
  // out as another, and hearing it again with the mean it left was not
  // enough (that hearing had counted the quiet before the speech, while the
  // voice detection was new). So the utterance is heard once more to
  // measure the mean of its speech frames alone; that mean, drawn towards
  // the usual mean of speech in this room, becomes the engine's, and the
  // utterance is heard a last time with it, as later ones are.
  void settle_on_first() {
    settled_ = true;
    for (ps_decoder_t* d : {grammar_, loop_}) {
      feat_t* feat = ps_get_feat(d);
      cmn_t* cmn = feat ? feat->cmn_struct : nullptr;
      if (cmn && cmn->veclen == kCepstra) {
        std::fill(cmn->sum, cmn->sum + kCepstra, mfcc_t(0));
        cmn->nframe = 0;
        hear_first(d);
        // The engine set the mean to that of the frames the pass counted
        // (none counted: the usual mean alone is taken).
        const double counted = cmn->nframe;
        for (int i = 0; i < kCepstra; ++i) {
          const double mean = (kPriorFrames * kSpeechMean[i] + counted * cmn->cmn_mean[i]) / (kPriorFrames + counted);
          cmn->cmn_mean[i] = static_cast<mfcc_t>(mean);
          cmn->sum[i] = static_cast<mfcc_t>(mean * (kPriorFrames + counted));
        }
        cmn->nframe = static_cast<int32>(kPriorFrames + counted);
      }
      hear_first(d);
    }
    std::vector<int16_t>().swap(first_);
  }

  void hear_first(ps_decoder_t* d) {
    if (ps_start_utt(d) < 0) return;
    ps_process_raw(d, first_.data(), first_.size(), FALSE, FALSE);
    ps_end_utt(d);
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
  SpeakerGate gate_;            // the sound as the decoders hear it
  std::vector<int16_t> gated_;  // what the gate let through of the last read
};

// The engine's set-up is not thread-safe.
tzsim::race::RuntimeMutex g_startLock;

// The library keeps its log as one process-wide file pointer, and a decoder
// started with a log file closes and reopens it, with no lock against
// decoders logging on other threads. So its log is switched off once, as
// this library is loaded, and no start names a log file.
const bool g_engineLogOff = [] {
  err_set_logfp(nullptr);
  return true;
}();

// `dict_fd`, where not -1, holds the dictionary the grammar needs.
ps_decoder_t* start_engine(bool loop, int dict_fd = -1) {
  const std::string hmm = std::string(kModel) + "/en-us";
  const std::string dict = dict_fd >= 0 ? "/proc/self/fd/" + std::to_string(dict_fd) : dictionary_path();
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict", dict.c_str(),
                                 "-samprate", "16000", "-compallsen", "yes", nullptr);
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
  const std::vector<std::string> words = grammar_words(g);
  const DictionaryLines lines = dictionary_lines(WordSet(words.begin(), words.end()));
  std::vector<std::string> missing;
  for (const std::string& w : words)
    if (!lines.found.count(w)) missing.push_back(w);
  return missing;
}

std::unique_ptr<Decoder> make_decoder(const Grammar& g, IStream* input, const std::atomic<bool>& stop,
                                      std::string& error) {
  std::lock_guard<tzsim::race::RuntimeMutex> lock(g_startLock);
  if (stop.load()) return nullptr;
  const int dict_fd = grammar_dictionary(to_jsgf(g));
  ps_decoder_t* ps = stop.load() ? nullptr : start_engine(false, dict_fd);
  if (dict_fd >= 0) close(dict_fd);
  ps_decoder_t* loop = ps && !stop.load() ? start_engine(true) : nullptr;
  if (!ps || !loop) {
    if (ps) ps_free(ps);
    if (!stop.load()) error = "the engine cannot start";
    return nullptr;
  }
  // The grammar's compiling is bounded by the decoder's bound at loading.
  if (stop.load()) {
    ps_free(ps);
    ps_free(loop);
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
