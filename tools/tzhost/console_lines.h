// The host's console as tzhost prints it: one line per post, on standard
// output, with the characters that could break the line or drive the
// terminal written as escapes.
#pragma once

#include <string>

namespace tzhost {

// `text` with control characters (C0, DEL and the C1 range) written as
// \r, \n, \t or \xHH / \uHHHH, and bytes that are not valid UTF-8 as \xHH.
std::string escape_console_text(const std::string& text);

// Sends every post to standard output through escape_console_text.
void print_console_escaped();

}  // namespace tzhost
