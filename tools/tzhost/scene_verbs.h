// Words of the `scene` command. Each simulated runtime's own file can add
// verbs about people (`scene person N VERB ARGS...`) or about the scene
// (`scene VERB ARGS...`) without touching the others.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commands.h"

namespace tzhost {

// A person verb gets the person number (1 or 2) and the words after the verb.
using PersonVerbFn = std::function<bool(int person, const std::vector<Word>& args)>;
using SceneVerbFn = std::function<bool(const std::vector<Word>& args)>;

void register_person_verb(const std::string& verb, const std::string& usage, PersonVerbFn fn);
void register_scene_verb(const std::string& verb, const std::string& usage, SceneVerbFn fn);

struct PersonVerbRegistrar {
  PersonVerbRegistrar(const std::string& verb, const std::string& usage, PersonVerbFn fn) {
    register_person_verb(verb, usage, std::move(fn));
  }
};
struct SceneVerbRegistrar {
  SceneVerbRegistrar(const std::string& verb, const std::string& usage, SceneVerbFn fn) {
    register_scene_verb(verb, usage, std::move(fn));
  }
};

// A number word as a double; false for a symbol.
bool word_number(const Word& w, double& v);

}  // namespace tzhost
