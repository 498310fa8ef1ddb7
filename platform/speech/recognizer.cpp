// The in-process recogniser: its properties, engine and input, its
// recognition state and contexts, and the decoding engine's worker.
// Recognitions come from the scripted engine (a test's phrase) or the
// decoding engine (the input stream); both go through the contexts' grammar
// matching and event queues.
#include <algorithm>
#include <new>
#include <set>
#include <system_error>

#include "tzsim/race.h"
#include "reco_objects.h"
#include "tzsim/clock.h"

namespace tzspeech {

// Written by SetInterest, read by last_interest and cleared by reset.
std::atomic<uint64_t> g_lastInterest{0};

namespace {

// Counts each utterance the decoding worker pulls, including ones with no words.
std::atomic<uint64_t> g_decoded{0};

// Live recognisers, for the scripted engine; no references held.
struct Registry {
  tzsim::race::RuntimeMutex lock;
  // Raw pointers with no references. Callers use try_add_ref to skip recognisers already in their
  // final release.
  std::set<RecognizerObject*> recognizers;
};
// Allocated once and never deleted, so the registry stays usable during static teardown.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

// Only the three properties seeded here exist; SetPropertyNum never adds others. Registering makes
// the recogniser reachable from script_result and the other queries.
RecognizerObject::RecognizerObject() : Tracked("ISpRecognizer") {
  props_[u"AdaptationOn"] = 1;
  props_[u"ResponseSpeed"] = 150;
  props_[u"ComplexResponseSpeed"] = 500;
  std::lock_guard<tzsim::race::RuntimeMutex> g(registry().lock);
  registry().recognizers.insert(this);
}

// The recogniser leaves the registry first so scripted calls no longer find it. It then joins the
// decoding worker before dropping the input and token.
void RecognizerObject::on_final_release() {
  {
    std::lock_guard<tzsim::race::RuntimeMutex> g(registry().lock);
    registry().recognizers.erase(this);
  }
  stop_decoding();
  drop(input_);
  drop(token_);
}

// An unknown name gives S_FALSE before any range check. Known values must lie in 0..10000, so
// 10001 gives E_INVALIDARG.
HRESULT STDMETHODCALLTYPE RecognizerObject::SetPropertyNum(LPCWSTR name, LONG value) {
  HRESULT hr = S_OK;
  if (enter(this, "ISpProperties::SetPropertyNum", hr) != Gate::Proceed) return hr;
  if (!name) return E_POINTER;
  std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
  auto it = props_.find(name);
  if (it == props_.end()) return S_FALSE;  // unknown properties are not kept
  if (value < 0 || value > 10000) return E_INVALIDARG;
  it->second = value;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE RecognizerObject::GetPropertyNum(LPCWSTR name, LONG* value) {
  HRESULT hr = S_OK;
  // Zeroed before the gate, so every failure leaves *value at 0.
  if (value) *value = 0;
  const Gate gate = enter(this, "ISpProperties::GetPropertyNum", hr);
  if (gate != Gate::Proceed) return hr;
  if (!name || !value) return E_POINTER;
  std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
  auto it = props_.find(name);
  if (it == props_.end()) return S_FALSE;
  *value = it->second;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE RecognizerObject::SetRecognizer(ISpObjectToken* token) {
  HRESULT hr = S_OK;
  if (enter(this, "ISpRecognizer::SetRecognizer", hr) != Gate::Proceed) return hr;
  if (!token) return E_INVALIDARG;
  // Only tokens this platform made name an engine.
  LPWSTR id = nullptr;
  // The id is fetched only to check that the call succeeds, and is freed at once.
  if (FAILED(token->GetId(&id))) return E_INVALIDARG;
  CoTaskMemFree(id);
  std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
  // Any previous token is released before the new one is kept.
  drop(token_);
  token->AddRef();
  token_ = static_cast<TokenObject*>(token);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE RecognizerObject::SetInput(IUnknown* input, BOOL) {
  HRESULT hr = S_OK;
  if (enter(this, "ISpRecognizer::SetInput", hr) != Gate::Proceed) return hr;
  if (!input) return E_INVALIDARG;
  IStream* stream = nullptr;
  // Any input that answers IStream is accepted. The reference from QueryInterface is kept, and the
  // previous stream is released.
  hr = input->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream));
  if (FAILED(hr) || !stream) return E_INVALIDARG;
  std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
  drop(input_);
  input_ = stream;
  return S_OK;
}

void RecognizerObject::remove_context(ContextObject* c) {
  std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
  contexts_.erase(std::remove(contexts_.begin(), contexts_.end(), c), contexts_.end());
}

// Both read the token chosen by SetRecognizer; with none, there is no real engine and the language
// is 0.
bool RecognizerObject::real_engine() {
  std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
  return token_ && token_->recognizer.real_engine;
}

LANGID RecognizerObject::language() {
  std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
  return token_ ? static_cast<LANGID>(token_->recognizer.language) : 0;
}


// Requires SetRecognizer and SetInput first, otherwise SPERR_UNINITIALIZED. lock_ is dropped while
// the context is built, since its constructor calls AddRef on this recogniser.
HRESULT STDMETHODCALLTYPE RecognizerObject::CreateRecoContext(ISpRecoContext** context) {
  HRESULT hr = S_OK;
  if (context) *context = nullptr;
  const Gate gate = enter(this, "ISpRecognizer::CreateRecoContext", hr);
  if (gate != Gate::Proceed) return hr;
  if (!context) return E_POINTER;
  {
    std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
    if (!token_ || !input_) return SPERR_UNINITIALIZED;
  }
  auto* c = new (std::nothrow) ContextObject(this);
  if (!c) return E_OUTOFMEMORY;
  std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
  contexts_.push_back(c);
  *context = c;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE RecognizerObject::SetRecoState(SPRECOSTATE state) {
  HRESULT hr = S_OK;
  if (enter(this, "ISpRecognizer::SetRecoState", hr) != Gate::Proceed) return hr;
  // The state is stored under lock_, but decoding starts or stops outside it. stop_decoding joins
  // a worker that calls deliver, and deliver takes lock_.
  if (state > SPRST_INACTIVE_WITH_PURGE) return E_INVALIDARG;
  bool active;
  {
    std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
    state_ = state;
    active = state == SPRST_ACTIVE || state == SPRST_ACTIVE_ALWAYS;
  }
  if (active) start_decoding();
  else stop_decoding();
  return S_OK;
}

// References are taken under the lock; entries whose try_add_ref fails are skipped. The caller
// releases each one.
std::vector<ContextObject*> RecognizerObject::held_contexts() {
  std::vector<ContextObject*> held;
  std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
  for (ContextObject* c : contexts_)
    if (c->try_add_ref()) held.push_back(c);
  return held;
}

bool RecognizerObject::listening() {
  {
    std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
    if (state_ != SPRST_ACTIVE && state_ != SPRST_ACTIVE_ALWAYS) return false;
  }
  bool any = false;
  for (ContextObject* c : held_contexts()) {
    any = any || c->listening();
    c->Release();
  }
  return any;
}

// The language is read once, so every context tags its results the same. The return value sums the
// events queued across contexts.
int RecognizerObject::deliver(const std::vector<std::string>& words, int confidence, float engine_confidence) {
  {
    std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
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
    std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
    if (state_ != SPRST_ACTIVE && state_ != SPRST_ACTIVE_ALWAYS) return 0;
  }
  int queued = 0;
  for (ContextObject* c : held_contexts()) {
    queued += c->interfere(kind);
    c->Release();
  }
  return queued;
}

// Runs only for a real engine with no worker already running, and needs both an active grammar and
// an input stream. The worker gets its own reference on the input and releases it at the end, so
// SetInput can replace input_ meanwhile.
void RecognizerObject::start_decoding() {
  if (!real_engine() || decoding_.joinable()) return;
  std::shared_ptr<const Grammar> grammar;
  for (ContextObject* c : held_contexts()) {
    if (!grammar) c->active_grammar(grammar);
    c->Release();
  }
  IStream* input = nullptr;
  {
    std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
    input = input_;
    if (input) input->AddRef();
  }
  if (!grammar || !input) {
    if (input) input->Release();
    return;
  }
  // Cleared before the thread starts, so the flag left by an earlier stop_decoding does not end
  // the new worker at once.
  stop_ = false;
  // The decoder is a worker of the machine's clock: time moves on only
  // while it waits for sound.
  const uint64_t ticket = decoding_ticket_ = tzsim::clock::expect_worker();
  try {
    decoding_ = std::thread([this, grammar, input, ticket] {
      // Adopts the ticket that expect_worker issued before the thread existed.
      tzsim::clock::WorkerScope worker(tzsim::clock::kAdopt, ticket);
      std::string error;
      HRESULT failure = SPERR_UNSUPPORTED_FORMAT;
      std::unique_ptr<Decoder> decoder;
      // A fault injected at SpDecoderStart skips the decoder, and failure then holds the fault's
      // HRESULT.
      if (enter(this, "SpDecoderStart", failure) == Gate::Fail) error = "a fault";
      else decoder = make_decoder(*grammar, input, stop_, error);
      // A grammar the engine could not take must not leave the box deaf
      // without a word: the stream's end is posted with the failure.
      if (!decoder && !stop_.load() && !error.empty())
        fail_stream(FAILED(failure) ? failure : SPERR_UNSUPPORTED_FORMAT);
      Heard heard;
      // stop_ is checked before and after each blocking next_utterance, so a stop request ends the
      // loop without delivering what was just heard.
      while (decoder && !stop_.load() && decoder->next_utterance(heard)) {
        if (stop_.load()) break;
        ++g_decoded;
        if (!heard.words.empty()) deliver(heard.words, heard.confidence, heard.engine_confidence);
      }
      decoder.reset();
      input->Release();
    });
  } catch (const std::system_error&) {
    // No thread: nothing decodes, and the clock must not wait for it.
    tzsim::clock::unexpect_worker();
    input->Release();
  }
}

void RecognizerObject::fail_stream(HRESULT hr) {
  for (ContextObject* c : held_contexts()) {
    c->stream_failed(hr);
    c->Release();
  }
}

// stop_ is set even when no worker runs. The clock must see the worker end before join is called.
void RecognizerObject::stop_decoding() {
  stop_ = true;
  if (!decoding_.joinable()) return;
  tzsim::clock::wait_worker_ended(decoding_ticket_);
  decoding_.join();
}

HRESULT make_recognizer(REFIID riid, void** ppv) {
  auto* made = new (std::nothrow) RecognizerObject();
  if (!made) return E_OUTOFMEMORY;
  // The Release balances the reference the object was created with, leaving the caller's reference
  // from QueryInterface.
  HRESULT hr = made->QueryInterface(riid, ppv);
  made->Release();
  return hr;
}

}  // namespace tzspeech

namespace tzsim {
namespace speech {

namespace {

template <class Call>
int for_each_recognizer(Call call) {
  // References are taken under the registry lock, and the calls run outside it, since they take
  // recognisers' and contexts' own locks.
  std::vector<tzspeech::RecognizerObject*> held;
  {
    auto& r = tzspeech::registry();
    std::lock_guard<tzsim::race::RuntimeMutex> g(r.lock);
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

size_t listening_decoding_recognizers() {
  return static_cast<size_t>(
      for_each_recognizer([](tzspeech::RecognizerObject* r) { return r->real_engine() && r->listening() ? 1 : 0; }));
}

int script_result(const std::string& phrase, int confidence, float engine_confidence) {
  const std::vector<std::string> words = tzspeech::split_words(phrase);
  // An empty phrase queues nothing. The confidence is clamped to -1..1, so 5 becomes 1;
  // engine_confidence passes through unchanged.
  if (words.empty()) return 0;
  if (confidence < -1) confidence = -1;
  if (confidence > 1) confidence = 1;
  // Heard on the engine's thread, whoever scripts it.
  tzsim::race::RuntimeWork runtime;
  return for_each_recognizer(
      [&](tzspeech::RecognizerObject* r) { return r->deliver(words, confidence, engine_confidence); });
}

int script_interference(int kind) {
  tzsim::race::RuntimeWork runtime;
  return for_each_recognizer([kind](tzspeech::RecognizerObject* r) { return r->interfere(kind); });
}

void reset() {
  set_recognizers(default_recognizers());
  reset_ledger_record();
  // Back to 0, as before any SetInterest.
  tzspeech::g_lastInterest = 0;
}

}  // namespace speech
}  // namespace tzsim
