/*
 * Turns the SPEVENTs that the speech worker fetches into messages on the box's SpeechMessages
 * queue. Interference kinds become warnings and a failed stream end becomes an engine error. A
 * recognition has its top property filtered by `speechconf`, then its rule name, value and spoken
 * words converted to UTF-8; any conversion failure queues a conversion error instead of a message.
 * With `skeletonformat` 1, messages use the "speech" selector with the kind as the first atom;
 * otherwise the kind is a path in the selector. Every event that carries an object has its
 * reference released here.
 */
#include "audio/speech_callback.h"

#include <string>
#include <vector>

#include "audio/speech_messages.h"
#include "audio/speech_text.h"
#include "object/max_jit_tz_orvane.h"

namespace {

constexpr size_t kTextBytes = 512;   // 511 and the terminator
// The cap on the joined words in UTF-16 units before conversion.
constexpr size_t kPhraseUnits = 511;

const char* interference_kind(LPARAM kind) {
  static const char* const kKinds[] = {"noise", "nosignal", "tooloud", "tooquiet", "toofast", "tooslow"};
  // Kinds 1 to 6 index the table, so kind 3 gives "tooloud"; any other kind returns null and the
  // event is dropped.
  return kind >= 1 && kind <= 6 ? kKinds[kind - 1] : nullptr;
}

t_atom symbol_atom(const char* text) {
  t_atom a;
  atom_setsym(&a, gensym(text));
  return a;
}

t_atom float_atom(double value) {
  t_atom a;
  atom_setfloat(&a, value);
  return a;
}

void send_interference(t_max_jit_tz_orvane* x, SpeechMessages* out, LPARAM kind) {
  const char* name = interference_kind(kind);
  if (!name) return;
  // The format is read atomically because another thread may change the attribute while the worker
  // runs.
  if (__atomic_load_n(&x->skeletonformat, __ATOMIC_RELAXED) == 1)
    out->Send(gensym("speech"), {symbol_atom("error"), symbol_atom("interfere"), symbol_atom(name)});
  else
    out->Send(gensym("/speech/error/interfere"), {symbol_atom(name)});
}

// The phrase's words, joined by single spaces; false when a word is missing
// or the joined text is longer than the host's text allows.
bool phrase_text(const SPPHRASE* phrase, std::u16string& text) {
  const ULONG count = phrase->Rule.ulCountOfElements;
  // A phrase that claims elements but has no element array counts as a missing word.
  if (count > 0 && !phrase->pElements) return false;
  for (ULONG i = 0; i < count; ++i) {
    const WCHAR* word = phrase->pElements[i].pszLexicalForm;
    if (!word) return false;
    if (i) text += u' ';
    text += word;
    // Checked after each word, so an overlong phrase fails as soon as it passes 511 units.
    if (text.size() > kPhraseUnits) return false;
  }
  return true;
}

void send_recognition(t_max_jit_tz_orvane* x, SpeechMessages* out, const SPPHRASE* phrase) {
  const SPPHRASEPROPERTY* property = phrase->pProperties ? phrase->pProperties->pFirstChild : nullptr;
  if (!property) return;
  const int filter = __atomic_load_n(&x->speechconf, __ATOMIC_RELAXED);
  // SAPI's Confidence is -1, 0 or 1 (low, normal, high). With speechconf 1 the threshold is 0, so
  // low is dropped; with speechconf 0 everything passes.
  if (property->Confidence < filter - 1) return;

  char rule[kTextBytes], value[kTextBytes], words[kTextBytes];
  std::u16string joined;
  if (!speech_to_utf8(phrase->Rule.pszName, rule, sizeof rule) ||
      !speech_to_utf8(property->pszValue, value, sizeof value) || !phrase_text(phrase, joined) ||
      !speech_to_utf8(joined.c_str(), words, sizeof words)) {
    out->PostConversionError();
    return;
  }
  // Maps -1, 0 and 1 to 0, 0.5 and 1.
  const double confidence = (property->Confidence + 1) * 0.5;
  const double engine = property->SREngineConfidence;
  if (__atomic_load_n(&x->skeletonformat, __ATOMIC_RELAXED) == 1) {
    out->Send(gensym("speech"), {symbol_atom("recognize"), symbol_atom(rule), symbol_atom(value),
                                 float_atom(confidence), float_atom(engine), symbol_atom(words)});
  } else {
    // At most 255 bytes, never cutting a character in two.
    std::string selector = std::string("/speech/recognize/") + rule;
    if (selector.size() > 255) {
      size_t cut = 255;
      while (cut > 0 && (static_cast<unsigned char>(selector[cut]) & 0xC0) == 0x80) --cut;
      selector.resize(cut);
    }
    out->Send(gensym(selector.c_str()), {symbol_atom(value), float_atom(confidence), float_atom(engine), symbol_atom(words)});
  }
}

}  // namespace

void max_jit_tz_orvane_speech_callback(void* context, const SPEVENT* event) {
  auto* x = static_cast<t_max_jit_tz_orvane*>(context);
  if (!x || !event) return;
  SpeechMessages* out = x->speechmessages;
  // For interference the kind arrives in lParam, with no object attached.
  if (event->eEventId == SPEI_INTERFERENCE && event->elParamType == SPET_LPARAM_IS_UNDEFINED) {
    if (out) send_interference(x, out, event->lParam);
    return;
  }
  if (event->eEventId == SPEI_END_SR_STREAM && event->elParamType == SPET_LPARAM_IS_UNDEFINED) {
    // For the end of the stream lParam holds the recogniser's HRESULT; only a failure is reported.
    const auto hr = static_cast<HRESULT>(event->lParam);
    if (out && FAILED(hr)) out->PostEngineError(hr);
    return;
  }
  // Other events matter only when they carry a non-null object.
  if (event->elParamType != SPET_LPARAM_IS_OBJECT || !event->lParam) return;
  // The event hands over a reference on its object, whatever the event.
  auto* object = reinterpret_cast<IUnknown*>(event->lParam);
  if (event->eEventId == SPEI_RECOGNITION) {
    auto* result = reinterpret_cast<ISpRecoResult*>(event->lParam);
    SPPHRASE* phrase = nullptr;
    // The phrase arrives as one block that the caller frees with CoTaskMemFree, and it is freed
    // even when there is no queue.
    if (SUCCEEDED(result->GetPhrase(&phrase)) && phrase) {
      if (out) send_recognition(x, out, phrase);
      CoTaskMemFree(phrase);
    }
  }
  object->Release();
}
