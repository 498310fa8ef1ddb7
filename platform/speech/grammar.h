// Grammars in the XML grammar format (a subset: grammar, rule, one-of,
// item with repeat, ruleref to a local rule, tag, and plain words), how a
// sequence of words matches one of their top-level rules, and the JSGF form
// the decoding engine is given.
#pragma once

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

struct Grammar {
  std::string language;  // xml:lang
  std::string root;
  std::vector<Rule> rules;
  std::map<std::string, size_t> by_id;  // index into rules: a file may hold thousands
  const Rule* find(const std::string& id) const;
};

// Parses the file's text; false with a reason when it is not a grammar this
// subset reads.
bool parse_grammar(const std::string& xml, Grammar& out, std::string& error);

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
