// The speech grammar's file name: long, non-ASCII and path-like values
// through the file lookup and its length limits, as `open` with speech on
// finds and loads the grammar.
#include <string>
#include <vector>

#include "fuzz_host.h"

namespace {

// A name built from path-like pieces, stretched around the lookup's limits.
std::string grammar_name(FuzzedDataProvider& in) {
  static const char* const pieces[] = {"C:", "/", "\\", "..", ".", "grammar", ".grxml", ".xml", "Z:", "//server/share",
                                       "colours.grxml", "C:/grammars/", "grammars", "C:\\grammars\\colours.grxml",
                                       "\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x8e\xa4", "\xff\xfe", " ",
                                       "%TEMP%", "~", ":", "*", "?"};
  std::string name;
  int count = in.ConsumeIntegralInRange<int>(0, 12);
  for (int i = 0; i < count; ++i) name += in.PickValueInArray(pieces);
  static const size_t limits[] = {0, 255, 259, 260, 510, 511, 512, 1023, 2046, 2047, 2048, 4096};
  if (in.ConsumeBool()) {
    size_t target = in.PickValueInArray(limits) + in.ConsumeIntegralInRange<size_t>(0, 2);
    char fill = in.PickValueInArray({'a', '/', '\\', '.'});
    while (name.size() < target) name += fill;
  }
  name += in.ConsumeRandomLengthString(64);
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tzfuzz::start_host();
  // Scripted recognisers: the lookup and the grammar load run, no decoder.
  tzfuzz::install_scripted_speech();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);

  t_object* box = tzfuzz::open_speech_box(grammar_name(in));
  if (!box) return 0;
  tzfuzz::send(box, "getgrammarfile", {});
  if (in.ConsumeBool()) tzfuzz::send(box, "close", {});
  tzfuzz::free_box_and_check(box);
  return 0;
}
