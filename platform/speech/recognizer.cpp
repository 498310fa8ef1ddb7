// The speech stream, the in-process recogniser, its recognition contexts
// with their event queues, grammars and results. Recognitions come from the
// scripted engine (a test's phrase) or the decoding engine (the input
// stream); both go through the same grammar matching and event queue.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <new>
#include <set>
#include <sstream>
#include <thread>

#include "speech_internal.h"
#include "tzcom/read_only_stream.h"
#include "tzsim/clock.h"
#include "tzsim/events.h"
#include "tzsim/machine.h"

namespace tzspeech {

namespace {

std::atomic<uint64_t> g_lastInterest{0};
std::atomic<uint64_t> g_decoded{0};

class RecognizerObject;
class ContextObject;

// Live recognisers, for the scripted engine; no references held.
struct Registry {
  std::mutex lock;
  std::set<RecognizerObject*> recognizers;
};
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// ---------------------------------------------------------------------------
class SpStreamObject : public tzcom::ReadOnlyStream<ISpStream>, public Tracked {
 public:
  SpStreamObject() : Tracked("ISpStream") {}
  void on_final_release() override { drop(base_); }
  bool answers(REFIID riid) const {
    return riid == IID_ISpStream || riid == IID_IStream || riid == IID_ISequentialStream;
  }
  TZSPEECH_UNKNOWN(ISpStream)

  HRESULT STDMETHODCALLTYPE SetBaseStream(IStream* stream, REFGUID format, const WAVEFORMATEX* wfx) override {
    HRESULT hr = S_OK;
    if (enter(this, "ISpStream::SetBaseStream", hr) != Gate::Proceed) return hr;
    if (!stream || !wfx || format != SPDFID_WaveFormatEx) return E_INVALIDARG;
    // The engines take 16 kHz mono 16-bit PCM.
    if (wfx->wFormatTag != WAVE_FORMAT_PCM || wfx->nChannels != 1 || wfx->nSamplesPerSec != 16000 ||
        wfx->wBitsPerSample != 16 || wfx->nBlockAlign != 2 || wfx->nAvgBytesPerSec != 32000)
      return SPERR_UNSUPPORTED_FORMAT;
    std::lock_guard<std::mutex> g(lock_);
    drop(base_);
    stream->AddRef();
    base_ = stream;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    HRESULT hr = S_OK;
    if (enter(this, "ISpStream::Close", hr) != Gate::Proceed) return hr;
    std::lock_guard<std::mutex> g(lock_);
    drop(base_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* read) override {
    HRESULT hr = S_OK;
    if (read) *read = 0;
    if (enter(this, "ISpStream::Read", hr) != Gate::Proceed) return hr;
    IStream* base = nullptr;
    {
      std::lock_guard<std::mutex> g(lock_);
      base = base_;
      if (base) base->AddRef();
    }
    if (!base) return E_UNEXPECTED;
    hr = base->Read(pv, cb, read);
    base->Release();
    return hr;
  }

 private:
  std::mutex lock_;
  IStream* base_ = nullptr;
};

// ---------------------------------------------------------------------------
class ResultObject : public ISpRecoResult, public Tracked {
 public:
  explicit ResultObject(Recognition r) : Tracked("ISpRecoResult"), r_(std::move(r)) {}
  bool answers(REFIID) const { return false; }
  TZSPEECH_UNKNOWN(ISpRecoResult)

  // One block: the phrase, its properties, its elements, then the texts.
  HRESULT STDMETHODCALLTYPE GetPhrase(SPPHRASE** phrase) override {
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
    const size_t nprops = r_.match.values.empty() ? 0 : 1 + r_.match.values.size();
    const size_t nwords = words.size();
    size_t chars = rule.size() + 1;
    for (auto& w : words) chars += w.size() + 1;
    for (size_t i = 0; i < names.size(); ++i) chars += names[i].size() + values[i].size() + 2;
    const size_t bytes =
        sizeof(SPPHRASE) + nprops * sizeof(SPPHRASEPROPERTY) + nwords * sizeof(SPPHRASEELEMENT) + chars * 2;
    auto* block = static_cast<unsigned char*>(CoTaskMemAlloc(bytes));
    if (!block) return E_OUTOFMEMORY;
    std::memset(block, 0, bytes);
    auto* p = reinterpret_cast<SPPHRASE*>(block);
    auto* props = reinterpret_cast<SPPHRASEPROPERTY*>(block + sizeof(SPPHRASE));
    auto* elements = reinterpret_cast<SPPHRASEELEMENT*>(reinterpret_cast<unsigned char*>(props) +
                                                         nprops * sizeof(SPPHRASEPROPERTY));
    auto* text = reinterpret_cast<WCHAR*>(reinterpret_cast<unsigned char*>(elements) +
                                          nwords * sizeof(SPPHRASEELEMENT));
    auto put = [&text](const std::u16string& s) {
      WCHAR* at = text;
      std::memcpy(at, s.data(), s.size() * 2);
      at[s.size()] = 0;
      text += s.size() + 1;
      return at;
    };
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

  LANGID language_ = 0;

 private:
  Recognition r_;
};

// ---------------------------------------------------------------------------
class RecognizerObject : public ISpRecognizer, public Tracked {
 public:
  RecognizerObject() : Tracked("ISpRecognizer") {
    props_[u"AdaptationOn"] = 1;
    props_[u"ResponseSpeed"] = 150;
    props_[u"ComplexResponseSpeed"] = 500;
    std::lock_guard<std::mutex> g(registry().lock);
    registry().recognizers.insert(this);
  }
  void on_final_release() override {
    {
      std::lock_guard<std::mutex> g(registry().lock);
      registry().recognizers.erase(this);
    }
    stop_decoding();
    drop(input_);
    drop(token_);
  }
  bool answers(REFIID riid) const { return riid == IID_ISpRecognizer; }
  TZSPEECH_UNKNOWN(ISpRecognizer)

  HRESULT STDMETHODCALLTYPE SetPropertyNum(LPCWSTR name, LONG value) override {
    HRESULT hr = S_OK;
    if (enter(this, "ISpProperties::SetPropertyNum", hr) != Gate::Proceed) return hr;
    if (!name) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    auto it = props_.find(name);
    if (it == props_.end()) return S_FALSE;  // unknown properties are not kept
    if (value < 0 || value > 10000) return E_INVALIDARG;
    it->second = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPropertyNum(LPCWSTR name, LONG* value) override {
    HRESULT hr = S_OK;
    if (value) *value = 0;
    const Gate gate = enter(this, "ISpProperties::GetPropertyNum", hr);
    if (gate != Gate::Proceed) return hr;
    if (!name || !value) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    auto it = props_.find(name);
    if (it == props_.end()) return S_FALSE;
    *value = it->second;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetRecognizer(ISpObjectToken* token) override {
    HRESULT hr = S_OK;
    if (enter(this, "ISpRecognizer::SetRecognizer", hr) != Gate::Proceed) return hr;
    if (!token) return E_INVALIDARG;
    // Only tokens this platform made name an engine.
    LPWSTR id = nullptr;
    if (FAILED(token->GetId(&id))) return E_INVALIDARG;
    CoTaskMemFree(id);
    std::lock_guard<std::mutex> g(lock_);
    drop(token_);
    token->AddRef();
    token_ = static_cast<TokenObject*>(token);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetInput(IUnknown* input, BOOL) override {
    HRESULT hr = S_OK;
    if (enter(this, "ISpRecognizer::SetInput", hr) != Gate::Proceed) return hr;
    if (!input) return E_INVALIDARG;
    IStream* stream = nullptr;
    hr = input->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream));
    if (FAILED(hr) || !stream) return E_INVALIDARG;
    std::lock_guard<std::mutex> g(lock_);
    drop(input_);
    input_ = stream;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateRecoContext(ISpRecoContext** context) override;
  HRESULT STDMETHODCALLTYPE SetRecoState(SPRECOSTATE state) override;

  // Hands a recognition (or an interference) to every context. Returns the
  // number of events queued.
  int deliver(const std::vector<std::string>& words, int confidence, float engine_confidence);
  int interfere(int kind);
  bool listening();
  void remove_context(ContextObject* c) {
    std::lock_guard<std::mutex> g(lock_);
    contexts_.erase(std::remove(contexts_.begin(), contexts_.end(), c), contexts_.end());
  }
  bool real_engine() {
    std::lock_guard<std::mutex> g(lock_);
    return token_ && token_->recognizer.real_engine;
  }
  LANGID language() {
    std::lock_guard<std::mutex> g(lock_);
    return token_ ? static_cast<LANGID>(token_->recognizer.language) : 0;
  }

 private:
  std::vector<ContextObject*> held_contexts();
  void start_decoding();
  void stop_decoding();

  std::mutex lock_;
  std::map<std::u16string, LONG> props_;
  IStream* input_ = nullptr;
  TokenObject* token_ = nullptr;
  SPRECOSTATE state_ = SPRST_INACTIVE;
  std::vector<ContextObject*> contexts_;
  std::thread decoding_;
  uint64_t decoding_ticket_ = 0;  // the decoder's turn among the clock's workers
  std::atomic<bool> stop_{false};
};

// ---------------------------------------------------------------------------
class GrammarObject;

class ContextObject : public ISpRecoContext, public Tracked {
 public:
  explicit ContextObject(RecognizerObject* r) : Tracked("ISpRecoContext"), recognizer_(r) { r->AddRef(); }
  void on_final_release() override {
    for (SPEVENT& e : queue_)
      if (e.elParamType == SPET_LPARAM_IS_OBJECT && e.lParam) reinterpret_cast<IUnknown*>(e.lParam)->Release();
    queue_.clear();
    if (notify_) CloseHandle(notify_);
    notify_ = nullptr;
    recognizer_->remove_context(this);
    recognizer_->Release();
  }
  bool answers(REFIID) const { return false; }
  TZSPEECH_UNKNOWN(ISpRecoContext)

  HRESULT STDMETHODCALLTYPE SetNotifyWin32Event() override {
    HRESULT hr = S_OK;
    if (enter(this, "ISpNotifySource::SetNotifyWin32Event", hr) != Gate::Proceed) return hr;
    std::lock_guard<std::mutex> g(lock_);
    if (!notify_) notify_ = tzsim::create_runtime_event(false, false);
    return notify_ ? S_OK : E_OUTOFMEMORY;
  }
  HANDLE STDMETHODCALLTYPE GetNotifyEventHandle() override {
    HRESULT hr = S_OK;
    if (enter(this, "ISpNotifySource::GetNotifyEventHandle", hr) != Gate::Proceed) return INVALID_HANDLE_VALUE;
    std::lock_guard<std::mutex> g(lock_);
    return notify_ ? notify_ : INVALID_HANDLE_VALUE;
  }
  HRESULT STDMETHODCALLTYPE SetInterest(ULONGLONG events, ULONGLONG queued) override {
    HRESULT hr = S_OK;
    if (enter(this, "ISpEventSource::SetInterest", hr) != Gate::Proceed) return hr;
    // Every flag carries the two check bits.
    if ((events && (events & SPFEI_FLAGCHECK) != SPFEI_FLAGCHECK) ||
        (queued && (queued & SPFEI_FLAGCHECK) != SPFEI_FLAGCHECK) || (queued & ~events))
      return E_INVALIDARG;
    g_lastInterest = events;
    std::lock_guard<std::mutex> g(lock_);
    interest_ = events;
    queued_ = queued;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetEvents(ULONG count, SPEVENT* events, ULONG* fetched) override {
    HRESULT hr = S_OK;
    if (fetched) *fetched = 0;
    const Gate gate = enter(this, "ISpEventSource::GetEvents", hr);
    if (gate == Gate::Fail) return hr;
    if (!events) return E_POINTER;
    if (gate == Gate::Null) return S_FALSE;
    std::lock_guard<std::mutex> g(lock_);
    ULONG n = 0;
    while (n < count && !queue_.empty()) {
      events[n++] = queue_.front();
      queue_.pop_front();
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE CreateGrammar(ULONGLONG id, ISpRecoGrammar** grammar) override;
  HRESULT STDMETHODCALLTYPE Pause(DWORD) override {
    HRESULT hr = S_OK;
    if (enter(this, "ISpRecoContext::Pause", hr) != Gate::Proceed) return hr;
    std::lock_guard<std::mutex> g(lock_);
    ++paused_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Resume(DWORD) override {
    HRESULT hr = S_OK;
    if (enter(this, "ISpRecoContext::Resume", hr) != Gate::Proceed) return hr;
    std::lock_guard<std::mutex> g(lock_);
    if (paused_ > 0) --paused_;
    return S_OK;
  }

  int recognize(const std::vector<std::string>& words, int confidence, float engine_confidence, LANGID language);
  int interfere(int kind);
  bool listening();
  void remove_grammar(GrammarObject* gr) {
    std::lock_guard<std::mutex> g(lock_);
    grammars_.erase(std::remove(grammars_.begin(), grammars_.end(), gr), grammars_.end());
  }
  RecognizerObject* recognizer() const { return recognizer_; }
  // The first grammar with active rules, for the decoding engine.
  bool active_grammar(std::shared_ptr<const Grammar>& out);

 private:
  std::vector<GrammarObject*> held_grammars();
  void queue_locked(const SPEVENT& e) {
    queue_.push_back(e);
    if (notify_ && (interest_ & (1ull << e.eEventId))) SetEvent(notify_);
  }

  RecognizerObject* recognizer_;
  std::mutex lock_;
  ULONGLONG interest_ = 0;
  ULONGLONG queued_ = 0;
  std::deque<SPEVENT> queue_;
  HANDLE notify_ = nullptr;
  int paused_ = 0;
  std::vector<GrammarObject*> grammars_;
};

// ---------------------------------------------------------------------------
class GrammarObject : public ISpRecoGrammar, public Tracked {
 public:
  explicit GrammarObject(ContextObject* c) : Tracked("ISpRecoGrammar"), context_(c) { c->AddRef(); }
  void on_final_release() override {
    grammar_.reset();
    context_->remove_grammar(this);
    context_->Release();
  }
  bool answers(REFIID) const { return false; }
  TZSPEECH_UNKNOWN(ISpRecoGrammar)

  HRESULT STDMETHODCALLTYPE LoadCmdFromFile(LPCWSTR file, SPLOADOPTIONS) override {
    HRESULT hr = S_OK;
    if (enter(this, "ISpRecoGrammar::LoadCmdFromFile", hr) != Gate::Proceed) return hr;
    if (!file) return E_INVALIDARG;
    const std::string path = tzsim::to_unix_path(utf8(file));
    std::ifstream in(path, std::ios::binary);
    if (!in) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    std::stringstream text;
    text << in.rdbuf();
    auto g = std::make_shared<Grammar>();
    std::string error;
    if (!parse_grammar(text.str(), *g, error)) return SPERR_UNSUPPORTED_FORMAT;
    // The decoding engine must know every word.
    if (context_->recognizer()->real_engine() && !missing_words(*g).empty()) return SPERR_UNSUPPORTED_FORMAT;
    std::lock_guard<std::mutex> lock(lock_);
    grammar_ = g;
    active_.clear();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetRuleState(LPCWSTR name, void*, SPRULESTATE state) override {
    HRESULT hr = S_OK;
    if (enter(this, "ISpRecoGrammar::SetRuleState", hr) != Gate::Proceed) return hr;
    std::lock_guard<std::mutex> lock(lock_);
    if (!grammar_) return name ? E_INVALIDARG : S_OK;
    std::vector<std::string> rules;
    for (const Rule& r : grammar_->rules)
      if (r.top_level && (!name || r.id == utf8(name))) rules.push_back(r.id);
    if (name && rules.empty()) return E_INVALIDARG;
    for (const std::string& r : rules) {
      active_.erase(std::remove(active_.begin(), active_.end(), r), active_.end());
      if (state != SPRS_INACTIVE) active_.push_back(r);
    }
    return S_OK;
  }

  bool snapshot(std::shared_ptr<const Grammar>& g, std::vector<std::string>& active) {
    std::lock_guard<std::mutex> lock(lock_);
    g = grammar_;
    active = active_;
    return g && !active.empty();
  }

 private:
  ContextObject* context_;
  std::mutex lock_;
  std::shared_ptr<const Grammar> grammar_;
  std::vector<std::string> active_;
};

// ---------------------------------------------------------------------------
HRESULT STDMETHODCALLTYPE RecognizerObject::CreateRecoContext(ISpRecoContext** context) {
  HRESULT hr = S_OK;
  if (context) *context = nullptr;
  const Gate gate = enter(this, "ISpRecognizer::CreateRecoContext", hr);
  if (gate != Gate::Proceed) return hr;
  if (!context) return E_POINTER;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!token_ || !input_) return SPERR_UNINITIALIZED;
  }
  auto* c = new (std::nothrow) ContextObject(this);
  if (!c) return E_OUTOFMEMORY;
  std::lock_guard<std::mutex> g(lock_);
  contexts_.push_back(c);
  *context = c;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE RecognizerObject::SetRecoState(SPRECOSTATE state) {
  HRESULT hr = S_OK;
  if (enter(this, "ISpRecognizer::SetRecoState", hr) != Gate::Proceed) return hr;
  if (state > SPRST_INACTIVE_WITH_PURGE) return E_INVALIDARG;
  bool active;
  {
    std::lock_guard<std::mutex> g(lock_);
    state_ = state;
    active = state == SPRST_ACTIVE || state == SPRST_ACTIVE_ALWAYS;
  }
  if (active) start_decoding();
  else stop_decoding();
  return S_OK;
}

std::vector<ContextObject*> RecognizerObject::held_contexts() {
  std::vector<ContextObject*> held;
  std::lock_guard<std::mutex> g(lock_);
  for (ContextObject* c : contexts_)
    if (c->try_add_ref()) held.push_back(c);
  return held;
}

bool RecognizerObject::listening() {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (state_ != SPRST_ACTIVE && state_ != SPRST_ACTIVE_ALWAYS) return false;
  }
  bool any = false;
  for (ContextObject* c : held_contexts()) {
    any = any || c->listening();
    c->Release();
  }
  return any;
}

int RecognizerObject::deliver(const std::vector<std::string>& words, int confidence, float engine_confidence) {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (state_ != SPRST_ACTIVE && state_ != SPRST_ACTIVE_ALWAYS) return 0;
  }
  const LANGID lang = language();
  int queued = 0;
  for (ContextObject* c : held_contexts()) {
    queued += c->recognize(words, confidence, engine_confidence, lang);
    c->Release();
  }
  return queued;
}

int RecognizerObject::interfere(int kind) {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (state_ != SPRST_ACTIVE && state_ != SPRST_ACTIVE_ALWAYS) return 0;
  }
  int queued = 0;
  for (ContextObject* c : held_contexts()) {
    queued += c->interfere(kind);
    c->Release();
  }
  return queued;
}

void RecognizerObject::start_decoding() {
  if (!real_engine() || decoding_.joinable()) return;
  std::shared_ptr<const Grammar> grammar;
  for (ContextObject* c : held_contexts()) {
    if (!grammar) c->active_grammar(grammar);
    c->Release();
  }
  IStream* input = nullptr;
  {
    std::lock_guard<std::mutex> g(lock_);
    input = input_;
    if (input) input->AddRef();
  }
  if (!grammar || !input) {
    if (input) input->Release();
    return;
  }
  stop_ = false;
  // The decoder is a worker of the machine's clock: time moves on only
  // while it waits for sound.
  const uint64_t ticket = decoding_ticket_ = tzsim::clock::expect_worker();
  decoding_ = std::thread([this, grammar, input, ticket] {
    tzsim::clock::WorkerScope worker(tzsim::clock::kAdopt, ticket);
    std::string error;
    std::unique_ptr<Decoder> decoder = make_decoder(*grammar, input, error);
    std::vector<std::string> words;
    float engine = 0;
    while (decoder && !stop_.load() && decoder->next_utterance(words, engine)) {
      if (stop_.load()) break;
      ++g_decoded;
      if (!words.empty()) deliver(words, SP_NORMAL_CONFIDENCE, engine);
    }
    decoder.reset();
    input->Release();
  });
}

void RecognizerObject::stop_decoding() {
  stop_ = true;
  if (!decoding_.joinable()) return;
  tzsim::clock::wait_worker_ended(decoding_ticket_);
  decoding_.join();
}

HRESULT STDMETHODCALLTYPE ContextObject::CreateGrammar(ULONGLONG, ISpRecoGrammar** grammar) {
  HRESULT hr = S_OK;
  if (grammar) *grammar = nullptr;
  if (enter(this, "ISpRecoContext::CreateGrammar", hr) != Gate::Proceed) return hr;
  if (!grammar) return E_POINTER;
  auto* g = new (std::nothrow) GrammarObject(this);
  if (!g) return E_OUTOFMEMORY;
  std::lock_guard<std::mutex> lock(lock_);
  grammars_.push_back(g);
  *grammar = g;
  return S_OK;
}

std::vector<GrammarObject*> ContextObject::held_grammars() {
  std::vector<GrammarObject*> held;
  std::lock_guard<std::mutex> g(lock_);
  for (GrammarObject* gr : grammars_)
    if (gr->try_add_ref()) held.push_back(gr);
  return held;
}

bool ContextObject::listening() {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (paused_ > 0) return false;
  }
  bool any = false;
  for (GrammarObject* gr : held_grammars()) {
    std::shared_ptr<const Grammar> g;
    std::vector<std::string> active;
    any = any || gr->snapshot(g, active);
    gr->Release();
  }
  return any;
}

bool ContextObject::active_grammar(std::shared_ptr<const Grammar>& out) {
  for (GrammarObject* gr : held_grammars()) {
    std::vector<std::string> active;
    if (!out) gr->snapshot(out, active);
    if (active.empty()) out.reset();
    gr->Release();
  }
  return out != nullptr;
}

int ContextObject::recognize(const std::vector<std::string>& words, int confidence, float engine_confidence,
                             LANGID language) {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (paused_ > 0) return 0;
  }
  int queued = 0;
  for (GrammarObject* gr : held_grammars()) {
    std::shared_ptr<const Grammar> g;
    std::vector<std::string> active;
    Recognition r;
    if (queued == 0 && gr->snapshot(g, active) && match_words(*g, words, active, r.match)) {
      r.rule = r.match.rule->id;
      r.confidence = confidence;
      r.engine_confidence = engine_confidence;
      auto* result = new (std::nothrow) ResultObject(r);
      if (result) {
        result->language_ = language;
        std::lock_guard<std::mutex> lock(lock_);
        if (queued_ & (1ull << SPEI_RECOGNITION)) {
          SPEVENT e{};
          e.eEventId = SPEI_RECOGNITION;
          e.elParamType = SPET_LPARAM_IS_OBJECT;
          e.lParam = reinterpret_cast<LPARAM>(static_cast<ISpRecoResult*>(result));
          queue_locked(e);
          ++queued;
        } else {
          result->Release();
        }
      }
    }
    gr->Release();
  }
  return queued;
}

int ContextObject::interfere(int kind) {
  std::lock_guard<std::mutex> lock(lock_);
  if (paused_ > 0 || !(queued_ & (1ull << SPEI_INTERFERENCE))) return 0;
  SPEVENT e{};
  e.eEventId = SPEI_INTERFERENCE;
  e.elParamType = SPET_LPARAM_IS_UNDEFINED;
  e.lParam = kind;
  queue_locked(e);
  return 1;
}

template <class T>
HRESULT answer_new(T* made, REFIID riid, void** ppv) {
  if (!made) return E_OUTOFMEMORY;
  HRESULT hr = made->QueryInterface(riid, ppv);
  made->Release();
  return hr;
}

}  // namespace

HRESULT make_stream(REFIID riid, void** ppv) { return answer_new(new (std::nothrow) SpStreamObject(), riid, ppv); }

HRESULT make_recognizer(REFIID riid, void** ppv) {
  return answer_new(new (std::nothrow) RecognizerObject(), riid, ppv);
}

}  // namespace tzspeech

namespace tzsim {
namespace speech {

namespace {

template <class Call>
int for_each_recognizer(Call call) {
  std::vector<tzspeech::RecognizerObject*> held;
  {
    auto& r = tzspeech::registry();
    std::lock_guard<std::mutex> g(r.lock);
    for (auto* rec : r.recognizers)
      if (rec->try_add_ref()) held.push_back(rec);
  }
  int total = 0;
  for (auto* rec : held) {
    total += call(rec);
    rec->Release();
  }
  return total;
}

}  // namespace

uint64_t last_interest() { return tzspeech::g_lastInterest.load(); }

uint64_t decoded_utterances() { return tzspeech::g_decoded.load(); }

size_t listening_recognizers() {
  return static_cast<size_t>(for_each_recognizer([](tzspeech::RecognizerObject* r) { return r->listening() ? 1 : 0; }));
}

int script_result(const std::string& phrase, int confidence, float engine_confidence) {
  const std::vector<std::string> words = tzspeech::split_words(phrase);
  if (words.empty()) return 0;
  if (confidence < -1) confidence = -1;
  if (confidence > 1) confidence = 1;
  return for_each_recognizer(
      [&](tzspeech::RecognizerObject* r) { return r->deliver(words, confidence, engine_confidence); });
}

int script_interference(int kind) {
  return for_each_recognizer([kind](tzspeech::RecognizerObject* r) { return r->interfere(kind); });
}

void reset() {
  set_recognizers(default_recognizers());
  reset_ledger_record();
  tzspeech::g_lastInterest = 0;
}

}  // namespace speech
}  // namespace tzsim
