// The simulated face runtime from a script: its faults and ledger, and
// whether its file is loaded; `machine facedatabase` adds or removes its
// database folder; `scene person N mouth` and `eye` set what a face shows
// (the head's turn is the scene's own `head`).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "machine_keys.h"
#include "scene_verbs.h"
#include "tzsim/face.h"
#include "tzsim/machine.h"
#include "tzsim/scene.h"
#include "word_values.h"

namespace {

using tzhost::parse_hresult;
using tzhost::Word;
namespace face = tzsim::face;

// The second line starts with spaces so the alternatives line up under the first line once
// face_usage prints them after "tzhost: usage: ".
const char kFaceUsage[] =
    "face fault CALL HRESULT|null [COUNT] | face fault CALL off | face fault off | face fault list\n"
    "       | face ledger [list] | face runtime | face reset";

// Prints the usage and returns false, so each parser can reject bad input with a single `return
// face_usage()`.
bool face_usage() {
  std::fprintf(stderr, "tzhost: usage: %s\n", kFaceUsage);
  return false;
}

// a[0] is "fault". With two words it clears every fault or lists the call names. Otherwise it
// takes a known call name, then "off", "null" or an HRESULT, then an optional COUNT.
bool face_fault(const std::vector<Word>& a) {
  if (a.size() == 2 && a[1].text == "off") {
    face::clear_faults();
    return true;
  }
  if (a.size() == 2 && a[1].text == "list") {
    for (const std::string& name : face::call_names()) std::printf("face fault: %s\n", name.c_str());
    return true;
  }
  if (a.size() < 3 || a.size() > 4) return face_usage();
  const std::string& call = a[1].text;
  if (!face::is_call_name(call)) {
    std::fprintf(stderr, "tzhost: face fault: unknown call '%s' (`face fault list` names them)\n", call.c_str());
    return false;
  }
  // "off" after a call name clears only that call and takes no COUNT.
  if (a[2].text == "off") return a.size() == 3 ? face::clear_fault(call) : face_usage();
  // Stays -1 when no COUNT is given. A COUNT that is given must be 1 to INT32_MAX, so the cast to
  // int keeps its value.
  int count = -1;
  if (a.size() == 4) {
    if (a[3].kind != Word::Int || a[3].i < 1 || a[3].i > INT32_MAX) return face_usage();
    count = static_cast<int>(a[3].i);
  }
  // "null" is tested before any code is parsed, so it is never read as an HRESULT.
  if (a[2].text == "null") return face::set_null(call, count);
  int32_t hr = 0;
  if (!parse_hresult(a[2], hr)) return face_usage();
  return face::set_fault(call, hr, count);
}

// Always prints the outstanding count and any problems. With "list" it also prints each live
// object with its interface name, id and reference count.
bool face_ledger(const std::vector<Word>& a) {
  if (a.size() > 2 || (a.size() == 2 && a[1].text != "list")) return face_usage();
  std::printf("face ledger: %lld outstanding\n", static_cast<long long>(face::outstanding_references()));
  if (a.size() == 2)
    for (const face::LedgerObject& o : face::ledger_live())
      std::printf("face ledger: %s#%llu refs %u\n", o.interface_name.c_str(), static_cast<unsigned long long>(o.id),
                  o.references);
  for (const std::string& p : face::ledger_problems()) std::printf("face ledger: problem: %s\n", p.c_str());
  std::fflush(stdout);
  return true;
}

// Dispatches on a[0]. "runtime" and "reset" take no further words, and any other shape prints the
// usage.
bool face_command(tzhost::Context&, const std::vector<Word>& a) {
  if (a.empty()) return face_usage();
  const std::string& what = a[0].text;
  if (what == "fault") return face_fault(a);
  if (what == "ledger") return face_ledger(a);
  if (what == "runtime" && a.size() == 1) {
    std::printf("face runtime: loaded %d name %s loads %u unloads %u\n", face::loaded() ? 1 : 0,
                face::loaded() ? face::loaded_name().c_str() : "-", face::load_count(), face::unload_count());
    std::fflush(stdout);
    return true;
  }
  if (what == "reset" && a.size() == 1) {
    face::reset();
    return true;
  }
  return face_usage();
}

TZHOST_COMMAND("face", "face fault|ledger|runtime|reset ...   the face runtime's faults, ledger and file",
               face_command, false);

// Reached through `machine`, which removes the key word, so a[0] is the value and must be the
// integer 0 or 1.
bool face_database(const std::vector<Word>& a) {
  if (a.size() != 1 || a[0].kind != Word::Int || (a[0].i != 0 && a[0].i != 1)) {
    std::fprintf(stderr, "tzhost: usage: machine facedatabase 0|1\n");
    return false;
  }
  if (tzsim::set_face_database(a[0].i == 1)) return true;
  std::fprintf(stderr, "tzhost: machine: cannot change the face database folder\n");
  return false;
}

bool mouth(int person, const std::vector<Word>& a) {
  double amount = 0;
  // The negated range test also rejects NaN, because NaN fails both comparisons.
  if (a.size() != 1 || !tzhost::word_number(a[0], amount) || !(amount >= 0.0 && amount <= 1.0)) {
    std::fprintf(stderr, "tzhost: usage: scene person N mouth AMOUNT (0 closed .. 1 open)\n");
    return false;
  }
  // For example, `scene person 2 mouth 0.5` sets expression "mouth" of person 2 to 0.5.
  return tzsim::scene::set_expression(person, "mouth", amount);
}

bool eye(int person, const std::vector<Word>& a) {
  if (a.size() != 2 || (a[0].text != "left" && a[0].text != "right") ||
      (a[1].text != "open" && a[1].text != "closed")) {
    std::fprintf(stderr, "tzhost: usage: scene person N eye left|right open|closed\n");
    return false;
  }
  // The value stored measures closure: "closed" gives 1.0 and "open" gives 0.0, on "lefteye" or
  // "righteye".
  return tzsim::scene::set_expression(person, a[0].text == "left" ? "lefteye" : "righteye",
                                      a[1].text == "closed" ? 1.0 : 0.0);
}

tzhost::PersonVerbRegistrar mouth_verb("mouth", "mouth AMOUNT            open the mouth, 0 (closed) .. 1", mouth);
tzhost::PersonVerbRegistrar eye_verb("eye", "eye left|right open|closed  open or close an eye", eye);

TZHOST_MACHINE_KEY("facedatabase", "facedatabase 0|1          the face runtime's NuiDatabase folder absent / present",
                   face_database);

}  // namespace
