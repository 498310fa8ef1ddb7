// The simulated machine's network connection and user locale.
#pragma once

#include <string>

namespace tzsim {

// Whether the machine has a network connection (default: online). Offline,
// InternetGetConnectedState and InternetCheckConnectionW fail; online, the
// connection check really connects to the host it is given.
void set_online(bool online);
bool is_online();

// The user's default locale name as GetUserDefaultLocaleName reports it
// (default "en-US"); an empty name makes that call fail.
void set_user_locale(const std::string& name);
std::string user_locale();

// Back to the defaults above, and the per-user folder available again.
void reset_user_settings();

}  // namespace tzsim
