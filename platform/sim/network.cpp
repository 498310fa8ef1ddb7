// Control surface of the machine's network connection and user settings.
#include "tzsim/network.h"

#include "tzsim/user_files.h"
#include "user_state.h"

namespace tzsim {

namespace detail {

// The mutex and the state are function-local statics, built on first use; the setters below edit
// the state through change_user_state with a callback that changes it in place.
std::mutex& user_state_mutex() {
  static std::mutex m;
  return m;
}

// Gives the shared state itself, not a copy, so it is to be touched only while user_state_mutex is
// held.
UserState& user_state_locked() {
  static UserState s;
  return s;
}

// Copies the state while holding the mutex, so a caller reads it afterwards without the lock.
UserState user_state() {
  std::lock_guard<std::mutex> lock(user_state_mutex());
  return user_state_locked();
}

}  // namespace detail

void set_online(bool online) {
  detail::change_user_state([&](detail::UserState& s) { s.online = online; });
}

bool is_online() { return detail::user_state().online; }

void set_user_locale(const std::string& name) {
  detail::change_user_state([&](detail::UserState& s) { s.locale = name; });
}

std::string user_locale() { return detail::user_state().locale; }

void set_local_app_data_available(bool available) {
  detail::change_user_state([&](detail::UserState& s) { s.local_app_data = available; });
}

// Assigning a default-constructed UserState brings online, locale and LocalAppData availability
// back together.
void reset_user_settings() {
  detail::change_user_state([](detail::UserState& s) { s = detail::UserState(); });
}

}  // namespace tzsim
