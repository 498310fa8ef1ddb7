// A recognition's result: its phrase as one block from the task allocator
// (the phrase, its properties, its elements, then their texts).
#include <cstring>
#include <new>

#include "reco_objects.h"

namespace tzspeech {

namespace {

// Keeps its own copy of the recognition and language, and builds a fresh phrase block from them on
// every GetPhrase call.
class ResultObject : public ISpRecoResult, public Tracked {
 public:
  ResultObject(Recognition r, LANGID language) : Tracked("ISpRecoResult"), r_(std::move(r)), language_(language) {}
  bool answers(REFIID) const { return false; }
  TZSPEECH_UNKNOWN(ISpRecoResult)

  // One block: the phrase, its properties, its elements, then the texts.
  HRESULT STDMETHODCALLTYPE GetPhrase(SPPHRASE** phrase) override {
    // Sizes the whole block in one pass, then fills it in a second. The caller frees it with a
    // single CoTaskMemFree, because every pointer inside points back into the same block.
    HRESULT hr = S_OK;
    if (phrase) *phrase = nullptr;
    const Gate gate = enter(this, "ISpPhrase::GetPhrase", hr);
    if (gate != Gate::Proceed) return hr;
    if (!phrase) return E_POINTER;
    std::vector<std::u16string> texts;
    const std::u16string rule = utf16(r_.rule);
    std::vector<std::u16string> words, names, values;
    for (const std::string& w : r_.match.words) words.push_back(utf16(w));
    for (const SemanticValue& v : r_.match.values) {
      names.push_back(utf16(v.name));
      values.push_back(utf16(v.value));
    }
    // Without semantic values there are no properties. Otherwise there is one root for the rule
    // plus one child per value, so two values give nprops 3.
    const size_t nprops = r_.match.values.empty() ? 0 : 1 + r_.match.values.size();
    const size_t nwords = words.size();
    // One terminator is counted per string: the rule, each word, and each name and value. For
    // example, rule "go" with words "go" and "home" gives 3 + 3 + 5 = 11 chars, or 22 bytes of
    // text.
    size_t chars = rule.size() + 1;
    for (auto& w : words) chars += w.size() + 1;
    for (size_t i = 0; i < names.size(); ++i) chars += names[i].size() + values[i].size() + 2;
    const size_t bytes =
        sizeof(SPPHRASE) + nprops * sizeof(SPPHRASEPROPERTY) + nwords * sizeof(SPPHRASEELEMENT) + chars * 2;
    auto* block = static_cast<unsigned char*>(CoTaskMemAlloc(bytes));
    if (!block) return E_OUTOFMEMORY;
    // Zeroing leaves every field not set below at null or zero, such as pNextSibling on the root
    // property.
    std::memset(block, 0, bytes);
    auto* p = reinterpret_cast<SPPHRASE*>(block);
    auto* props = reinterpret_cast<SPPHRASEPROPERTY*>(block + sizeof(SPPHRASE));
    auto* elements = reinterpret_cast<SPPHRASEELEMENT*>(reinterpret_cast<unsigned char*>(props) +
                                                         nprops * sizeof(SPPHRASEPROPERTY));
    auto* text = reinterpret_cast<WCHAR*>(reinterpret_cast<unsigned char*>(elements) +
                                          nwords * sizeof(SPPHRASEELEMENT));
    // Copies a string and its terminator to the next free text slot and returns where it went. The
    // sizing pass above makes every slot fit.
    auto put = [&text](const std::u16string& s) {
      WCHAR* at = text;
      std::memcpy(at, s.data(), s.size() * 2);
      at[s.size()] = 0;
      text += s.size() + 1;
      return at;
    };
    // The confidence -1, 0 or 1 is stored as a signed char in the rule, each element and each
    // property.
    const signed char conf = static_cast<signed char>(r_.confidence);
    p->cbSize = sizeof(SPPHRASE);
    p->LangID = language_;
    p->Rule.pszName = put(rule);
    p->Rule.ulId = 1;
    p->Rule.ulCountOfElements = static_cast<ULONG>(nwords);
    p->Rule.Confidence = conf;
    p->Rule.SREngineConfidence = r_.engine_confidence;
    for (size_t i = 0; i < nwords; ++i) {
      elements[i].pszLexicalForm = put(words[i]);
      // The display text shares the lexical form's storage rather than taking a second copy.
      elements[i].pszDisplayText = elements[i].pszLexicalForm;
      elements[i].ActualConfidence = conf;
      elements[i].RequiredConfidence = SP_NORMAL_CONFIDENCE;
      elements[i].SREngineConfidence = r_.engine_confidence;
    }
    p->pElements = nwords ? elements : nullptr;
    if (nprops) {
      // The rule's own property holds one child per semantic value.
      props[0].pszName = p->Rule.pszName;
      props[0].ulCountOfElements = static_cast<ULONG>(nwords);
      props[0].Confidence = conf;
      props[0].SREngineConfidence = r_.engine_confidence;
      // The children are chained through pNextSibling from props[1]; the last child's link is
      // null.
      props[0].pFirstChild = &props[1];
      for (size_t i = 1; i < nprops; ++i) {
        props[i].pszName = put(names[i - 1]);
        props[i].pszValue = put(values[i - 1]);
        props[i].ulCountOfElements = static_cast<ULONG>(nwords);
        props[i].Confidence = conf;
        props[i].SREngineConfidence = r_.engine_confidence;
        props[i].pNextSibling = i + 1 < nprops ? &props[i + 1] : nullptr;
      }
      p->pProperties = props;
    }
    *phrase = p;
    return S_OK;
  }


 private:
  Recognition r_;
  LANGID language_;
};

}  // namespace

ISpRecoResult* make_result(const Recognition& r, LANGID language) {
  return new (std::nothrow) ResultObject(r, language);
}

}  // namespace tzspeech
