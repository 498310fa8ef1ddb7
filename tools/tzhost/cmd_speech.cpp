// Sound and speech from a script: scripted recognitions and interference,
// the speech platform's faults and installed recognisers, the Windows
// calls' faults, the audio beam's clock and noise, and saving what the beam
// carried.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "scene_verbs.h"
#include "script.h"
#include "tz_host_control.h"
#include "tzsim/audio.h"
#include "tzsim/call_faults.h"
#include "tzsim/clock.h"
#include "tzsim/events.h"
#include "tzsim/scene.h"
#include "tzsim/speech.h"
#include "word_values.h"

namespace {

using tzhost::parse_code32;
using tzhost::parse_count;
using tzhost::Word;
namespace speech = tzsim::speech;

// Usage text for every malformed `speech` line.
const char kSpeechUsage[] =
    "speech result \"PHRASE\" low|normal|high ENGINE | speech interference KIND\n"
    "       | speech fault CALL HRESULT|null [COUNT] [skip N] | speech fault CALL off | speech fault off\n"
    "       | speech fault list\n"
    "       | speech recognizers default | speech recognizers none | speech recognizer LOCALE LCID kinect|plain "
    "scripted|real\n"
    "       | speech show | speech ledger";
const char kWindowsUsage[] =
    "windows fault CALL CODE|null [COUNT] [skip N] | windows fault CALL off | windows fault off | windows fault list\n"
    "       | windows handles";
const char kAudioUsage[] = "audio clock run|stop | audio noise RMS | audio show";
const char kSaveUsage[] = "save audio FILE.wav [SECONDS]";

// Prints the usage and returns false, so a handler stops the script with failure in one return.
bool speech_usage(const char* text) {
  std::fprintf(stderr, "tzhost: usage: %s\n", text);
  return false;
}

bool number(const Word& w, double& v) {
  if (w.kind == Word::Int) v = static_cast<double>(w.i);
  else if (w.kind == Word::Float) v = w.f;
  else return false;
  return std::isfinite(v);
}

// Lets the speech worker take what was queued, as `wait 0` lets the workers
// run: until every worker is idle at the current machine time (at most the
// clock's real-time bound), then runs the host's low-priority queue so that
// the messages go out.
void settle() {
  // A false return only warns: the queue below still runs, so whatever the workers did deliver
  // goes out.
  if (!tzsim::clock::advance(0))
    std::fprintf(stderr, "tzhost: speech: workers were still busy when the real-time bound passed\n");
  tzhost_api::run_low_priority_queue();
}

// The optional tail of a fault: [COUNT] [skip N], from args[first] on.
bool parse_count_skip(const std::vector<Word>& args, size_t first, int& count, unsigned& skip) {
  // Example: the words `fault X 3 skip 2` with first 3 give count 3, skip 2 and at 6, equal to the
  // size; `fault X skip 2 3` fails, because skip must be the last two words.
  size_t at = first;
  if (at < args.size() && args[at].kind == Word::Int) {
    if (!parse_count(args[at], count)) return false;
    ++at;
  }
  if (at < args.size()) {
    if (args[at].text != "skip" || at + 2 != args.size() || args[at + 1].kind != Word::Int || args[at + 1].i < 0 ||
        args[at + 1].i > INT32_MAX)
      return false;
    skip = static_cast<unsigned>(args[at + 1].i);
    at += 2;
  }
  // A leftover word, such as a second count, makes the tail invalid.
  return at == args.size();
}

bool speech_fault(const std::vector<Word>& args) {
  if (args.size() == 2 && args[1].text == "off") {
    speech::clear_faults();
    return true;
  }
  if (args.size() == 2 && args[1].text == "list") {
    for (const std::string& n : speech::call_names()) std::printf("speech fault: %s\n", n.c_str());
    return true;
  }
  // Past `off` and `list`, the command needs a CALL and a value.
  if (args.size() < 3) return speech_usage(kSpeechUsage);
  const std::string& call = args[1].text;
  if (!speech::is_call_name(call)) {
    std::fprintf(stderr, "tzhost: speech fault: unknown call '%s' (`speech fault list` names them)\n", call.c_str());
    return false;
  }
  int count = -1;
  unsigned skip = 0;
  // The tail is parsed before the value, so a bad tail fails whatever the value is.
  if (!parse_count_skip(args, 3, count, skip)) return speech_usage(kSpeechUsage);
  if (args[2].text == "off" && !args[2].quoted) return speech::set_fault(call, 0, 1) && speech::set_null(call, 1) &&
                                                         (speech::clear_faults(), true);
  // A quoted "null" is not the keyword and goes on to parse_code32.
  if (args[2].text == "null" && !args[2].quoted) return speech::set_null(call, count, skip);
  uint32_t code = 0;
  // The code is parsed as 32-bit unsigned and reinterpreted as signed, so codes with the top bit
  // set become negative HRESULTs.
  if (!parse_code32(args[2], code)) return speech_usage(kSpeechUsage);
  return speech::set_fault(call, static_cast<int32_t>(code), count, skip);
}

bool speech_command(tzhost::Context&, const std::vector<Word>& args) {
  if (args.empty()) return speech_usage(kSpeechUsage);
  const std::string& verb = args[0].text;
  if (verb == "result" && args.size() == 4) {
    // low, normal and high map to -1, 0 and 1; any other word refuses the command.
    int confidence = 0;
    if (args[2].text == "low") confidence = -1;
    else if (args[2].text == "normal") confidence = 0;
    else if (args[2].text == "high") confidence = 1;
    else return speech_usage(kSpeechUsage);
    double engine = 0;
    if (!number(args[3], engine)) return speech_usage(kSpeechUsage);
    // The engine number is narrowed to float; the count script_result returns is printed, then
    // settle lets the speech worker take the queued result before the next script line.
    const int queued = speech::script_result(args[1].text, confidence, static_cast<float>(engine));
    std::printf("speech: result %d\n", queued);
    settle();
    return true;
  }
  if (verb == "interference" && args.size() == 2) {
    // Names map to 1 to 6 by position: noise is 1, tooslow is 6.
    static const char* const kKinds[] = {"noise", "nosignal", "tooloud", "tooquiet", "toofast", "tooslow"};
    int kind = -1;
    for (int i = 0; i < 6; ++i)
      if (args[1].text == kKinds[i]) kind = i + 1;
    // An Int word that is not a name is passed on as the kind number as it stands.
    if (kind < 0 && args[1].kind == Word::Int && args[1].i >= INT32_MIN && args[1].i <= INT32_MAX)
      kind = static_cast<int>(args[1].i);
    // A symbol that is not in the list refuses the command.
    if (kind < 0 && args[1].kind != Word::Int) return speech_usage(kSpeechUsage);
    std::printf("speech: interference %d\n", speech::script_interference(kind));
    settle();
    return true;
  }
  if (verb == "fault") return speech_fault(args);
  // Replaces the whole list with the defaults, or empties it.
  if (verb == "recognizers" && args.size() == 2) {
    if (args[1].text == "default") speech::set_recognizers(speech::default_recognizers());
    else if (args[1].text == "none") speech::set_recognizers({});
    else return speech_usage(kSpeechUsage);
    return true;
  }
  if (verb == "recognizer" && args.size() == 5) {
    uint32_t lcid = 0;
    // LCID goes through parse_code32, so it takes the same forms as fault codes.
    if (!parse_code32(args[2], lcid)) return speech_usage(kSpeechUsage);
    speech::InstalledRecognizer r;
    r.locale = args[1].text;
    // The display name is built from the locale word, e.g. a locale "X" gives "Recogniser X".
    r.name = "Recogniser " + r.locale;
    r.language = lcid;
    r.kinect = args[3].text == "kinect";
    r.real_engine = args[4].text == "real";
    // The flags are set before the words are checked; an invalid word refuses the command before
    // the list changes.
    if ((!r.kinect && args[3].text != "plain") || (!r.real_engine && args[4].text != "scripted"))
      return speech_usage(kSpeechUsage);
    // A real recogniser needs a decoding engine in the build; without one the command fails
    // instead of adding it.
    if (r.real_engine && !speech::real_engine_available()) {
      std::fprintf(stderr, "tzhost: speech recognizer: this build has no decoding engine\n");
      return false;
    }
    // Copies the current list, appends, and sets the whole list back, so earlier recognisers stay;
    // an entry with the same locale is not looked for.
    auto list = speech::recognizers();
    list.push_back(r);
    speech::set_recognizers(list);
    return true;
  }
  if (verb == "show" && args.size() == 1) {
    // The engines of the recognisers that listen: "real" decodes sound,
    // "scripted" takes `speech result` only.
    const size_t listening = speech::listening_recognizers();
    const size_t decoding = speech::listening_decoding_recognizers();
    std::printf("speech: listening %zu\n", listening);
    std::printf("speech: interest 0x%llx\n", static_cast<unsigned long long>(speech::last_interest()));
    // Example: 3 listening with 1 decoding gives "real and scripted"; 3 with 3 gives "real"; 3
    // with 0 gives "scripted".
    const char* engine = listening == 0 ? "none" : decoding == 0 ? "scripted" : "real";
    if (decoding > 0 && decoding < listening) engine = "real and scripted";
    std::printf("speech: engine %s\n", engine);
    return true;
  }
  if (verb == "ledger" && args.size() == 1) {
    // The live count prints first, then one line per live object, then any problems.
    std::printf("speech ledger: %zu live\n", speech::live_objects());
    for (const std::string& o : speech::ledger_live()) std::printf("speech ledger: %s\n", o.c_str());
    for (const std::string& p : speech::ledger_problems()) std::printf("speech ledger: problem: %s\n", p.c_str());
    return true;
  }
  return speech_usage(kSpeechUsage);
}

bool windows_command(tzhost::Context&, const std::vector<Word>& args) {
  if (args.size() == 1 && args[0].text == "handles") {
    std::printf("windows: handles %zu\n", tzsim::open_event_handles());
    return true;
  }
  // Every form but `handles` must start with `fault`.
  if (args.size() < 2 || args[0].text != "fault") return speech_usage(kWindowsUsage);
  if (args.size() == 2 && args[1].text == "off") {
    tzsim::clear_call_faults();
    return true;
  }
  if (args.size() == 2 && args[1].text == "list") {
    for (const std::string& n : tzsim::call_fault_names()) std::printf("windows fault: %s\n", n.c_str());
    return true;
  }
  if (args.size() < 3) return speech_usage(kWindowsUsage);
  if (!tzsim::is_call_fault_name(args[1].text)) {
    std::fprintf(stderr, "tzhost: windows fault: unknown call '%s'\n", args[1].text.c_str());
    return false;
  }
  // `off` clears the call only when it is the last word; `off` followed by more goes to
  // parse_code32 and fails with the usage.
  if (args[2].text == "off" && args.size() == 3) return tzsim::clear_call_fault(args[1].text);
  int count = -1;
  unsigned skip = 0;
  if (args[2].text == "null" && !args[2].quoted) {
    // The tail is checked after the null keyword, so `null` takes the same [COUNT] [skip N] as a
    // code.
    if (!parse_count_skip(args, 3, count, skip)) return speech_usage(kWindowsUsage);
    // A false return means the call hands out nothing nullable, which gets its own message instead
    // of the usage.
    if (tzsim::set_call_null(args[1].text, count, skip)) return true;
    std::fprintf(stderr, "tzhost: windows fault: %s hands out nothing that could be null\n", args[1].text.c_str());
    return false;
  }
  uint32_t code = 0;
  // The value and the tail must both parse; either failing prints the usage.
  if (!parse_code32(args[2], code) || !parse_count_skip(args, 3, count, skip)) return speech_usage(kWindowsUsage);
  // The box reports such faults with the system's text for the code.
  if (!tzsim::has_system_message(code)) {
    std::fprintf(stderr, "tzhost: windows fault: code 0x%X has no text in the machine's system messages\n",
                 static_cast<unsigned>(code));
    return false;
  }
  return tzsim::set_call_fault(args[1].text, code, count, skip);
}

bool audio_command(tzhost::Context&, const std::vector<Word>& args) {
  // Only `run` or `stop` is accepted; the clock's state is the comparison with "run".
  if (args.size() == 2 && args[0].text == "clock" && (args[1].text == "run" || args[1].text == "stop")) {
    tzsim::sensor::set_audio_clock_running(args[1].text == "run");
    return true;
  }
  double rms = 0;
  // RMS must lie in 0 to 1 inclusive; a value outside falls through to the usage.
  if (args.size() == 2 && args[0].text == "noise" && number(args[1], rms) && rms >= 0 && rms <= 1) {
    tzsim::sensor::set_room_noise(static_cast<float>(rms));
    return true;
  }
  if (args.size() == 1 && args[0].text == "show") {
    // Three lines, one value each, in a fixed order.
    std::printf("audio: samples %llu\n", static_cast<unsigned long long>(tzsim::sensor::audio_samples_written()));
    std::printf("audio: subscriptions %zu\n", tzsim::sensor::audio_subscriptions());
    std::printf("audio: speech pending %llu\n",
                static_cast<unsigned long long>(tzsim::sensor::speech_samples_pending()));
    return true;
  }
  return speech_usage(kAudioUsage);
}

}  // namespace

namespace tzhost {

// `save audio FILE.wav [SECONDS]`, reached through the `save` command.
bool save_audio(const std::vector<Word>& args) {
  // Ten seconds are asked for when SECONDS is omitted.
  double seconds = 10;
  if (args.size() < 2 || args.size() > 3 || args[0].text != "audio") return speech_usage(kSaveUsage);
  // SECONDS, when given, must be a finite number above zero.
  if (args.size() == 3 && (!number(args[2], seconds) || seconds <= 0)) return speech_usage(kSaveUsage);
  // Refuses before save_audio_wav is called, with a hint on how to get sound into the beam.
  if (tzsim::sensor::audio_samples_written() == 0) {
    std::fprintf(stderr, "tzhost: save audio: the beam has carried no sound yet (open a box that reads sound, "
                         "then wait)\n");
    return false;
  }
  std::string error;
  size_t written = 0;
  // save_audio_wav fills written with the samples it wrote and error with the reason on failure.
  if (!tzsim::sensor::save_audio_wav(args[1].text, seconds, &written, &error)) {
    std::fprintf(stderr, "tzhost: save audio: cannot write %s: %s\n", args[1].text.c_str(), error.c_str());
    return false;
  }
  // Less than asked is written, and said: the beam keeps one minute, and
  // holds no more than it has carried.
  const double rate = tzsim::sensor::kAudioSampleRate;
  // The 0.5 allows for rounding in seconds * rate: a count within half a sample of the request
  // counts as complete.
  if (static_cast<double>(written) + 0.5 < seconds * rate) {
    std::fprintf(stderr, "tzhost: save audio: warning: wrote %s s of the %s s asked (%s)\n",
                 format_float(static_cast<double>(written) / rate).c_str(), format_float(seconds).c_str(),
                 static_cast<double>(written) + 0.5 < std::min(seconds, 60.0) * rate ? "all the beam has carried so far"
                                                                                    : "the beam keeps the last 60 s");
  }
  std::printf("save: audio %s\n", args[1].text.c_str());
  // Flushed so the confirmation appears before any later output.
  std::fflush(stdout);
  return true;
}

}  // namespace tzhost

namespace {

// `scene say PERSON "PHRASE" [VOICE]`.
bool say(const std::vector<Word>& args) {
  // PERSON must be an Int word, followed by the phrase and an optional voice.
  if (args.size() < 2 || args.size() > 3 || args[0].kind != Word::Int) {
    std::fprintf(stderr, "tzhost: usage: scene say PERSON \"PHRASE\" [VOICE]\n");
    return false;
  }
  std::string error;
  // The voice defaults to "en" when no third word is given.
  if (!tzsim::sensor::say_person(static_cast<int>(args[0].i), args[1].text, args.size() == 3 ? args[2].text : "en",
                                 &error)) {
    std::fprintf(stderr, "tzhost: scene say: %s\n", error.c_str());
    return false;
  }
  return true;
}

// `scene play PERSON FILE`: a recording said from the person's head. A
// file that cannot be read stops the script, naming it.
bool play(const std::vector<Word>& args) {
  if (args.size() != 2 || args[0].kind != Word::Int) {
    std::fprintf(stderr, "tzhost: usage: scene play PERSON FILE.wav\n");
    return false;
  }
  const std::string& path = args[1].text;
  // The person is checked before the file is read, so a missing person fails without reading the
  // file.
  if (!tzsim::scene::present(static_cast<int>(args[0].i))) {
    std::fprintf(stderr, "tzhost: scene play: no such person in the room\n");
    return false;
  }
  std::string error;
  std::vector<float> samples = tzsim::sensor::read_speech_wav(path, &error);
  // An empty sample vector counts as failure, so a readable file with no samples also stops the
  // script.
  if (samples.empty()) {
    std::fprintf(stderr, "tzhost: scene play: cannot play %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  // The samples are moved into play_person, together with the path.
  if (!tzsim::sensor::play_person(static_cast<int>(args[0].i), std::move(samples), path, &error)) {
    std::fprintf(stderr, "tzhost: scene play: %s\n", error.c_str());
    return false;
  }
  return true;
}

// Registers `play` and `say` as verbs of the `scene` command.
tzhost::SceneVerbRegistrar g_play("play", "play PERSON FILE.wav  the person says a recording (16-bit or float WAV)",
                                  play);
tzhost::SceneVerbRegistrar g_say("say", "say PERSON \"PHRASE\" [VOICE]  the person says the phrase (voice en, fr, ja...)",
                                 say);

// needs_load is true here, so the external is loaded before the first `speech` line runs;
// `windows` and `audio` run without it.
TZHOST_COMMAND("speech",
               "speech result \"PHRASE\" low|normal|high ENGINE|interference KIND|fault ...|recognizers ...|show|ledger"
               "  scripted recognitions, faults and recognisers of the speech platform",
               speech_command, true);
TZHOST_COMMAND("windows",
               "windows fault CALL CODE|null [COUNT] [skip N]|off|list, windows handles  make a Windows call of the workers "
               "fail; count the open event handles",
               windows_command, false);
TZHOST_COMMAND("audio", "audio clock run|stop|noise RMS|show  the audio beam's clock and the room's noise",
               audio_command, false);

}  // namespace
