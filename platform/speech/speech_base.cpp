/*
 * Holds what every object of the speech platform relies on: one process-wide tzcom::Runtime that
 * knows each call name that can be counted or faulted, and enter, which passes a call through that
 * runtime's gate and turns its verdict into the platform's Gate. Beside it sit the UTF-16 and
 * UTF-8 conversions between the interface's wide strings and the engine's text, and a copy into
 * the task allocator for strings handed to callers. The tzsim::speech functions at the end drive
 * the same runtime from tests: faults or null results set on a named call, the live ledger, and a
 * reset of faults, counts and problems.
 */
#include "speech_base.h"

#include <cstring>
#include <vector>

#include "tzcom/control_surface.h"
#include "tzsim/speech.h"

namespace tzspeech {

namespace {

const std::vector<std::string>& names() {
  // Allocated and never freed, so the list stays valid for calls made while static objects are
  // being destroyed.
  static const std::vector<std::string>* n = new std::vector<std::string>{
      "SpFindBestToken",
      "ISpObjectTokenCategory::SetId",
      "ISpObjectTokenCategory::EnumTokens",
      "IEnumSpObjectTokens::Next",
      "ISpObjectToken::GetAttribute",
      "ISpObjectToken::GetId",
      "IEnumSpObjectTokens::GetCount",
      "ISpStream::Read",
      "ISpStream::Close",
      "ISpStream::SetBaseStream",
      "ISpRecognizer::SetRecognizer",
      "ISpRecognizer::SetInput",
      "ISpRecognizer::CreateRecoContext",
      "ISpRecognizer::SetRecoState",
      "ISpProperties::SetPropertyNum",
      "ISpProperties::GetPropertyNum",
      "ISpRecoContext::CreateGrammar",
      "ISpRecoContext::Pause",
      "ISpRecoContext::Resume",
      "ISpEventSource::SetInterest",
      "ISpEventSource::GetEvents",
      "ISpNotifySource::SetNotifyWin32Event",
      "ISpNotifySource::GetNotifyEventHandle",
      "ISpRecoGrammar::LoadCmdFromFile",
      "ISpRecoGrammar::SetRuleState",
      "ISpPhrase::GetPhrase",
      // Not a call of the interface: the decoding engine's start, which
      // a fault makes fail as a grammar the engine cannot compile does.
      "SpDecoderStart",
  };
  return *n;
}

}  // namespace

tzcom::Runtime& runtime() {
  // Made on first use with the names function itself, so the runtime's calls can be named only
  // from this list.
  static tzcom::Runtime* r = new tzcom::Runtime("speech platform", names);
  return *r;
}

Gate enter(const Tracked* self, const char* call, HRESULT& hr) {
  const tzcom::Gate gate = runtime().enter(self, call);
  // The result is copied out in every mode, so `hr` holds the fault's code even when the call
  // proceeds.
  hr = gate.result();
  switch (gate.mode()) {
    case tzcom::Gate::Mode::Proceed: return Gate::Proceed;
    case tzcom::Gate::Mode::Null: return Gate::Null;
    case tzcom::Gate::Mode::Fail: break;
  }
  // Fail is also what any mode outside the three above comes to.
  return Gate::Fail;
}

// A lone or reversed surrogate becomes U+FFFD; a null pointer gives an empty string. Example: D83D
// DE00 combines to 0x1F600, written as the four bytes F0 9F 98 80.
std::string utf8(LPCWSTR text) {
  std::string out;
  if (!text) return out;
  for (size_t i = 0; text[i]; ++i) {
    uint32_t c = text[i];
    // Reading text[i + 1] stays in bounds: at the string's end it is the terminating zero, which
    // fails the low-surrogate test.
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

// The lead byte sets the sequence's length; a stray continuation byte, an unknown lead byte, or a
// sequence cut short by the string's end gives U+FFFD and moves on one byte.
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
    // Above the basic plane the value is split into a surrogate pair: 0x1F600 becomes D83D DE00.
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

// The caller owns the copy and frees it with CoTaskMemFree; null when the allocator fails. The
// copy is of text.size() WCHARs, so it takes WCHAR to be the size of char16_t.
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

using tzspeech::runtime;

TZCOM_CONTROL_SURFACE(runtime)

bool set_fault(const std::string& call, int32_t hr, int count, unsigned skip) {
  return runtime().set_fault(call, hr, count, -1, skip);
}
bool set_null(const std::string& call, int count, unsigned skip) { return runtime().set_null(call, count, -1, skip); }

std::vector<std::string> ledger_live() {
  std::vector<std::string> out;
  for (const LedgerObject& o : runtime().ledger_live())
    out.push_back(o.interface_name + "#" + std::to_string(o.id) + " refs " + std::to_string(o.references));
  return out;
}

void reset_ledger_record() {
  // Both faults and problems go, so a test starts from a runtime with no fault set and nothing
  // reported.
  runtime().reset_faults_and_counts();
  runtime().clear_problems();
}

}  // namespace speech
}  // namespace tzsim
