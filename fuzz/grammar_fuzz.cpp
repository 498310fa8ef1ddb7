// The speech grammar's contents: any bytes as the file `open` loads, built
// from the XML grammar format's elements and attributes so that most inputs
// reach the reader past the XML parser (nesting, repeats, references, tags),
// then phrases heard against what was loaded. The text also goes straight
// through the reader, the JSGF conversion and the size count the decoding
// engine's grammar goes through, which the scripted box never reaches.
#include <fstream>
#include <string>

#include "fuzz_host.h"
#if __has_include("grammar.h")
#include "grammar.h"
#endif
#include "tzsim/machine.h"
#if __has_include("tzsim/speech.h")
#include "tzsim/speech.h"
#endif

namespace {

// Markup pieces of the grammar format, mixed with raw bytes.
std::string grammar_text(FuzzedDataProvider& in) {
  static const char* const pieces[] = {
      "<?xml version=\"1.0\"?>", "<grammar version=\"1.0\" xml:lang=\"en-US\" root=\"c\">", "</grammar>",
      "<rule id=\"c\" scope=\"public\">", "<rule id=\"d\">", "</rule>", "<one-of>", "</one-of>", "<item>", "</item>",
      "<item repeat=\"0-16\">", "<item repeat=\"2-\">", "<item repeat=\"1\">", "<item repeat=\"-1\">",
      "<ruleref uri=\"#c\"/>", "<ruleref uri=\"#d\"/>", "<ruleref uri=\"#x\"/>", "<tag>out.a=\"B\";</tag>",
      "<tag>C</tag>", "red", " blue ", "green", "<!-- x -->", "<![CDATA[red]]>", "&amp;", "<meta/>", "<lexicon/>",
      "\xc3\xa9", "<", ">", "\"",
      // What costs the decoder without a word: tag-only repeats, empty items.
      "<item repeat=\"16\">", "<item repeat=\"0-16\">", "<item/>", "<item repeat=\"16\"><tag>T</tag></item>",
      "<item><ruleref uri=\"#d\"/></item>", "<rule id=\"e\" scope=\"public\">"};
  std::string text;
  const int count = in.ConsumeIntegralInRange<int>(0, 200);
  for (int i = 0; i < count && in.remaining_bytes() > 0; ++i) {
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) text += in.ConsumeRandomLengthString(16);
    else text += in.PickValueInArray(pieces);
  }
  // A run of one piece: nesting far past what the reader follows.
  if (in.ConsumeBool()) {
    const std::string piece = in.PickValueInArray(pieces);
    const int repeat = in.ConsumeIntegralInRange<int>(0, 3000);
    for (int i = 0; i < repeat; ++i) text += piece;
  }
  return text;
}

// A well-formed expansion: most inputs then reach the size count and the
// conversion rather than stopping at the XML parser. `budget` bounds the
// elements made, `room` the characters that repeats add.
std::string expansion(FuzzedDataProvider& in, int depth, int& budget, size_t& room) {
  static const char* const repeats[] = {"", " repeat=\"16\"", " repeat=\"0-16\"", " repeat=\"2-\"", " repeat=\"0-1\"",
                                        " repeat=\"1-4\""};
  static const char* const leaves[] = {"red", "blue green", "<tag>T</tag>", "<tag>out.a=\"B\";</tag>", "<item/>",
                                       "<ruleref uri=\"#c\"/>", "<ruleref uri=\"#d\"/>", "<ruleref uri=\"#e\"/>"};
  if (--budget <= 0 || depth > 70 || in.remaining_bytes() == 0) return in.PickValueInArray(leaves);
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return in.PickValueInArray(leaves);
    case 1: {
      std::string s = std::string("<item") + in.PickValueInArray(repeats) + ">";
      const int n = in.ConsumeIntegralInRange<int>(0, 3);
      for (int i = 0; i < n; ++i) s += expansion(in, depth + 1, budget, room);
      return s + "</item>";
    }
    case 2: {
      std::string s = "<one-of>";
      const int n = in.ConsumeIntegralInRange<int>(1, 4);
      for (int i = 0; i < n; ++i)
        s += std::string("<item") + in.PickValueInArray(repeats) + ">" + expansion(in, depth + 2, budget, room) + "</item>";
      return s + "</one-of>";
    }
    default: {
      // One expansion repeated: long runs of tags, words or references.
      const std::string one = expansion(in, depth + 1, budget, room);
      std::string s;
      const int n = in.ConsumeIntegralInRange<int>(1, 2000);
      for (int i = 0; i < n && one.size() <= room; ++i) {
        s += one;
        room -= one.size();
      }
      return s;
    }
  }
}

std::string well_formed_grammar(FuzzedDataProvider& in) {
  std::string text = "<grammar version=\"1.0\" xml:lang=\"en-US\" root=\"c\">";
  size_t room = 200000;
  for (const char* rule : {"<rule id=\"c\" scope=\"public\">", "<rule id=\"d\">", "<rule id=\"e\" scope=\"public\">"}) {
    int budget = 64;
    text += std::string(rule) + expansion(in, 1, budget, room) + "</rule>";
  }
  return text + "</grammar>";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tzfuzz::start_host();
  // Scripted recognisers: the same reader and matching, no decoder start.
  tzfuzz::install_scripted_speech();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string text = in.ConsumeBool() ? well_formed_grammar(in) : grammar_text(in);
  std::ofstream(tzsim::machine_root() + "/grammars/fuzzed.grxml", std::ios::binary | std::ios::trunc) << text;

#if __has_include("grammar.h")
  tzspeech::Grammar grammar;
  std::string error;
  if (tzspeech::parse_grammar(text, grammar, error)) {
    // The decoder's count covers the matcher's, and what opens converts.
    if (grammar.cost.decoder < grammar.cost.matcher) __builtin_trap();
    const bool decodable = tzspeech::fits_decoder(grammar, error);
    if (decodable && tzspeech::to_jsgf(grammar).find("public <tzroot> = ") == std::string::npos) __builtin_trap();
  }
#endif

  t_object* box = tzfuzz::open_speech_box("fuzzed.grxml");
  if (!box) return 0;
#if __has_include("tzsim/speech.h")
  static const char* const phrases[] = {"red", "blue green", "red red red red", "green blue red", "b"};
  const int heard = in.ConsumeIntegralInRange<int>(0, 3);
  for (int i = 0; i < heard; ++i) {
    std::string phrase = in.ConsumeBool() ? std::string(in.PickValueInArray(phrases)) : in.ConsumeRandomLengthString(40);
    tzsim::speech::script_result(phrase, in.ConsumeIntegralInRange<int>(-1, 1), 0.5f);
    tzfuzz::send(box, "bang", {});
  }
#endif
  tzfuzz::send(box, "close", {});
  tzfuzz::free_box_and_check(box);
  return 0;
}
