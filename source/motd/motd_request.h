// The body of the announcement request: the product and its version, the
// host's version and width, the user's locale and the system's version.
#pragma once

#include <cpprest/json.h>

// A JSON object in the library's sorted mode, so the keys go out in
// ascending order. "usrLocale" is left out when the locale name cannot be
// had, the ten "os" keys when the version record cannot.
web::json::value motd_request_body();
