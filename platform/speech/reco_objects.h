// The in-process recogniser, its recognition contexts and their grammars,
// as their files share them. A recogniser hands each recognition to its
// contexts; a context matches it against its grammars and queues the event.
#pragma once

#include <atomic>
#include <thread>

#include "tzsim/race.h"
#include "speech_internal.h"

namespace tzspeech {

class ContextObject;
class GrammarObject;

class RecognizerObject : public ISpRecognizer, public Tracked {
 public:
  RecognizerObject();
  void on_final_release() override;
  bool answers(REFIID riid) const { return riid == IID_ISpRecognizer; }
  TZSPEECH_UNKNOWN(ISpRecognizer)

  HRESULT STDMETHODCALLTYPE SetPropertyNum(LPCWSTR name, LONG value) override;
  HRESULT STDMETHODCALLTYPE GetPropertyNum(LPCWSTR name, LONG* value) override;
  HRESULT STDMETHODCALLTYPE SetRecognizer(ISpObjectToken* token) override;
  HRESULT STDMETHODCALLTYPE SetInput(IUnknown* input, BOOL) override;
  HRESULT STDMETHODCALLTYPE CreateRecoContext(ISpRecoContext** context) override;
  HRESULT STDMETHODCALLTYPE SetRecoState(SPRECOSTATE state) override;

  // Hands a recognition (or an interference) to every context. Returns the
  // number of events queued.
  int deliver(const std::vector<std::string>& words, int confidence, float engine_confidence);
  int interfere(int kind);
  bool listening();
  void remove_context(ContextObject* c);
  bool real_engine();
  LANGID language();

 private:
  std::vector<ContextObject*> held_contexts();
  void start_decoding();
  void stop_decoding();
  // Posts the end of the input stream with `hr` to every context.
  void fail_stream(HRESULT hr);

  tzsim::race::RuntimeMutex lock_;
  std::map<std::u16string, LONG> props_;
  IStream* input_ = nullptr;
  TokenObject* token_ = nullptr;
  SPRECOSTATE state_ = SPRST_INACTIVE;
  std::vector<ContextObject*> contexts_;
  std::thread decoding_;
  uint64_t decoding_ticket_ = 0;  // the decoder's turn among the clock's workers
  std::atomic<bool> stop_{false};
};

class ContextObject : public ISpRecoContext, public Tracked {
 public:
  explicit ContextObject(RecognizerObject* r);
  void on_final_release() override;
  bool answers(REFIID) const { return false; }
  TZSPEECH_UNKNOWN(ISpRecoContext)

  HRESULT STDMETHODCALLTYPE SetNotifyWin32Event() override;
  HANDLE STDMETHODCALLTYPE GetNotifyEventHandle() override;
  HRESULT STDMETHODCALLTYPE SetInterest(ULONGLONG events, ULONGLONG queued) override;
  HRESULT STDMETHODCALLTYPE GetEvents(ULONG count, SPEVENT* events, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE CreateGrammar(ULONGLONG id, ISpRecoGrammar** grammar) override;
  HRESULT STDMETHODCALLTYPE Pause(DWORD) override;
  HRESULT STDMETHODCALLTYPE Resume(DWORD) override;

  int recognize(const std::vector<std::string>& words, int confidence, float engine_confidence, LANGID language);
  int interfere(int kind);
  // The engine stopped on `hr`: queued and notified whatever the interest,
  // since nothing else would ever come.
  void stream_failed(HRESULT hr);
  bool listening();
  void remove_grammar(GrammarObject* gr);
  RecognizerObject* recognizer() const { return recognizer_; }
  // The first grammar with active rules, for the decoding engine.
  bool active_grammar(std::shared_ptr<const Grammar>& out);

 private:
  std::vector<GrammarObject*> held_grammars();
  void queue_locked(const SPEVENT& e);

  RecognizerObject* recognizer_;
  tzsim::race::RuntimeMutex lock_;
  ULONGLONG interest_ = 0;
  ULONGLONG queued_ = 0;
  std::deque<SPEVENT> queue_;
  HANDLE notify_ = nullptr;
  int paused_ = 0;
  std::vector<GrammarObject*> grammars_;
};

class GrammarObject : public ISpRecoGrammar, public Tracked {
 public:
  explicit GrammarObject(ContextObject* c);
  void on_final_release() override;
  bool answers(REFIID) const { return false; }
  TZSPEECH_UNKNOWN(ISpRecoGrammar)

  HRESULT STDMETHODCALLTYPE LoadCmdFromFile(LPCWSTR file, SPLOADOPTIONS) override;
  HRESULT STDMETHODCALLTYPE SetRuleState(LPCWSTR name, void*, SPRULESTATE state) override;

  // The grammar and its active rules; true when any rule is active.
  bool snapshot(std::shared_ptr<const Grammar>& g, std::vector<std::string>& active);

 private:
  ContextObject* context_;
  tzsim::race::RuntimeMutex lock_;
  std::shared_ptr<const Grammar> grammar_;
  std::vector<std::string> active_;
};

// A recognition's result object (one reference, for the event's lParam),
// or null when out of memory.
ISpRecoResult* make_result(const Recognition& r, LANGID language);

// The last event interest any context was given, for the platform's tests.
extern std::atomic<uint64_t> g_lastInterest;

}  // namespace tzspeech
