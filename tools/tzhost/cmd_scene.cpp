// Machine time and the simulated scene from a script: `wait MS` and the
// `scene` command with its verbs.
#include <cinttypes>
#include <cstdio>
#include <map>

#include "commands.h"
#include "scene_verbs.h"
#include "script.h"
#include "tz_host_control.h"
#include "tzsim/clock.h"
#include "tzsim/scene.h"

namespace tzhost {

namespace {

// Runs two script commands: `wait`, which moves machine time on, and `scene`, which sets up the
// simulated room and its people. Each `scene` verb is kept by its word in one of two maps,
// together with its usage line and a handler that checks its words and calls a `tzsim::scene`
// setter. `scene` passes the first word to the scene map, or reads `person N VERB` and passes VERB
// to the person map. When a handler returns false, the command prints that verb's usage. `wait`
// advances the clock in bounded steps, then delivers what the workers handed to the main thread.
struct Verb {
  std::string usage;
  // Only the person handler is set for a person verb and only the scene handler for a scene verb;
  // the register functions leave the other one null.
  PersonVerbFn person;
  SceneVerbFn scene;
};

// The map is created the first time it is used and is never destroyed, so a verb can be registered
// from a static object whatever order static objects are built in; std::map keeps the verbs in
// word order for `scene help`.
std::map<std::string, Verb>& person_verbs() {
  static std::map<std::string, Verb>* m = new std::map<std::string, Verb>;
  return *m;
}

std::map<std::string, Verb>& scene_verbs() {
  static std::map<std::string, Verb>* m = new std::map<std::string, Verb>;
  return *m;
}

// Every verb, for `scene help`.
void print_verbs() {
  // Scene verbs come first and then person verbs, each group in alphabetical order, because the
  // maps are ordered by the verb word.
  for (auto& kv : scene_verbs()) std::fprintf(stderr, "  scene %s\n", kv.second.usage.c_str());
  for (auto& kv : person_verbs()) std::fprintf(stderr, "  scene person N %s\n", kv.second.usage.c_str());
  std::fprintf(stderr, "  (N is the person: 1 .. %d)\n", tzsim::scene::kPeople);
}

// A word the command does not know: what went wrong, briefly, and where the
// whole list is.
bool scene_usage(const char* form, const std::string& problem) {
  // For example, `scene foo` prints "tzhost: usage: scene VERB ...|person N VERB ... (no verb
  // "foo"; scene help lists the verbs)" and the command fails.
  std::fprintf(stderr, "tzhost: usage: %s (%s; scene help lists the verbs)\n", form, problem.c_str());
  return false;
}

const char kPersonForm[] = "scene person N VERB ...";
const char kSceneForm[] = "scene VERB ...|person N VERB ...";

// The count must be exact, so extra words fail as well: numbers(a, 1, 2, v) needs a.size() == 3
// and reads a[1] and a[2]. Each word may be an Int or a Float.
bool numbers(const std::vector<Word>& args, size_t from, size_t count, double* out) {
  if (args.size() != from + count) return false;
  for (size_t i = 0; i < count; ++i)
    if (!word_number(args[from + i], out[i])) return false;
  return true;
}

bool side_of(const Word& w, tzsim::scene::Side& side) {
  if (w.text == "left") side = tzsim::scene::Side::Left;
  else if (w.text == "right") side = tzsim::scene::Side::Right;
  else return false;
  return true;
}

// "tracked", "inferred", "nottracked" or "auto" (-1).
bool tracking_state_of(const Word& w, int& state) {
  if (w.text == "tracked") state = TrackingState_Tracked;
  else if (w.text == "inferred") state = TrackingState_Inferred;
  else if (w.text == "nottracked") state = TrackingState_NotTracked;
  else if (w.text == "auto") state = -1;
  else return false;
  return true;
}

bool wait(Context&, const std::vector<Word>& args) {
  // The time must be a whole number, so `wait 1.5` is rejected; the upper bound, 86400000 ms, is
  // 24 * 3600 * 1000, one day.
  if (args.size() != 1 || args[0].kind != Word::Int || args[0].i < 0 || args[0].i > 86400000) {
    std::fprintf(stderr, "tzhost: usage: wait MS (0 .. 86400000)\n");
    return false;
  }
  // In steps, so that Ctrl-C stops a long wait: a step ends at an instant
  // where nothing is due, which changes nothing, and the workers hand their
  // messages over only after the last step, as for one advance.
  constexpr uint64_t kWaitStepMs = 100;
  bool idle = true;
  // A wait of 250 ms advances 100, 100 and then 50. A wait of 0 still calls advance(0) once before
  // it breaks.
  for (uint64_t left = static_cast<uint64_t>(args[0].i);;) {
    const uint64_t step = left < kWaitStepMs ? left : kWaitStepMs;
    // advance is written first so that it runs on every step, even after idle has turned false.
    // idle stays true only if every step returned true.
    idle = tzsim::clock::advance(step) && idle;
    left -= step;
    // Ctrl-C is checked after each step, so an interrupted wait moves time by less than MS, still
    // delivers the queue and still returns true.
    if (left == 0 || interrupted()) break;
  }
  // What the workers handed to the main thread is delivered before the
  // script goes on.
  tzhost_api::run_low_priority_queue();
  // A busy worker only produces a warning; the wait itself still succeeds.
  if (!idle) std::fprintf(stderr, "tzhost: wait: workers were still busy when the real-time bound passed\n");
  return true;
}

bool show() {
  // Every line below is printed from this one snapshot.
  auto snap = tzsim::scene::snapshot_now();
  std::printf("scene: time %" PRIu64 " sensor %s %s wall %s\n", snap->time_ms,
              format_float(snap->sensor_height).c_str(), format_float(snap->sensor_tilt_degrees).c_str(),
              format_float(snap->wall_distance).c_str());
  for (int i = 0; i < tzsim::scene::kPeople; ++i) {
    const auto& p = snap->people[i];
    if (!p.present) {
      // People are printed counting from 1, the same way `scene person N` names them.
      std::printf("scene: person %d absent\n", i + 1);
      continue;
    }
    std::printf("scene: person %d at %s %s tracked %d slot %d id %" PRIu64 "\n", i + 1,
                format_float(p.room_position.x).c_str(), format_float(p.room_position.z).c_str(), p.tracked ? 1 : 0,
                p.slot, p.tracking_id);
  }
  return true;
}

bool person(const std::vector<Word>& args) {
  // args[0] is "person" and args[1] must be an Int from 1 to kPeople. A missing N is reported as
  // "nothing"; otherwise the given word is quoted.
  if (args.size() < 2 || args[1].kind != Word::Int || args[1].i < 1 || args[1].i > tzsim::scene::kPeople) {
    const std::string given = args.size() < 2 ? std::string("nothing") : "\"" + args[1].text + "\"";
    return scene_usage(kPersonForm, "N is 1 .. " + std::to_string(tzsim::scene::kPeople) + ", not " + given);
  }
  if (args.size() < 3) return scene_usage(kPersonForm, "which verb?");
  auto it = person_verbs().find(args[2].text);
  if (it == person_verbs().end()) return scene_usage(kPersonForm, "no person verb \"" + args[2].text + "\"");
  // The handler gets only the words after VERB, with N passed to it separately as an int.
  std::vector<Word> rest(args.begin() + 3, args.end());
  // A false result covers both badly formed words and a setter that refused the value; either way
  // the verb's own usage line is printed.
  if (!it->second.person(static_cast<int>(args[1].i), rest)) {
    std::fprintf(stderr, "tzhost: usage: scene person N %s\n", it->second.usage.c_str());
    return false;
  }
  return true;
}

bool scene(Context&, const std::vector<Word>& args) {
  if (args.empty()) return scene_usage(kSceneForm, "which verb?");
  // `help` works only when it is the only word; `scene help x` goes on to the lookup and fails
  // there.
  if (args.size() == 1 && args[0].text == "help") {
    print_verbs();
    return true;
  }
  // "person" is checked before the map lookup, so a scene verb registered under that word could
  // never be reached.
  if (args[0].text == "person") return person(args);
  auto it = scene_verbs().find(args[0].text);
  if (it == scene_verbs().end()) return scene_usage(kSceneForm, "no verb \"" + args[0].text + "\"");
  std::vector<Word> rest(args.begin() + 1, args.end());
  if (!it->second.scene(rest)) {
    std::fprintf(stderr, "tzhost: usage: scene %s\n", it->second.usage.c_str());
    return false;
  }
  return true;
}

using tzsim::scene::Side;
namespace sc = tzsim::scene;

// --- The scene's own verbs ------------------------------------------------------
SceneVerbRegistrar sensor_verb("sensor", "sensor HEIGHT TILT      the sensor's height (m) and upward tilt (degrees)",
                               [](const std::vector<Word>& a) {
                                 double v[2];
                                 // The height must be from 0.05 to 3 m and the tilt from -45 to 45
                                 // degrees; any other value prints the usage.
                                 if (!numbers(a, 0, 2, v) || v[0] < 0.05 || v[0] > 3 || v[1] < -45 || v[1] > 45)
                                   return false;
                                 sc::set_sensor_pose(v[0], v[1]);
                                 return true;
                               });
SceneVerbRegistrar wall_verb("wall", "wall METRES             the back wall's distance (1 .. 8)",
                             [](const std::vector<Word>& a) {
                               double v;
                               if (!numbers(a, 0, 1, &v) || v < 1 || v > 8) return false;
                               sc::set_wall_distance(v);
                               return true;
                             });
SceneVerbRegistrar noise_verb("noise", "noise 0|1               per-frame pixel noise off / on",
                              [](const std::vector<Word>& a) {
                                // Only the Int words 0 and 1 are accepted, so `noise 1.0` fails.
                                if (a.size() != 1 || a[0].kind != Word::Int || a[0].i < 0 || a[0].i > 1) return false;
                                sc::set_noise(a[0].i == 1);
                                return true;
                              });
SceneVerbRegistrar reset_verb("reset", "reset                   an empty room, default sensor pose",
                              [](const std::vector<Word>& a) {
                                if (!a.empty()) return false;
                                sc::reset();
                                return true;
                              });
SceneVerbRegistrar show_verb("show", "show                    print the time, the sensor and each person",
                             [](const std::vector<Word>& a) { return a.empty() && show(); });

// --- People --------------------------------------------------------------------------
PersonVerbRegistrar enter_verb("enter", "enter X Z [YAW]         stand at room (X, Z) metres, turned YAW degrees",
                               [](int n, const std::vector<Word>& a) {
                                 double v[3] = {0, 0, 0};
                                 // With two numbers YAW stays 0. Any count other than two must be
                                 // exactly three, so one or four words fail.
                                 if (a.size() == 2 ? !numbers(a, 0, 2, v) : !numbers(a, 0, 3, v)) return false;
                                 return sc::enter(n, v[0], v[1], v[2]);
                               });
PersonVerbRegistrar leave_verb("leave", "leave                   leave the room",
                               [](int n, const std::vector<Word>& a) { return a.empty() && sc::leave(n); });
PersonVerbRegistrar path_verb("path", "path MS X Z [MS X Z ...] walk, reaching each (X, Z) MS after now",
                              [](int n, const std::vector<Word>& a) {
                                // The words come in groups of three. For example, `path 1000 1 2
                                // 2000 0 3` makes two waypoints: (1, 2) reached at 1000 ms and (0,
                                // 3) at 2000 ms.
                                if (a.empty() || a.size() % 3 != 0) return false;
                                std::vector<sc::Waypoint> w;
                                for (size_t i = 0; i < a.size(); i += 3) {
                                  double v[3];
                                  // The time of a waypoint must be a non-negative Int; X and Z may
                                  // be Int or Float.
                                  if (a[i].kind != Word::Int || a[i].i < 0) return false;
                                  for (int k = 0; k < 3; ++k)
                                    if (!word_number(a[i + k], v[k])) return false;
                                  // The time is taken from the integer word itself, not from v[0].
                                  w.push_back(sc::Waypoint{static_cast<uint64_t>(a[i].i), v[1], v[2]});
                                }
                                return sc::set_path(n, w);
                              });
PersonVerbRegistrar turn_verb("turn", "turn YAW                turn to YAW degrees (0 faces the sensor, + to the left)",
                              [](int n, const std::vector<Word>& a) {
                                double v;
                                return numbers(a, 0, 1, &v) && sc::set_yaw(n, v);
                              });
PersonVerbRegistrar height_verb("height", "height METRES           body height (1 .. 2.2)",
                                [](int n, const std::vector<Word>& a) {
                                  double v;
                                  return numbers(a, 0, 1, &v) && sc::set_height(n, v);
                                });
PersonVerbRegistrar arm_verb("arm", "arm left|right DEGREES [FORWARD]  raise the arm sideways (0 down .. 180 up), turned FORWARD degrees to the front",
                             [](int n, const std::vector<Word>& a) {
                               Side side;
                               double v[2] = {0, 0};
                               if (a.size() < 2 || !side_of(a[0], side)) return false;
                               // When FORWARD is left out it stays 0, so the arm is raised
                               // straight sideways.
                               if (a.size() == 2 ? !numbers(a, 1, 1, v) : !numbers(a, 1, 2, v)) return false;
                               return sc::set_arm(n, side, v[0], v[1]);
                             });
PersonVerbRegistrar hand_verb(
    "hand", "hand left|right open|closed|lasso|unknown|nottracked [low|high]  hand state and confidence",
    [](int n, const std::vector<Word>& a) {
      // The table is built once, on the first `hand` command, and maps each word to its HandState.
      static const std::map<std::string, HandState> states = {{"unknown", HandState_Unknown},
                                                             {"nottracked", HandState_NotTracked},
                                                             {"open", HandState_Open},
                                                             {"closed", HandState_Closed},
                                                             {"lasso", HandState_Lasso}};
      Side side;
      if (a.size() < 2 || a.size() > 3 || !side_of(a[0], side)) return false;
      auto it = states.find(a[1].text);
      if (it == states.end()) return false;
      // Confidence is High unless a third word says `low`; any third word other than `low` or
      // `high` fails.
      TrackingConfidence c = TrackingConfidence_High;
      if (a.size() == 3) {
        if (a[2].text == "low") c = TrackingConfidence_Low;
        else if (a[2].text != "high") return false;
      }
      return sc::set_hand(n, side, it->second, c);
    });
PersonVerbRegistrar lean_verb("lean", "lean X Y                lean right (X) and forward (Y), -1 .. 1",
                              [](int n, const std::vector<Word>& a) {
                                double v[2];
                                return numbers(a, 0, 2, v) && sc::set_lean(n, v[0], v[1]);
                              });
PersonVerbRegistrar leanstate_verb("leanstate", "leanstate tracked|inferred|nottracked|auto",
                                   [](int n, const std::vector<Word>& a) {
                                     int s;
                                     // tracking_state_of runs only when there is exactly one word,
                                     // and the setter is called only after it has filled s.
                                     return a.size() == 1 && tracking_state_of(a[0], s) && sc::set_lean_state(n, s);
                                   });
PersonVerbRegistrar restricted_verb("restricted", "restricted 0|1",
                                    [](int n, const std::vector<Word>& a) {
                                      if (a.size() != 1 || a[0].kind != Word::Int || a[0].i < 0 || a[0].i > 1)
                                        return false;
                                      return sc::set_restricted(n, a[0].i == 1);
                                    });
PersonVerbRegistrar joint_verb("joint", "joint NAME tracked|inferred|nottracked|auto  force a joint's tracking state",
                               [](int n, const std::vector<Word>& a) {
                                 JointType j;
                                 int s;
                                 return a.size() == 2 && sc::joint_from_name(a[0].text, j) &&
                                        tracking_state_of(a[1], s) && sc::set_joint_state(n, j, s);
                               });
PersonVerbRegistrar orientation_verb("orientation", "orientation NAME zero|auto  report a joint's orientation as zeros",
                                     [](int n, const std::vector<Word>& a) {
                                       JointType j;
                                       // The joint name must be one the scene knows; `zero` passes
                                       // true to the setter and `auto` passes false.
                                       if (a.size() != 2 || !sc::joint_from_name(a[0].text, j)) return false;
                                       if (a[1].text != "zero" && a[1].text != "auto") return false;
                                       return sc::set_zero_orientation(n, j, a[1].text == "zero");
                                     });
PersonVerbRegistrar slot_verb("slot", "slot S|auto             the body slot (0 .. 5) tried first when tracking starts",
                              [](int n, const std::vector<Word>& a) {
                                if (a.size() != 1) return false;
                                // `auto` is passed as -1. Any other word must be an Int slot from
                                // 0 to kBodySlots - 1.
                                if (a[0].text == "auto") return sc::set_preferred_slot(n, -1);
                                return a[0].kind == Word::Int && a[0].i >= 0 && a[0].i < sc::kBodySlots &&
                                       sc::set_preferred_slot(n, static_cast<int>(a[0].i));
                              });
PersonVerbRegistrar newid_verb("newid", "newid                   a new tracking id at the next frame, same slot",
                               [](int n, const std::vector<Word>& a) { return a.empty() && sc::new_tracking_id(n); });
PersonVerbRegistrar head_verb("head", "head YAW PITCH ROLL     turn (left +), raise (up +) and tilt (right +) the head",
                              [](int n, const std::vector<Word>& a) {
                                double v[3];
                                return numbers(a, 0, 3, v) && sc::set_head(n, v[0], v[1], v[2]);
                              });

}  // namespace

// An Int is widened to double and a Float is taken as it is; any other kind returns false and
// leaves v unchanged.
bool word_number(const Word& w, double& v) {
  if (w.kind == Word::Int) v = static_cast<double>(w.i);
  else if (w.kind == Word::Float) v = w.f;
  else return false;
  return true;
}

void register_person_verb(const std::string& verb, const std::string& usage_text, PersonVerbFn fn) {
  // Registering a verb word that is already in the map replaces the earlier entry, usage line and
  // handler together.
  person_verbs()[verb] = Verb{usage_text, std::move(fn), nullptr};
}

void register_scene_verb(const std::string& verb, const std::string& usage_text, SceneVerbFn fn) {
  scene_verbs()[verb] = Verb{usage_text, nullptr, std::move(fn)};
}

TZHOST_COMMAND("wait", "wait MS                   move machine time on by MS, letting the workers run at each step",
               wait, false);
TZHOST_COMMAND("scene", "scene VERB ...|person N VERB ...  set the simulated room and its people (scene help)", scene,
               false);

}  // namespace tzhost
