// The speech platform's objects as its files share them.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "grammar.h"
#include "speech_base.h"
#include "tzsim/speech.h"

namespace tzspeech {

class TokenObject : public ISpObjectToken, public Tracked {
 public:
  explicit TokenObject(const tzsim::speech::InstalledRecognizer& r);
  bool answers(REFIID riid) const;
  TZSPEECH_UNKNOWN(ISpObjectToken)
  HRESULT STDMETHODCALLTYPE GetId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE GetAttribute(LPCWSTR name, LPWSTR* value) override;
  // Attribute present (and, with a value, equal: Language as hexadecimal
  // numbers, the rest ignoring case).
  bool has(const std::string& name, const std::string& value, bool with_value) const;

  tzsim::speech::InstalledRecognizer recognizer;
  std::vector<std::pair<std::string, std::string>> attributes;
};

// What a recognition carries to its result.
struct Recognition {
  Match match;
  int confidence = 0;  // -1, 0, 1
  float engine_confidence = 0;
  std::string rule;    // top-level rule id
  std::u16string grammar_language;
};

HRESULT make_token_category(REFIID riid, void** ppv);
HRESULT make_stream(REFIID riid, void** ppv);
HRESULT make_recognizer(REFIID riid, void** ppv);

// The real engine: decodes the recogniser's input stream with the grammar's
// JSGF form and hands each utterance's words back.
// What the engine made of one utterance.
struct Heard {
  std::vector<std::string> words;  // empty: nothing heard, or the speech was not of the grammar
  int confidence = 0;              // -1 low, 0 normal, 1 high
  float engine_confidence = 0;
};
class Decoder {
 public:
  virtual ~Decoder() = default;
  // One utterance; false when the stream ended.
  virtual bool next_utterance(Heard& heard) = 0;
};
// Null (with a reason) when the engine cannot start or a word is missing
// from its dictionary.
// Null (with a reason) when the engine cannot start or the grammar cannot
// be compiled; null with no reason when `stop` was set while it was made
// (checked between the steps of a start, each bounded in time).
std::unique_ptr<Decoder> make_decoder(const Grammar& g, IStream* input, const std::atomic<bool>& stop,
                                      std::string& error);
// Words of the grammar the engine's dictionary lacks.
std::vector<std::string> missing_words(const Grammar& g);

}  // namespace tzspeech

namespace tzsim {
namespace speech {
void reset_ledger_record();
}  // namespace speech
}  // namespace tzsim
