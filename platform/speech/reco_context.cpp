// Recognition contexts and their grammars: a context's event queue and
// notification, the grammars it loads and the rules they activate, and the
// matching of a recognition against them.
#include <algorithm>
#include <fstream>
#include <new>
#include <sstream>

#include "tzsim/race.h"
#include "reco_objects.h"
#include "tzsim/events.h"
#include "tzsim/machine.h"

namespace tzspeech {

// The context holds a reference on its recogniser from here until on_final_release, so recognizer_
// stays valid for every call below.
ContextObject::ContextObject(RecognizerObject* r) : Tracked("ISpRecoContext"), recognizer_(r) { r->AddRef(); }

// Each queued event whose lParam is an object owns one reference on it, so events nobody fetched
// drop it here. The context is unlinked from the recogniser before the constructor's reference is
// released, so the recogniser is still alive when remove_context runs.
void ContextObject::on_final_release() {
  for (SPEVENT& e : queue_)
    if (e.elParamType == SPET_LPARAM_IS_OBJECT && e.lParam) reinterpret_cast<IUnknown*>(e.lParam)->Release();
  queue_.clear();
  if (notify_) CloseHandle(notify_);
  notify_ = nullptr;
  recognizer_->remove_context(this);
  recognizer_->Release();
}

// A second call keeps the existing handle. If events are already queued, it signals at once,
// because queue_locked signals only when a handle exists.
HRESULT STDMETHODCALLTYPE ContextObject::SetNotifyWin32Event() {
  HRESULT hr = S_OK;
  if (enter(this, "ISpNotifySource::SetNotifyWin32Event", hr) != Gate::Proceed) return hr;
  std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
  if (!notify_) notify_ = tzsim::create_runtime_event(false, false);
  // An event queued before there was anything to notify.
  if (notify_ && !queue_.empty()) SetEvent(notify_);
  return notify_ ? S_OK : E_OUTOFMEMORY;
}

// Returns INVALID_HANDLE_VALUE, not null, both when the gate stops the call and before
// SetNotifyWin32Event has made a handle.
HANDLE STDMETHODCALLTYPE ContextObject::GetNotifyEventHandle() {
  HRESULT hr = S_OK;
  if (enter(this, "ISpNotifySource::GetNotifyEventHandle", hr) != Gate::Proceed) return INVALID_HANDLE_VALUE;
  std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
  return notify_ ? notify_ : INVALID_HANDLE_VALUE;
}

// Each nonzero mask must carry both SPFEI_FLAGCHECK bits, and queued may only hold bits that
// events also has. For example, a queued bit missing from events gives E_INVALIDARG. The global
// copy is written only on success.
HRESULT STDMETHODCALLTYPE ContextObject::SetInterest(ULONGLONG events, ULONGLONG queued) {
  HRESULT hr = S_OK;
  if (enter(this, "ISpEventSource::SetInterest", hr) != Gate::Proceed) return hr;
  // Every flag carries the two check bits.
  if ((events && (events & SPFEI_FLAGCHECK) != SPFEI_FLAGCHECK) ||
      (queued && (queued & SPFEI_FLAGCHECK) != SPFEI_FLAGCHECK) || (queued & ~events))
    return E_INVALIDARG;
  g_lastInterest = events;
  std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
  interest_ = events;
  queued_ = queued;
  return S_OK;
}

// Copies up to count events, oldest first, and hands any object lParam's reference to the caller.
// It returns S_FALSE whenever fewer than count were available. For example, count 4 with 2 queued
// gives *fetched 2 and S_FALSE. A Null gate returns S_FALSE with nothing fetched, but only after
// the events pointer is checked.
HRESULT STDMETHODCALLTYPE ContextObject::GetEvents(ULONG count, SPEVENT* events, ULONG* fetched) {
  HRESULT hr = S_OK;
  if (fetched) *fetched = 0;
  const Gate gate = enter(this, "ISpEventSource::GetEvents", hr);
  if (gate == Gate::Fail) return hr;
  if (!events) return E_POINTER;
  if (gate == Gate::Null) return S_FALSE;
  std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
  ULONG n = 0;
  while (n < count && !queue_.empty()) {
    events[n++] = queue_.front();
    queue_.pop_front();
  }
  if (fetched) *fetched = n;
  return n == count ? S_OK : S_FALSE;
}

// Pauses nest: each Pause needs its own Resume before recognize, interfere and listening take this
// context into account again.
HRESULT STDMETHODCALLTYPE ContextObject::Pause(DWORD) {
  HRESULT hr = S_OK;
  if (enter(this, "ISpRecoContext::Pause", hr) != Gate::Proceed) return hr;
  std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
  ++paused_;
  return S_OK;
}

// Extra Resume calls are ignored, so the count never goes below zero.
HRESULT STDMETHODCALLTYPE ContextObject::Resume(DWORD) {
  HRESULT hr = S_OK;
  if (enter(this, "ISpRecoContext::Resume", hr) != Gate::Proceed) return hr;
  std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
  if (paused_ > 0) --paused_;
  return S_OK;
}

// Called from a grammar's final release; every copy of the pointer is removed.
void ContextObject::remove_grammar(GrammarObject* gr) {
  std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
  grammars_.erase(std::remove(grammars_.begin(), grammars_.end(), gr), grammars_.end());
}

// The caller holds lock_. The event is always queued, but the handle is signalled only when the
// event's id bit is in the interest mask. Queued events outside that mask wait unsignalled.
void ContextObject::queue_locked(const SPEVENT& e) {
  queue_.push_back(e);
  if (notify_ && (interest_ & (1ull << e.eEventId))) SetEvent(notify_);
}

// The grammar takes its own reference on this context. grammars_ holds none, so the grammar leaves
// the list from its own final release.
HRESULT STDMETHODCALLTYPE ContextObject::CreateGrammar(ULONGLONG, ISpRecoGrammar** grammar) {
  HRESULT hr = S_OK;
  if (grammar) *grammar = nullptr;
  if (enter(this, "ISpRecoContext::CreateGrammar", hr) != Gate::Proceed) return hr;
  if (!grammar) return E_POINTER;
  auto* g = new (std::nothrow) GrammarObject(this);
  if (!g) return E_OUTOFMEMORY;
  std::lock_guard<tzsim::race::RuntimeMutex> lock(lock_);
  grammars_.push_back(g);
  *grammar = g;
  return S_OK;
}

// References are taken under the lock so the grammars stay usable after it is dropped. Grammars
// whose try_add_ref fails are skipped. The caller must Release each one returned.
std::vector<GrammarObject*> ContextObject::held_grammars() {
  std::vector<GrammarObject*> held;
  std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
  for (GrammarObject* gr : grammars_)
    if (gr->try_add_ref()) held.push_back(gr);
  return held;
}

// The pause check drops lock_ before the grammars are walked, since snapshot takes each grammar's
// own lock. Once one grammar answers, `any ||` skips the remaining snapshots, but every held
// grammar is still released.
bool ContextObject::listening() {
  {
    std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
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

// Each held grammar is released after its turn, whatever the outcome.
bool ContextObject::active_grammar(std::shared_ptr<const Grammar>& out) {
  for (GrammarObject* gr : held_grammars()) {
    std::vector<std::string> active;
    if (!out) gr->snapshot(out, active);
    if (active.empty()) out.reset();
    gr->Release();
  }
  return out != nullptr;
}

// A paused context queues nothing. Once one event is queued, later grammars are only released, so
// the result is 0 or 1. The result object is made outside lock_ and queued under it. If queued_
// lacks SPEI_RECOGNITION, the result's only reference is dropped and nothing is counted.
int ContextObject::recognize(const std::vector<std::string>& words, int confidence, float engine_confidence,
                             LANGID language) {
  {
    std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
    if (paused_ > 0) return 0;
  }
  int queued = 0;
  for (GrammarObject* gr : held_grammars()) {
    std::shared_ptr<const Grammar> g;
    std::vector<std::string> active;
    Recognition r;
    if (queued == 0 && gr->snapshot(g, active) && match_words(*g, words, active, r.match)) {
      // The rule id comes from the rule that match_words stored in r.match.
      r.rule = r.match.rule->id;
      r.confidence = confidence;
      r.engine_confidence = engine_confidence;
      ISpRecoResult* result = make_result(r, language);
      if (result) {
        std::lock_guard<tzsim::race::RuntimeMutex> lock(lock_);
        if (queued_ & (1ull << SPEI_RECOGNITION)) {
          SPEVENT e{};
          e.eEventId = SPEI_RECOGNITION;
          e.elParamType = SPET_LPARAM_IS_OBJECT;
          e.lParam = reinterpret_cast<LPARAM>(result);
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

// Unlike queue_locked, it signals regardless of the interest and queued masks. lParam carries the
// failing HRESULT.
void ContextObject::stream_failed(HRESULT hr) {
  std::lock_guard<tzsim::race::RuntimeMutex> lock(lock_);
  SPEVENT e{};
  e.eEventId = SPEI_END_SR_STREAM;
  e.elParamType = SPET_LPARAM_IS_UNDEFINED;
  e.lParam = hr;
  queue_.push_back(e);
  if (notify_) SetEvent(notify_);
}

// Counts 1 only when the context is unpaused and queued_ includes SPEI_INTERFERENCE. The kind goes
// into lParam unchecked.
int ContextObject::interfere(int kind) {
  std::lock_guard<tzsim::race::RuntimeMutex> lock(lock_);
  if (paused_ > 0 || !(queued_ & (1ull << SPEI_INTERFERENCE))) return 0;
  SPEVENT e{};
  e.eEventId = SPEI_INTERFERENCE;
  e.elParamType = SPET_LPARAM_IS_UNDEFINED;
  e.lParam = kind;
  queue_locked(e);
  return 1;
}

// Same ownership shape as a context: the grammar keeps its context alive until on_final_release.
GrammarObject::GrammarObject(ContextObject* c) : Tracked("ISpRecoGrammar"), context_(c) { c->AddRef(); }

void GrammarObject::on_final_release() {
  grammar_.reset();
  context_->remove_grammar(this);
  context_->Release();
}

// The wide path is converted to UTF-8 and then to a Unix path before opening. Any failure leaves
// the previous grammar and active rules untouched. Only success replaces the grammar and clears
// active_, so rules must be activated again after each load.
HRESULT STDMETHODCALLTYPE GrammarObject::LoadCmdFromFile(LPCWSTR file, SPLOADOPTIONS) {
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
  // The parser's error text is discarded; any parse failure becomes SPERR_UNSUPPORTED_FORMAT.
  if (!parse_grammar(text.str(), *g, error)) return SPERR_UNSUPPORTED_FORMAT;
  // The decoding engine must know every word, and its decoder must be one
  // it builds quickly (the scripted engine builds none).
  if (context_->recognizer()->real_engine() && (!fits_decoder(*g, error) || !missing_words(*g).empty()))
    return SPERR_UNSUPPORTED_FORMAT;
  std::lock_guard<tzsim::race::RuntimeMutex> lock(lock_);
  grammar_ = g;
  active_.clear();
  return S_OK;
}

// A null name acts on every top-level rule, and a named rule must be top-level or the call gives
// E_INVALIDARG. With no grammar loaded, a null name succeeds and changes nothing. Each rule is
// erased and then re-added unless the state is SPRS_INACTIVE, so activating "Go" twice leaves one
// entry.
HRESULT STDMETHODCALLTYPE GrammarObject::SetRuleState(LPCWSTR name, void*, SPRULESTATE state) {
  HRESULT hr = S_OK;
  if (enter(this, "ISpRecoGrammar::SetRuleState", hr) != Gate::Proceed) return hr;
  std::lock_guard<tzsim::race::RuntimeMutex> lock(lock_);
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

// Copies are taken under the lock so callers can match after unlocking. The shared_ptr keeps an
// older grammar alive if LoadCmdFromFile replaces it meanwhile.
bool GrammarObject::snapshot(std::shared_ptr<const Grammar>& g, std::vector<std::string>& active) {
  std::lock_guard<tzsim::race::RuntimeMutex> lock(lock_);
  g = grammar_;
  active = active_;
  return g && !active.empty();
}

}  // namespace tzspeech
