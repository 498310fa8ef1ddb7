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
// The matcher's bound on a grammar written out (states, edges and elements
// copied, over every top-level rule). Matching visits each state at most
// once per word and looks at each edge of a visited state once, so a phrase
// of 64 words stays within kMaxMatchVisits on any grammar that opens.
// Measured (release build): 64 words against three nested repeat="0-16" of
// one word (size 16,933, most states live at every word) took 206 ms, 200
// words 417 ms; a one-of of 7,000 two-word items (56,006) 0.2 ms, a word and
// 19,000 tags (57,007) 10 ms. The bound keeps the worst near a second.
constexpr size_t kMaxMatcherSize = 60000;
constexpr size_t kMaxMatchVisits = 65 * kMaxMatcherSize;
// The decoder's bound: the matcher's size plus every state's closure over
// null and tag edges, which the decoder's compiler writes out as edges of
// their own; its start grows with this rather than with the words.
// Measured (release build, the grammar's compiling and search set-up
// alone): size 34,218 took 0.22 s, 50,011 0.27 s, 100,011 0.98 s, 134,042
// 2.2 s, 128,259 (500 optional words in a row) 1.3 s, and three nested
// repeat="0-16" ran past 30 s. At 60,000 the compiling stays near a third of
// a second, so a close soon after an open ends within its two seconds.
constexpr size_t kMaxDecoderSize = 60000;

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
  if (depth > kGrammarDepth) {
    error = "elements nested more than " + std::to_string(kGrammarDepth) + " deep";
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
    // Words are the element's own: they add no level.
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      for (const std::string& w : split_words(c.value())) {
        Expansion word;
        word.kind = Expansion::Word;
        word.text = w;
        into.children.push_back(word);
      }
      continue;
    }
    Expansion e;
    if (!parse_node(c, e, depth + 1, error)) return false;
    into.children.push_back(e);
  }
  return true;
}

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

// Writes top-level rules out as graphs, as the decoder's compiler does,
// counting what it makes against one limit for the whole grammar.
class Compiler {
 public:
  Compiler(const Grammar& g, size_t limit) : g_(g), limit_(limit) {}

  size_t used() const { return used_; }

  bool rule(size_t index, RuleGraph& out, std::string& error) {
    out = RuleGraph{};
    out.rule = index;
    graph_ = &out;
    labels_.clear();
    stack_.clear();
    error_.clear();
    uint32_t start = 0;
    if (!state(start)) return fail(error);
    out.start = start;
    uint32_t end = kDead;
    stack_.push_back(Frame{index, start});
    const bool made = expand(g_.rules[index].body, start, 0, 0, end);
    stack_.pop_back();
    if (!made) return fail(error);
    uint32_t final = 0;
    if (!state(final)) return fail(error);
    out.final = final;
    if (end != kDead && !edge(end, final, RuleGraph::Edge::Null, 0)) return fail(error);
    return true;
  }

 private:
  static constexpr uint32_t kDead = UINT32_MAX;  // the path went back to a rule's start
  struct Frame {
    size_t rule;
    uint32_t entry;
  };

  bool fail(std::string& error) {
    error = error_.empty() ? "larger than " + std::to_string(limit_) +
                                 " states, edges and elements once its repeats and references are written out"
                           : error_;
    return false;
  }
  bool count() { return ++used_ <= limit_; }
  bool state(uint32_t& s) {
    if (!count()) return false;
    s = static_cast<uint32_t>(graph_->out.size());
    graph_->out.emplace_back();
    return true;
  }
  bool edge(uint32_t from, uint32_t to, RuleGraph::Edge::Kind kind, uint32_t label) {
    if (!count()) return false;
    graph_->out[from].push_back(RuleGraph::Edge{kind, to, label});
    return true;
  }
  uint32_t label(const std::string& text, bool word) {
    const auto known = labels_.find(text);
    if (known != labels_.end()) return known->second;
    const uint32_t at = static_cast<uint32_t>(graph_->labels.size());
    graph_->labels.push_back(text);
    graph_->lowered.push_back(word ? ascii_lower(text) : std::string());
    labels_[text] = at;
    return at;
  }

  // `tail_base`: the lowest frame on the stack whose end this position is
  // (the stack's size where it ends none). A reference back to such a frame
  // is a right recursion: a loop to its start. Any other is refused: the
  // decoder's compiler cannot build it.
  bool expand(const Expansion& e, uint32_t from, int depth, size_t tail_base, uint32_t& end) {
    if (!count()) return false;
    if (e.kind != Expansion::Word && depth > kGrammarDepth) {
      error_ = "nested more than " + std::to_string(kGrammarDepth) + " deep once its references are followed";
      return false;
    }
    switch (e.kind) {
      case Expansion::Word:
      case Expansion::Tag: {
        const bool word = e.kind == Expansion::Word;
        if (!state(end)) return false;
        return edge(from, end, word ? RuleGraph::Edge::Word : RuleGraph::Edge::Tag, label(e.text, word));
      }
      case Expansion::RuleRef: {
        const auto at = g_.by_id.find(e.text);
        if (at == g_.by_id.end()) {
          error_ = "a reference to a missing rule";
          return false;
        }
        for (size_t i = 0; i < stack_.size(); ++i) {
          if (stack_[i].rule != at->second) continue;
          if (i < tail_base) {
            error_ = "rule \"" + e.text + "\" refers to itself other than at its end";
            return false;
          }
          end = kDead;
          return edge(from, stack_[i].entry, RuleGraph::Edge::Null, 0);
        }
        // A start of its own, so that a loop back to it takes no other path.
        uint32_t entry = 0;
        if (!state(entry) || !edge(from, entry, RuleGraph::Edge::Null, 0)) return false;
        stack_.push_back(Frame{at->second, entry});
        const bool made = expand(g_.rules[at->second].body, entry, depth, tail_base, end);
        stack_.pop_back();
        return made;
      }
      case Expansion::OneOf: {
        uint32_t exit = 0;
        if (!state(exit)) return false;
        bool live = false;
        for (const Expansion& alt : e.children) {
          uint32_t alt_end = kDead;
          if (!expand(alt, from, depth + 1, tail_base, alt_end)) return false;
          if (alt_end == kDead) continue;
          live = true;
          if (!edge(alt_end, exit, RuleGraph::Edge::Null, 0)) return false;
        }
        end = live ? exit : kDead;
        return true;
      }
      case Expansion::Sequence: {
        const bool once = e.min == 1 && e.max == 1;
        uint32_t at = from;
        for (int copy = 0; copy < std::max(e.max, 1); ++copy) {
          const uint32_t copy_start = at;
          for (size_t i = 0; i < e.children.size(); ++i) {
            const bool last = once && i + 1 == e.children.size();
            if (at == kDead) {
              error_ = "a rule refers to itself other than at its end";
              return false;
            }
            if (!expand(e.children[i], at, depth + 1, last ? tail_base : stack_.size(), at)) return false;
          }
          // Copies past the least number may be left out.
          if (copy >= e.min && at != copy_start && !edge(copy_start, at, RuleGraph::Edge::Null, 0)) return false;
        }
        end = at;
        return true;
      }
    }
    return false;
  }

  const Grammar& g_;
  const size_t limit_;
  size_t used_ = 0;
  RuleGraph* graph_ = nullptr;
  std::map<std::string, uint32_t> labels_;
  std::vector<Frame> stack_;
  std::string error_;
};

// How many states each state reaches over null and tag edges alone, summed
// over the graph and saturating past `limit`.
size_t null_closure(const RuleGraph& g, size_t limit) {
  size_t total = 0;
  std::vector<uint32_t> seen(g.out.size(), UINT32_MAX);
  std::vector<uint32_t> queue;
  for (uint32_t s = 0; s < g.out.size(); ++s) {
    queue.assign(1, s);
    seen[s] = s;
    for (size_t i = 0; i < queue.size(); ++i) {
      for (const RuleGraph::Edge& e : g.out[queue[i]]) {
        if (e.kind == RuleGraph::Edge::Word || seen[e.to] == s) continue;
        seen[e.to] = s;
        queue.push_back(e.to);
        if (++total > limit) return total;
      }
    }
  }
  return total;
}

// One (position, state) reached while matching, and how.
struct Visit {
  uint32_t state;
  int32_t parent;  // index of the visit it came from, -1 at the start
  RuleGraph::Edge::Kind kind;
  uint32_t label;
};

// Breadth first over the graph, one layer of states per word: each state is
// visited at most once per position, so the work is bounded by the graph's
// size times the phrase's length, and by `budget` visits in all.
bool match_graph(const RuleGraph& g, const std::vector<std::string>& lowered, size_t& budget,
                 std::vector<std::string>& words, std::vector<std::string>& tags) {
  std::vector<uint32_t> stamp(g.out.size(), 0);
  std::vector<Visit> visits;
  const auto visit = [&](uint32_t state, int32_t parent, RuleGraph::Edge::Kind kind, uint32_t label, uint32_t mark) {
    if (stamp[state] == mark) return true;
    if (budget == 0) return false;
    --budget;
    stamp[state] = mark;
    visits.push_back(Visit{state, parent, kind, label});
    return true;
  };
  const auto close = [&](size_t from, uint32_t mark) {
    for (size_t i = from; i < visits.size(); ++i)
      for (const RuleGraph::Edge& e : g.out[visits[i].state])
        if (e.kind != RuleGraph::Edge::Word && !visit(e.to, static_cast<int32_t>(i), e.kind, e.label, mark))
          return false;
    return true;
  };
  size_t layer = 0;
  if (!visit(g.start, -1, RuleGraph::Edge::Null, 0, 1) || !close(0, 1)) return false;
  for (size_t pos = 0; pos < lowered.size(); ++pos) {
    const size_t next = visits.size();
    const uint32_t mark = static_cast<uint32_t>(pos + 2);
    for (size_t i = layer; i < next; ++i)
      for (const RuleGraph::Edge& e : g.out[visits[i].state])
        if (e.kind == RuleGraph::Edge::Word && g.lowered[e.label] == lowered[pos] &&
            !visit(e.to, static_cast<int32_t>(i), e.kind, e.label, mark))
          return false;
    if (visits.size() == next || !close(next, mark)) return false;
    layer = next;
  }
  for (size_t i = layer; i < visits.size(); ++i) {
    if (visits[i].state != g.final) continue;
    words.clear();
    tags.clear();
    for (int32_t at = static_cast<int32_t>(i); at >= 0; at = visits[at].parent) {
      if (visits[at].kind == RuleGraph::Edge::Word) words.push_back(g.labels[visits[at].label]);
      if (visits[at].kind == RuleGraph::Edge::Tag) tags.push_back(g.labels[visits[at].label]);
    }
    std::reverse(words.begin(), words.end());
    std::reverse(tags.begin(), tags.end());
    return true;
  }
  return false;
}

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
      // Nothing, however often repeated, is nothing: no null edge.
      if (body.empty() || (e.min == 1 && e.max == 1)) return body;
      std::string once = "(" + body + ")";
      std::string s;
      for (int i = 0; i < e.min; ++i) s += (s.empty() ? "" : " ") + once;
      for (int i = e.min; i < e.max; ++i) s += (s.empty() ? "" : " ") + ("[" + body + "]");
      return s;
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
  Compiler compiler(out, kMaxMatcherSize);
  for (size_t i = 0; i < out.rules.size(); ++i) {
    if (!out.rules[i].top_level) continue;
    out.graphs.emplace_back();
    if (!compiler.rule(i, out.graphs.back(), error)) return false;
  }
  // The decoder is given one public rule whose alternatives are the
  // top-level rules: two states and an edge in and out of each.
  out.cost.matcher = compiler.used();
  size_t decoder = out.cost.matcher + 2 + 2 * out.graphs.size();
  for (const RuleGraph& graph : out.graphs) {
    if (decoder > kMaxDecoderSize) break;
    decoder += null_closure(graph, kMaxDecoderSize - decoder);
  }
  out.cost.decoder = decoder;
  return true;
}

bool fits_decoder(const Grammar& g, std::string& error) {
  if (g.cost.decoder <= kMaxDecoderSize) return true;
  error = "larger than " + std::to_string(kMaxDecoderSize) +
          " states, edges and null edges once written out as the decoder's grammar";
  return false;
}

size_t RuleGraph::size() const {
  size_t n = out.size();
  for (const auto& edges : out) n += edges.size();
  return n;
}

bool match_words(const Grammar& g, const std::vector<std::string>& words,
                 const std::vector<std::string>& active_rules, Match& out) {
  std::vector<std::string> lowered;
  for (const std::string& w : words) lowered.push_back(ascii_lower(w));
  size_t budget = kMaxMatchVisits;
  for (const RuleGraph& graph : g.graphs) {
    const Rule& r = g.rules[graph.rule];
    if (std::find(active_rules.begin(), active_rules.end(), r.id) == active_rules.end()) continue;
    std::vector<std::string> matched, tags;
    if (!match_graph(graph, lowered, budget, matched, tags)) continue;
    out.rule = &r;
    out.words = matched;
    out.values.clear();
    for (const std::string& t : tags) out.values.push_back(read_tag(t));
    return true;
  }
  return false;
}

std::vector<std::string> grammar_words(const Grammar& g) {
  std::set<std::string> words;
  for (const Rule& r : g.rules) collect_words(r.body, words);
  return std::vector<std::string>(words.begin(), words.end());
}

std::string to_jsgf(const Grammar& g) {
  // Only the rules the top-level ones reach: the others are never compiled,
  // and one that nothing refers to was never counted, so its repeats
  // written out here could come to any size.
  std::vector<bool> reached(g.rules.size(), false);
  std::vector<size_t> todo;
  for (const RuleGraph& graph : g.graphs) todo.push_back(graph.rule);
  while (!todo.empty()) {
    const size_t at = todo.back();
    todo.pop_back();
    if (reached[at]) continue;
    reached[at] = true;
    std::vector<const Expansion*> inside{&g.rules[at].body};
    while (!inside.empty()) {
      const Expansion* e = inside.back();
      inside.pop_back();
      if (e->kind == Expansion::RuleRef) {
        const auto ref = g.by_id.find(e->text);
        if (ref != g.by_id.end()) todo.push_back(ref->second);
      }
      for (const Expansion& c : e->children) inside.push_back(&c);
    }
  }
  std::string s = "#JSGF V1.0;\ngrammar tz;\n";
  std::string root;
  for (size_t i = 0; i < g.rules.size(); ++i) {
    if (!reached[i]) continue;
    const Rule& r = g.rules[i];
    const std::string body = jsgf(r.body);
    s += "<" + jsgf_name(r.id) + "> = " + (body.empty() ? std::string("<NULL>") : body) + ";\n";
    if (r.top_level) root += (root.empty() ? "" : " | ") + ("<" + jsgf_name(r.id) + ">");
  }
  s += "public <tzroot> = " + (root.empty() ? std::string("<NULL>") : root) + ";\n";
  return s;
}

}  // namespace tzspeech
