// The recogniser category: one object token per installed recogniser, with
// its attributes; EnumTokens and SpFindBestToken pick among them.
#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "tzsim/race.h"
#include <new>
#include <vector>

#include "speech_internal.h"

namespace tzspeech {

namespace {

// Category identifier that SetId accepts, compared case-insensitively, and under which GetId
// builds each token's id.
const char16_t kRecognizersCategory[] = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech Server\\v11.0\\Recognizers";

// Recognisers that EnumTokens offers; starts as default_recognizers(), is replaced by
// set_recognizers, and is read or written only while holding lock.
struct Installed {
  tzsim::race::RuntimeMutex lock;
  std::vector<tzsim::speech::InstalledRecognizer> list = tzsim::speech::default_recognizers();
};

Installed& installed() {
  // Never deleted, so the object stays valid for calls made during static destruction.
  static Installed* i = new Installed;
  return *i;
}

std::string lower(const std::string& s) {
  std::string out = s;
  // The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative values.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string hex(uint32_t v) {
  char buffer[16];
  // Uppercase with no leading zeros: 0x40C gives "40C".
  std::snprintf(buffer, sizeof buffer, "%X", v);
  return buffer;
}

// "Name=Value" or "Name"; ';'-separated.
std::vector<std::pair<std::string, std::string>> parse_attributes(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t start = 0;
  // The <= lets a final segment with no trailing ';' get its pass. Empty segments are dropped, so
  // "Language=409;;Kinect;" yields (Language, 409) and (Kinect, ""), and an empty text yields
  // nothing.
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    if (!part.empty()) {
      size_t eq = part.find('=');
      if (eq == std::string::npos) out.emplace_back(part, "");
      else out.emplace_back(part.substr(0, eq), part.substr(eq + 1));
    }
    start = end + 1;
  }
  return out;
}

// The whole string must parse, so "40 9" fails. Empty is rejected first because strtoul on ""
// would stop at the terminator and pass as 0.
bool hex_value(const std::string& s, unsigned long& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtoul(s.c_str(), &end, 16);
  return *end == 0;
}

}  // namespace

// Language is stored as hex text (0x409 as "409"); Kinect appears only when set, with value
// "True"; VendorPreferred carries an empty value.
TokenObject::TokenObject(const tzsim::speech::InstalledRecognizer& r) : Tracked("ISpObjectToken"), recognizer(r) {
  attributes.emplace_back("Name", r.name);
  attributes.emplace_back("Language", hex(r.language));
  if (r.kinect) attributes.emplace_back("Kinect", "True");
  if (r.vendor_preferred) attributes.emplace_back("VendorPreferred", "");
}

bool TokenObject::answers(REFIID) const { return false; }

// Names match case-insensitively and the first attribute with that name decides. Without
// with_value, presence is enough. Language compares as hex numbers, so "0409" matches "409"; other
// values compare as case-insensitive text.
bool TokenObject::has(const std::string& name, const std::string& value, bool with_value) const {
  for (const auto& a : attributes) {
    if (lower(a.first) != lower(name)) continue;
    if (!with_value) return true;
    if (lower(name) == "language") {
      unsigned long want = 0, have = 0;
      return hex_value(value, want) && hex_value(a.second, have) && want == have;
    }
    return lower(a.second) == lower(value);
  }
  return false;
}

HRESULT STDMETHODCALLTYPE TokenObject::GetId(LPWSTR* id) {
  HRESULT hr = S_OK;
  if (id) *id = nullptr;
  // The output is cleared before the gate, so a refused call still leaves it null.
  if (enter(this, "ISpObjectToken::GetId", hr) != Gate::Proceed) return hr;
  if (!id) return E_POINTER;
  *id = task_string(utf16(std::string(utf8(kRecognizersCategory)) + "\\Tokens\\" + recognizer.name));
  return *id ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE TokenObject::GetAttribute(LPCWSTR name, LPWSTR* value) {
  HRESULT hr = S_OK;
  if (value) *value = nullptr;
  if (enter(this, "ISpObjectToken::GetAttribute", hr) != Gate::Proceed) return hr;
  if (!name || !value) return E_POINTER;
  // The first case-insensitive name match wins. VendorPreferred answers S_OK with an empty string.
  for (const auto& a : attributes) {
    if (lower(a.first) == lower(utf8(name))) {
      *value = task_string(utf16(a.second));
      return *value ? S_OK : E_OUTOFMEMORY;
    }
  }
  return SPERR_NOT_FOUND;
}

namespace {

// Holds one reference on each token it was given and releases them all on its final release.
class TokenEnum : public IEnumSpObjectTokens, public Tracked {
 public:
  explicit TokenEnum(std::vector<TokenObject*> tokens) : Tracked("IEnumSpObjectTokens"), tokens_(std::move(tokens)) {}
  void on_final_release() override {
    for (TokenObject* t : tokens_) t->Release();
    tokens_.clear();
  }
  bool answers(REFIID) const { return false; }
  TZSPEECH_UNKNOWN(IEnumSpObjectTokens)

  HRESULT STDMETHODCALLTYPE Next(ULONG count, ISpObjectToken** tokens, ULONG* fetched) override {
    HRESULT hr = S_OK;
    if (fetched) *fetched = 0;
    // Fail returns the gate's code. Any other non-Proceed outcome skips fetching, so the call
    // reports zero tokens and S_FALSE unless count is 0.
    const Gate gate = enter(this, "IEnumSpObjectTokens::Next", hr);
    if (gate == Gate::Fail) return hr;
    if (!tokens) return E_POINTER;
    ULONG n = 0;
    if (gate == Gate::Proceed) {
      // Each token handed out gets its own reference for the caller. With three tokens, Next(2)
      // gives 2 and S_OK, then Next(2) gives 1 and S_FALSE.
      while (n < count && next_ < tokens_.size()) {
        tokens_[next_]->AddRef();
        tokens[n++] = tokens_[next_++];
      }
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE GetCount(ULONG* count) override {
    HRESULT hr = S_OK;
    if (count) *count = 0;
    if (enter(this, "IEnumSpObjectTokens::GetCount", hr) != Gate::Proceed) return hr;
    if (!count) return E_POINTER;
    *count = static_cast<ULONG>(tokens_.size());
    return S_OK;
  }

 private:
  std::vector<TokenObject*> tokens_;
  // Cursor into tokens_; only Next advances it.
  size_t next_ = 0;
};

class TokenCategory : public ISpObjectTokenCategory, public Tracked {
 public:
  TokenCategory() : Tracked("ISpObjectTokenCategory") {}
  bool answers(REFIID riid) const { return riid == IID_ISpObjectTokenCategory; }
  TZSPEECH_UNKNOWN(ISpObjectTokenCategory)

  HRESULT STDMETHODCALLTYPE SetId(LPCWSTR categoryId, BOOL) override {
    HRESULT hr = S_OK;
    if (enter(this, "ISpObjectTokenCategory::SetId", hr) != Gate::Proceed) return hr;
    if (!categoryId) return E_POINTER;
    if (!id_.empty()) return SPERR_ALREADY_INITIALIZED;
    if (lower(utf8(categoryId)) != lower(utf8(kRecognizersCategory))) return SPERR_NOT_FOUND;
    id_ = categoryId;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumTokens(LPCWSTR required, LPCWSTR optional, IEnumSpObjectTokens** out) override {
    HRESULT hr = S_OK;
    if (out) *out = nullptr;
    const Gate gate = enter(this, "ISpObjectTokenCategory::EnumTokens", hr);
    if (gate != Gate::Proceed) return hr;
    if (!out) return E_POINTER;
    if (id_.empty()) return SPERR_UNINITIALIZED;
    const auto need = parse_attributes(utf8(required));
    const auto like = parse_attributes(utf8(optional));
    std::vector<std::pair<int, TokenObject*>> found;
    // The list is copied under the lock so tokens are built without holding it. A concurrent
    // set_recognizers does not change this enumeration.
    std::vector<tzsim::speech::InstalledRecognizer> list;
    {
      std::lock_guard<tzsim::race::RuntimeMutex> g(installed().lock);
      list = installed().list;
    }
    for (const auto& r : list) {
      // A failed allocation silently drops that recogniser.
      auto* t = new (std::nothrow) TokenObject(r);
      if (!t) continue;
      bool ok = true;
      // A required entry with a value must match that value, and a bare name needs only presence.
      // An entry with an empty name, as from "=409", matches no attribute, so it excludes every
      // token.
      for (const auto& a : need) ok = ok && t->has(a.first, a.second, !a.second.empty() || a.first.empty());
      if (!ok) {
        t->Release();
        continue;
      }
      int score = 0;
      // Each optional entry that matches adds 1. With "Language=40C;Kinect=True", fr-FR scores 2
      // while en-US and ja-JP score 1.
      for (const auto& a : like) score += t->has(a.first, a.second, !a.second.empty()) ? 1 : 0;
      found.emplace_back(score, t);
    }
    // The sort is stable and descending, so ties keep installed order. With no optional
    // attributes, tokens come out in list order.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<TokenObject*> tokens;
    for (auto& f : found) tokens.push_back(f.second);
    // The enumerator takes over the reference each token got at creation; if it cannot be
    // allocated, those references are released here.
    auto* e = new (std::nothrow) TokenEnum(tokens);
    if (!e) {
      for (TokenObject* t : tokens) t->Release();
      return E_OUTOFMEMORY;
    }
    *out = e;
    return S_OK;
  }

 private:
  // Empty until SetId succeeds; EnumTokens refuses with SPERR_UNINITIALIZED until then.
  std::u16string id_;
};

}  // namespace

HRESULT make_token_category(REFIID riid, void** ppv) {
  auto* c = new (std::nothrow) TokenCategory();
  if (!c) return E_OUTOFMEMORY;
  // QueryInterface gives the caller its own reference and the Release drops the creation one, so a
  // failed query frees the object.
  HRESULT hr = c->QueryInterface(riid, ppv);
  c->Release();
  return hr;
}

}  // namespace tzspeech

namespace tzsim {
namespace speech {

std::vector<InstalledRecognizer> default_recognizers() {
  // Language ids 0x409, 0x40C and 0x411 become the Language attributes "409", "40C" and "411".
  return {
      InstalledRecognizer{"Kinect en-US recogniser", "en-US", 0x409, true, true, real_engine_available()},
      InstalledRecognizer{"Kinect fr-FR recogniser", "fr-FR", 0x40C, true, true, false},
      InstalledRecognizer{"Kinect ja-JP recogniser", "ja-JP", 0x411, true, true, false},
  };
}

void set_recognizers(const std::vector<InstalledRecognizer>& list) {
  auto& i = tzspeech::installed();
  std::lock_guard<tzsim::race::RuntimeMutex> g(i.lock);
  // Only later EnumTokens calls see the new list; existing enumerators keep the tokens they
  // already hold.
  i.list = list;
}

std::vector<InstalledRecognizer> recognizers() {
  auto& i = tzspeech::installed();
  std::lock_guard<tzsim::race::RuntimeMutex> g(i.lock);
  // Returns a copy taken under the lock.
  return i.list;
}

}  // namespace speech
}  // namespace tzsim

extern "C" HRESULT SpFindBestToken(LPCWSTR categoryId, LPCWSTR required, LPCWSTR optional, ISpObjectToken** token) {
  using namespace tzspeech;
  HRESULT hr = S_OK;
  if (token) *token = nullptr;
  if (enter("SpFindBestToken", hr) != Gate::Proceed) return hr;
  if (!token) return E_POINTER;
  ISpObjectTokenCategory* category = nullptr;
  hr = CoCreateInstance(CLSID_SpObjectTokenCategory, nullptr, CLSCTX_ALL, IID_ISpObjectTokenCategory,
                        reinterpret_cast<void**>(&category));
  if (FAILED(hr)) return hr;
  // A success code need not come with the object (S_FALSE, a faulted call).
  if (!category) return E_NOINTERFACE;
  // A SetId failure, such as an unknown category giving SPERR_NOT_FOUND, skips the enumeration and
  // is returned as is.
  hr = category->SetId(categoryId, FALSE);
  IEnumSpObjectTokens* tokens = nullptr;
  if (SUCCEEDED(hr)) hr = category->EnumTokens(required, optional, &tokens);
  if (SUCCEEDED(hr) && tokens) {
    ULONG fetched = 0;
    hr = tokens->Next(1, token, &fetched);
    // S_FALSE with nothing fetched means no token qualified. Any other success is reported as S_OK
    // with the best-scoring token.
    if (SUCCEEDED(hr) && fetched == 0) hr = SPERR_NOT_FOUND;
    if (SUCCEEDED(hr)) hr = S_OK;
  } else if (SUCCEEDED(hr)) {
    hr = SPERR_NOT_FOUND;
  }
  // Both objects are released on every path after creation; the token handed out keeps its own
  // reference.
  if (tokens) tokens->Release();
  category->Release();
  return hr;
}
