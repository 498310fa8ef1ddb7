// A build without the decoding engine: only scripted results.
#include "speech_internal.h"

namespace tzspeech {

std::unique_ptr<Decoder> make_decoder(const Grammar&, IStream*, const std::atomic<bool>&, std::string& error) {
  error = "this build has no decoding engine";
  return nullptr;
}

std::vector<std::string> missing_words(const Grammar&) { return {}; }

}  // namespace tzspeech

namespace tzsim {
namespace speech {
bool real_engine_available() { return false; }
}  // namespace speech
}  // namespace tzsim
