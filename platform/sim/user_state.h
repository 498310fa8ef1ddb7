// Per-user settings of the simulated machine, shared by the control
// surface (platform/sim) and the Windows calls that read them.
#pragma once

#include <mutex>
#include <string>

namespace tzsim::detail {

struct UserState {
  bool online = true;
  std::string locale = "en-US";
  bool local_app_data = true;
};

// Returns a copy taken under the lock.
UserState user_state();
// Runs `change` on the state under the lock.
template <typename F>
void change_user_state(F change);

std::mutex& user_state_mutex();
UserState& user_state_locked();

template <typename F>
void change_user_state(F change) {
  std::lock_guard<std::mutex> lock(user_state_mutex());
  change(user_state_locked());
}

}  // namespace tzsim::detail
