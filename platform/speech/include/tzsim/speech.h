// Control surface of the simulated speech platform, for tests and tzhost:
// the recognisers installed on the machine, fault injection and the object
// ledger, and the scripted engine that turns a test's phrase into a
// recognition as if it had been heard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#define TZSIM_SPEECH_API __attribute__((visibility("default")))

namespace tzsim {
namespace speech {

// --- Installed recognisers (a machine setting) ------------------------------
struct InstalledRecognizer {
  std::string name;      // "Kinect en-US recogniser"
  std::string locale;    // "en-US"
  uint32_t language = 0; // its locale identifier (0x409)
  bool kinect = true;    // carries the attribute Kinect=True
  bool vendor_preferred = false;
  bool real_engine = false;  // decodes the sound; otherwise only scripted results
};
// Default: en-US with the sensor attribute and the real engine (where the
// build has it), fr-FR and ja-JP with the scripted engine.
TZSIM_SPEECH_API std::vector<InstalledRecognizer> default_recognizers();
TZSIM_SPEECH_API void set_recognizers(const std::vector<InstalledRecognizer>& recognizers);
TZSIM_SPEECH_API std::vector<InstalledRecognizer> recognizers();
// True when this build decodes sound (its engine library is present).
TZSIM_SPEECH_API bool real_engine_available();

// --- Faults and ledger --------------------------------------------------------
// Every call has a name ("ISpRecognizer::SetInput", "SpFindBestToken", ...).
// A fault applies to the next `count` calls (all while negative), after
// letting the first `skip` calls through.
TZSIM_SPEECH_API bool set_fault(const std::string& call, int32_t hr, int count = -1, unsigned skip = 0);
// The call succeeds with null or zero outputs.
TZSIM_SPEECH_API bool set_null(const std::string& call, int count = -1, unsigned skip = 0);
TZSIM_SPEECH_API void clear_faults();
TZSIM_SPEECH_API const std::vector<std::string>& call_names();
TZSIM_SPEECH_API bool is_call_name(const std::string& call);
TZSIM_SPEECH_API unsigned call_count(const std::string& call);
TZSIM_SPEECH_API size_t live_objects();
TZSIM_SPEECH_API std::vector<std::string> ledger_live();  // "ISpRecognizer#3 refs 1"
TZSIM_SPEECH_API std::vector<std::string> ledger_problems();

// --- Engines --------------------------------------------------------------------
// The interest mask last given to SetInterest (events), 0 before any.
TZSIM_SPEECH_API uint64_t last_interest();
// Recognisers that are active with a loaded grammar whose rules are on.
TZSIM_SPEECH_API size_t listening_recognizers();
// Of those, the ones that decode sound (the others take scripted results only).
TZSIM_SPEECH_API size_t listening_decoding_recognizers();
// A phrase as if heard by every listening recogniser: matched against its
// grammar's active rules. `confidence` -1 low, 0 normal, 1 high. Returns the
// number of recognition events queued (0 when no rule matched).
TZSIM_SPEECH_API int script_result(const std::string& phrase, int confidence, float engine_confidence);
// An interference event of that kind (1 noise ... 6 tooslow, or any number).
TZSIM_SPEECH_API int script_interference(int kind);
// Utterances the real engines have decoded so far (heard or not matched).
TZSIM_SPEECH_API uint64_t decoded_utterances();

// Back to the default recognisers, no faults, a clear ledger record.
TZSIM_SPEECH_API void reset();

}  // namespace speech
}  // namespace tzsim
