// Grammars in the XML grammar format (a subset: grammar, rule, one-of,
// item with repeat, ruleref to a local rule, tag, and plain words), how a
// sequence of words matches one of their top-level rules, and the JSGF form
// the decoding engine is given.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tzspeech {

struct Expansion {
  enum Kind { Sequence, OneOf, Word, RuleRef, Tag } kind = Sequence;
  std::vector<Expansion> children;
  std::string text;  // the word as written, the referenced rule, or the tag's text
  int min = 1;       // repeat bounds of a sequence (an item)
  int max = 1;
};

struct Rule {
  std::string id;
  bool top_level = false;  // public scope, or the root rule
  Expansion body;
};

// A top-level rule written out as a graph of states, as the decoder's
// compiler writes it: references copied in place, repeats copied, a right
// recursion a loop back to its rule's start. Edges carry a word, a tag or
// nothing.
struct RuleGraph {
  struct Edge {
    enum Kind : uint8_t { Null, Word, Tag } kind = Null;
    uint32_t to = 0;
    uint32_t label = 0;  // index into `labels`
  };
  size_t rule = 0;  // index into Grammar::rules
  uint32_t start = 0, final = 0;
  std::vector<std::vector<Edge>> out;  // per state
  std::vector<std::string> labels;     // words as written, tags' texts
  std::vector<std::string> lowered;    // words lower-cased, for matching
  size_t size() const;                 // states and edges
};

// What a grammar costs once written out: the matcher's size (the graphs'
// states and edges and the elements copied) and, beside it, the decoder's
// (that and every state's closure over null and tag edges, which the
// decoder's compiler writes out as edges of their own).
struct GrammarCost {
  size_t matcher = 0;
  size_t decoder = 0;
};

struct Grammar {
  std::string language;  // xml:lang
  std::string root;
  std::vector<Rule> rules;
  std::map<std::string, size_t> by_id;  // index into rules: a file may hold thousands
  std::vector<RuleGraph> graphs;        // the top-level rules, in file order
  GrammarCost cost;
  const Rule* find(const std::string& id) const;
};

// Parses the file's text and writes its top-level rules out; false with a
// reason when it is not a grammar this subset reads, nests deeper than
// kGrammarDepth, refers to a rule from inside itself other than at its end,
// or is larger than the matcher's bound.
bool parse_grammar(const std::string& xml, Grammar& out, std::string& error);
// False with a reason when the decoder's compiled grammar would be larger
// than the decoder's bound.
bool fits_decoder(const Grammar& g, std::string& error);

// The one depth of the reader and of matching: elements inside a rule, one
// level each, and a referenced rule's elements one level below the reference.
constexpr int kGrammarDepth = 64;

struct SemanticValue {
  std::string name;   // "" for a literal tag or out="..."
  std::string value;
};
struct Match {
  const Rule* rule = nullptr;
  std::vector<std::string> words;  // the grammar's own words, as written
  std::vector<SemanticValue> values;
};

// Words compare ignoring the case of ASCII letters. `active` says which
// top-level rules are on. The first top-level rule (in file order) that
// matches all of `words` wins.
bool match_words(const Grammar& g, const std::vector<std::string>& words,
                 const std::vector<std::string>& active_rules, Match& out);

// The words of every rule, lower-cased, for a dictionary check.
std::vector<std::string> grammar_words(const Grammar& g);
// The grammar as JSGF with lower-cased words; the top-level rules are the
// alternatives of one public rule <tzroot>.
std::string to_jsgf(const Grammar& g);

std::string ascii_lower(const std::string& s);
std::vector<std::string> split_words(const std::string& phrase);

}  // namespace tzspeech
