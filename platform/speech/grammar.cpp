#include "grammar.h"

#include <pugixml.hpp>

#include <cstdlib>
#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace tzspeech {

namespace {

constexpr int kMaxRepeat = 16;
constexpr int kMaxDepth = 32;
// How deep the reader follows elements inside a rule: it recurses once per
// level, and a file nested thousands deep must not take the stack with it.
// Matching stops at kMaxDepth anyway, so no grammar that can match is lost.
constexpr int kMaxNesting = 64;
// The most words a grammar may have once its repeats and references are
// written out, as the decoding engine is given it: a few nested repeats of
// a short file otherwise come to millions.
constexpr size_t kMaxWrittenOut = 2000;
constexpr size_t kMaxMatchSteps = 200000;

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// "n", "n-", "n-m", "0-1"; false when the text is not one of these.
bool parse_repeat(const std::string& text, int& min, int& max) {
  const std::string t = trim(text);
  char* end = nullptr;
  long a = std::strtol(t.c_str(), &end, 10);
  if (end == t.c_str() || a < 0 || a > kMaxRepeat) return false;
  if (*end == 0) {
    min = max = static_cast<int>(a);
    return a > 0;
  }
  if (*end != '-') return false;
  const char* rest = end + 1;
  if (*rest == 0) {
    min = static_cast<int>(a);
    max = kMaxRepeat;
    return true;
  }
  long b = std::strtol(rest, &end, 10);
  if (*end != 0 || b < a || b < 1 || b > kMaxRepeat) return false;
  min = static_cast<int>(a);
  max = static_cast<int>(b);
  return true;
}

bool parse_children(const pugi::xml_node& node, Expansion& into, int depth, std::string& error);

// `depth`: how many elements inside the rule `n` is.
bool parse_node(const pugi::xml_node& n, Expansion& out, int depth, std::string& error) {
  const std::string name = n.name();
  if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
    out.kind = Expansion::Sequence;
    for (const std::string& w : split_words(n.value())) {
      Expansion word;
      word.kind = Expansion::Word;
      word.text = w;
      out.children.push_back(word);
    }
    return true;
  }
  if (depth > kMaxNesting) {
    error = "elements nested more than " + std::to_string(kMaxNesting) + " deep";
    return false;
  }
  if (name == "item") {
    out.kind = Expansion::Sequence;
    if (pugi::xml_attribute r = n.attribute("repeat")) {
      if (!parse_repeat(r.value(), out.min, out.max)) {
        error = std::string("bad repeat \"") + r.value() + "\"";
        return false;
      }
    }
    return parse_children(n, out, depth, error);
  }
  if (name == "one-of") {
    out.kind = Expansion::OneOf;
    for (pugi::xml_node c : n.children()) {
      if (c.type() != pugi::node_element) {
        if (!trim(c.value()).empty()) {
          error = "text directly inside one-of";
          return false;
        }
        continue;
      }
      if (std::string(c.name()) != "item") {
        error = "one-of holds only items";
        return false;
      }
      Expansion alt;
      if (!parse_node(c, alt, depth + 1, error)) return false;
      out.children.push_back(alt);
    }
    if (out.children.empty()) {
      error = "empty one-of";
      return false;
    }
    return true;
  }
  if (name == "ruleref") {
    std::string uri = n.attribute("uri").value();
    if (uri.size() < 2 || uri[0] != '#') {
      error = "only local rule references are read";
      return false;
    }
    out.kind = Expansion::RuleRef;
    out.text = uri.substr(1);
    return true;
  }
  if (name == "tag") {
    out.kind = Expansion::Tag;
    out.text = trim(n.text().get());
    return true;
  }
  error = "unsupported element <" + name + ">";
  return false;
}

bool parse_children(const pugi::xml_node& node, Expansion& into, int depth, std::string& error) {
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_comment) continue;
    Expansion e;
    if (!parse_node(c, e, depth + 1, error)) return false;
    into.children.push_back(e);
  }
  return true;
}

// One way through the grammar so far.
struct Path {
  size_t at = 0;
  std::vector<std::string> words;
  std::vector<std::string> tags;
};

SemanticValue read_tag(const std::string& tag) {
  // out = "VALUE";  out.NAME = "VALUE";  or a literal.
  SemanticValue v;
  std::string t = trim(tag);
  if (!t.empty() && t.back() == ';') t = trim(t.substr(0, t.size() - 1));
  if (t.rfind("out", 0) == 0) {
    size_t eq = t.find('=');
    if (eq != std::string::npos) {
      std::string left = trim(t.substr(0, eq));
      std::string right = trim(t.substr(eq + 1));
      if (left.size() > 4 && left[3] == '.') v.name = left.substr(4);
      else if (left != "out") return SemanticValue{"", t};
      if (right.size() >= 2 && (right[0] == '"' || right[0] == '\'') && right.back() == right[0])
        right = right.substr(1, right.size() - 2);
      v.value = right;
      return v;
    }
  }
  if (t.size() >= 2 && (t[0] == '"' || t[0] == '\'') && t.back() == t[0]) t = t.substr(1, t.size() - 2);
  v.value = t;
  return v;
}

class Matcher {
 public:
  Matcher(const Grammar& g, const std::vector<std::string>& words) : g_(g), words_(words) {}

  // Every path through `e` starting from `p`.
  void expand(const Expansion& e, const Path& p, int depth, std::vector<Path>& out) {
    // Nested repeats can parse the same words in exponentially many ways:
    // past a budget of steps the words are taken as not matching.
    if (depth > kMaxDepth || out.size() > 4096 || ++steps_ > kMaxMatchSteps) return;
    switch (e.kind) {
      case Expansion::Word:
        if (p.at < words_.size() && ascii_lower(words_[p.at]) == ascii_lower(e.text)) {
          Path q = p;
          ++q.at;
          q.words.push_back(e.text);
          out.push_back(q);
        }
        return;
      case Expansion::Tag: {
        Path q = p;
        q.tags.push_back(e.text);
        out.push_back(q);
        return;
      }
      case Expansion::RuleRef: {
        const Rule* r = g_.find(e.text);
        if (r) expand(r->body, p, depth + 1, out);
        return;
      }
      case Expansion::OneOf:
        for (const Expansion& alt : e.children) expand(alt, p, depth + 1, out);
        return;
      case Expansion::Sequence: {
        std::vector<Path> current{p};
        for (int n = 1; n <= e.max; ++n) {
          std::vector<Path> next;
          for (const Path& c : current) once(e, c, depth, next);
          if (next.empty()) break;
          if (n >= e.min) out.insert(out.end(), next.begin(), next.end());
          current = next;
        }
        if (e.min == 0) out.push_back(p);
        return;
      }
    }
  }

 private:
  void once(const Expansion& seq, const Path& p, int depth, std::vector<Path>& out) {
    std::vector<Path> current{p};
    for (const Expansion& c : seq.children) {
      std::vector<Path> next;
      for (const Path& q : current) expand(c, q, depth + 1, next);
      current.swap(next);
      if (current.empty()) return;
    }
    out.insert(out.end(), current.begin(), current.end());
  }

  const Grammar& g_;
  const std::vector<std::string>& words_;
  size_t steps_ = 0;
};

// How many words a rule comes to with its repeats and references written
// out, saturating just past kMaxWrittenOut; each rule is counted once. A
// rule being counted counts as one word where it refers to itself (the
// engine loops there rather than copying it). References followed more
// than kMaxNesting deep count as too many: the engine follows them by
// recursion too.
class WrittenOut {
 public:
  explicit WrittenOut(const Grammar& g) : g_(g) {}

  size_t rule(const Rule& r) {
    auto known = counted_.find(r.id);
    if (known != counted_.end()) return known->second;
    if (open_.size() >= static_cast<size_t>(kMaxNesting)) return kMaxWrittenOut + 1;
    if (!open_.insert(r.id).second) return 1;
    const size_t n = words(r.body);
    open_.erase(r.id);
    counted_[r.id] = n;
    return n;
  }

 private:
  static size_t add(size_t a, size_t b) { return std::min(a + b, kMaxWrittenOut + 1); }
  static size_t times(size_t a, size_t k) { return a == 0 ? 0 : (k > (kMaxWrittenOut + 1) / a ? kMaxWrittenOut + 1 : a * k); }

  size_t words(const Expansion& e) {
    switch (e.kind) {
      case Expansion::Word: return 1;
      case Expansion::Tag: return 0;
      case Expansion::RuleRef: {
        const Rule* r = g_.find(e.text);
        return r ? rule(*r) : 1;
      }
      case Expansion::OneOf:
      case Expansion::Sequence: {
        size_t n = 0;
        for (const Expansion& c : e.children) n = add(n, words(c));
        return e.kind == Expansion::Sequence ? times(n, static_cast<size_t>(std::max(e.max, 1))) : n;
      }
    }
    return 0;
  }

  const Grammar& g_;
  std::map<std::string, size_t> counted_;
  std::set<std::string> open_;
};

void collect_words(const Expansion& e, std::set<std::string>& out) {
  if (e.kind == Expansion::Word) out.insert(ascii_lower(e.text));
  for (const Expansion& c : e.children) collect_words(c, out);
}

std::string jsgf_name(const std::string& id) {
  std::string out;
  for (char c : id) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
  return "r_" + out;
}

std::string jsgf(const Expansion& e) {
  switch (e.kind) {
    case Expansion::Word:
      return ascii_lower(e.text);
    case Expansion::Tag:
      return "";
    case Expansion::RuleRef:
      return "<" + jsgf_name(e.text) + ">";
    case Expansion::OneOf: {
      std::string s = "(";
      for (size_t i = 0; i < e.children.size(); ++i) {
        std::string alt = jsgf(e.children[i]);
        s += (i ? " | " : "") + (alt.empty() ? std::string("<NULL>") : alt);
      }
      return s + ")";
    }
    case Expansion::Sequence: {
      std::string body;
      for (const Expansion& c : e.children) {
        std::string part = jsgf(c);
        if (part.empty()) continue;
        body += (body.empty() ? "" : " ") + part;
      }
      if (body.empty()) body = "<NULL>";
      if (e.min == 1 && e.max == 1) return body;
      std::string once = "(" + body + ")";
      std::string s;
      for (int i = 0; i < e.min; ++i) s += (s.empty() ? "" : " ") + once;
      for (int i = e.min; i < e.max; ++i) s += (s.empty() ? "" : " ") + ("[" + body + "]");
      return s.empty() ? "<NULL>" : s;
    }
  }
  return "";
}

}  // namespace

std::string ascii_lower(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::vector<std::string> split_words(const std::string& phrase) {
  std::vector<std::string> out;
  std::string w;
  for (char c : phrase) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!w.empty()) out.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty()) out.push_back(w);
  return out;
}

const Rule* Grammar::find(const std::string& id) const {
  const auto at = by_id.find(id);
  return at == by_id.end() ? nullptr : &rules[at->second];
}

bool parse_grammar(const std::string& xml, Grammar& out, std::string& error) {
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
  if (!parsed) {
    error = parsed.description();
    return false;
  }
  pugi::xml_node g = doc.child("grammar");
  if (!g) {
    error = "no <grammar> element";
    return false;
  }
  out = Grammar{};
  out.language = g.attribute("xml:lang").value();
  out.root = g.attribute("root").value();
  for (pugi::xml_node c : g.children()) {
    if (c.type() != pugi::node_element) continue;
    const std::string name = c.name();
    if (name == "lexicon" || name == "meta" || name == "metadata") continue;
    if (name != "rule") {
      error = "unsupported element <" + name + "> in <grammar>";
      return false;
    }
    Rule r;
    r.id = c.attribute("id").value();
    if (r.id.empty() || out.find(r.id)) {
      error = "a rule without an id, or with an id used twice";
      return false;
    }
    r.top_level = std::string(c.attribute("scope").value()) == "public" || r.id == out.root;
    if (!parse_children(c, r.body, 0, error)) return false;
    out.by_id[r.id] = out.rules.size();
    out.rules.push_back(r);
  }
  if (out.rules.empty()) {
    error = "no rules";
    return false;
  }
  if (!out.root.empty() && !out.find(out.root)) {
    error = "the root rule is missing";
    return false;
  }
  // Every reference must name a rule.
  std::function<bool(const Expansion&)> refs_ok = [&](const Expansion& e) {
    if (e.kind == Expansion::RuleRef && !out.find(e.text)) return false;
    for (const Expansion& c : e.children)
      if (!refs_ok(c)) return false;
    return true;
  };
  for (const Rule& r : out.rules) {
    if (!refs_ok(r.body)) {
      error = "a reference to a missing rule";
      return false;
    }
  }
  WrittenOut written(out);
  size_t total = 0;
  for (const Rule& r : out.rules) total += written.rule(r);
  if (total > kMaxWrittenOut) {
    error = "more than " + std::to_string(kMaxWrittenOut) +
            " words once repeats and references are written out, or references more than " +
            std::to_string(kMaxNesting) + " deep";
    return false;
  }
  return true;
}

bool match_words(const Grammar& g, const std::vector<std::string>& words,
                 const std::vector<std::string>& active_rules, Match& out) {
  for (const Rule& r : g.rules) {
    if (!r.top_level) continue;
    bool active = false;
    for (const std::string& a : active_rules) active = active || a == r.id;
    if (!active) continue;
    Matcher m(g, words);
    std::vector<Path> paths;
    m.expand(r.body, Path{}, 0, paths);
    for (const Path& p : paths) {
      if (p.at != words.size()) continue;
      out.rule = &r;
      out.words = p.words;
      out.values.clear();
      for (const std::string& t : p.tags) out.values.push_back(read_tag(t));
      return true;
    }
  }
  return false;
}

std::vector<std::string> grammar_words(const Grammar& g) {
  std::set<std::string> words;
  for (const Rule& r : g.rules) collect_words(r.body, words);
  return std::vector<std::string>(words.begin(), words.end());
}

std::string to_jsgf(const Grammar& g) {
  std::string s = "#JSGF V1.0;\ngrammar tz;\n";
  std::string root;
  for (const Rule& r : g.rules) {
    s += (r.top_level ? "" : "") + std::string("<") + jsgf_name(r.id) + "> = " + jsgf(r.body) + ";\n";
    if (r.top_level) root += (root.empty() ? "" : " | ") + ("<" + jsgf_name(r.id) + ">");
  }
  s += "public <tzroot> = " + (root.empty() ? std::string("<NULL>") : root) + ";\n";
  return s;
}

}  // namespace tzspeech
