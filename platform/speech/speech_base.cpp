#include "speech_base.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "tzsim/speech.h"

namespace tzspeech {

namespace {

struct Fault {
  Gate mode = Gate::Proceed;
  HRESULT hr = S_OK;
  int remaining = -1;
};

struct Ledger {
  std::mutex lock;
  uint64_t next_id = 0;
  std::map<uint64_t, const Tracked*> live;
  std::map<std::string, Fault> faults;
  std::map<std::string, unsigned> counts;
  std::vector<std::string> problems;
};

Ledger& ledger() {
  static Ledger* l = new Ledger;
  return *l;
}

const std::vector<std::string>& names() {
  static const std::vector<std::string>* n = new std::vector<std::string>{
      "SpFindBestToken",
      "ISpObjectTokenCategory::SetId",
      "ISpObjectTokenCategory::EnumTokens",
      "IEnumSpObjectTokens::Next",
      "ISpObjectToken::GetAttribute",
      "ISpStream::SetBaseStream",
      "ISpRecognizer::SetRecognizer",
      "ISpRecognizer::SetInput",
      "ISpRecognizer::CreateRecoContext",
      "ISpRecognizer::SetRecoState",
      "ISpProperties::SetPropertyNum",
      "ISpProperties::GetPropertyNum",
      "ISpRecoContext::CreateGrammar",
      "ISpRecoContext::Resume",
      "ISpEventSource::SetInterest",
      "ISpEventSource::GetEvents",
      "ISpNotifySource::SetNotifyWin32Event",
      "ISpNotifySource::GetNotifyEventHandle",
      "ISpRecoGrammar::LoadCmdFromFile",
      "ISpRecoGrammar::SetRuleState",
      "ISpPhrase::GetPhrase",
  };
  return *n;
}

}  // namespace

Tracked::Tracked(const char* interface_name) : name_(interface_name) {
  Ledger& l = ledger();
  std::lock_guard<std::mutex> g(l.lock);
  id_ = ++l.next_id;
  l.live[id_] = this;
}

Tracked::~Tracked() {
  Ledger& l = ledger();
  std::lock_guard<std::mutex> g(l.lock);
  l.live.erase(id_);
}

ULONG Tracked::add_ref() { return refs_.fetch_add(1) + 1; }

ULONG Tracked::release() {
  const uint32_t before = refs_.fetch_sub(1);
  if (before == 0) {
    refs_.fetch_add(1);
    Ledger& l = ledger();
    std::lock_guard<std::mutex> g(l.lock);
    l.problems.push_back("Release on " + label() + " with no references left");
    return 0;
  }
  if (before == 1) delete this;
  return before - 1;
}

bool Tracked::try_add_ref() {
  uint32_t n = refs_.load();
  while (n != 0)
    if (refs_.compare_exchange_weak(n, n + 1)) return true;
  return false;
}

std::string Tracked::label() const { return std::string(name_) + "#" + std::to_string(id_); }

Gate enter(const char* call, HRESULT& hr) {
  Ledger& l = ledger();
  std::lock_guard<std::mutex> g(l.lock);
  ++l.counts[call];
  hr = S_OK;
  auto it = l.faults.find(call);
  if (it == l.faults.end()) return Gate::Proceed;
  const Gate mode = it->second.mode;
  hr = it->second.hr;
  if (it->second.remaining > 0 && --it->second.remaining == 0) l.faults.erase(it);
  if (mode == Gate::Null) hr = S_OK;
  return mode;
}

std::string utf8(LPCWSTR text) {
  std::string out;
  if (!text) return out;
  for (size_t i = 0; text[i]; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string utf16(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    uint32_t c = 0xFFFD;
    size_t n = 1;
    if (b < 0x80) c = b;
    else if ((b >> 5) == 6 && i + 1 < text.size()) c = ((b & 0x1F) << 6) | (text[i + 1] & 0x3F), n = 2;
    else if ((b >> 4) == 14 && i + 2 < text.size())
      c = ((b & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F), n = 3;
    else if ((b >> 3) == 30 && i + 3 < text.size())
      c = ((b & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) | (text[i + 3] & 0x3F),
      n = 4;
    i += n;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

LPWSTR task_string(const std::u16string& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
  if (!out) return nullptr;
  std::memcpy(out, text.data(), text.size() * sizeof(WCHAR));
  out[text.size()] = 0;
  return out;
}

}  // namespace tzspeech

namespace tzsim {
namespace speech {

using tzspeech::Gate;
using tzspeech::ledger;

const std::vector<std::string>& call_names() { return tzspeech::names(); }

bool is_call_name(const std::string& call) {
  for (const std::string& n : tzspeech::names())
    if (n == call) return true;
  return false;
}

static bool install(const std::string& call, Gate mode, int32_t hr, int count) {
  if (count == 0 || !is_call_name(call)) return false;
  auto& l = ledger();
  std::lock_guard<std::mutex> g(l.lock);
  l.faults[call] = tzspeech::Fault{mode, hr, count};
  return true;
}

bool set_fault(const std::string& call, int32_t hr, int count) { return install(call, Gate::Fail, hr, count); }

bool set_null(const std::string& call, int count) { return install(call, Gate::Null, S_OK, count); }

void clear_faults() {
  auto& l = ledger();
  std::lock_guard<std::mutex> g(l.lock);
  l.faults.clear();
}

unsigned call_count(const std::string& call) {
  auto& l = ledger();
  std::lock_guard<std::mutex> g(l.lock);
  auto it = l.counts.find(call);
  return it == l.counts.end() ? 0 : it->second;
}

size_t live_objects() {
  auto& l = ledger();
  std::lock_guard<std::mutex> g(l.lock);
  return l.live.size();
}

std::vector<std::string> ledger_live() {
  auto& l = ledger();
  std::lock_guard<std::mutex> g(l.lock);
  std::vector<std::string> out;
  for (auto& kv : l.live) out.push_back(kv.second->label());
  return out;
}

std::vector<std::string> ledger_problems() {
  auto& l = ledger();
  std::lock_guard<std::mutex> g(l.lock);
  return l.problems;
}

void reset_ledger_record() {
  auto& l = ledger();
  std::lock_guard<std::mutex> g(l.lock);
  l.faults.clear();
  l.counts.clear();
  l.problems.clear();
}

}  // namespace speech
}  // namespace tzsim
